// The Windows executable under Wine, in this file's network namespace, driven
// from Linux: HTTP, UDP received byte for byte, registration in the prefix.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { after, before, test } from "node:test";
import { jsonOf, request, sleep, udpListen } from "../lib/desk.mjs";

const run = promisify(execFile);
const exe = process.env.DESK_EXE || path.resolve("build-windows/orvanteel-desk.exe");
const prefix = fs.mkdtempSync(path.join(os.tmpdir(), "desk-wine-"));
const env = {
  ...process.env,
  WINEPREFIX: prefix,
  WINEDEBUG: "-all",
  // Nothing may try to open a real browser or install Mono/Gecko.
  WINEDLLOVERRIDES: "mscoree,mshtml=;winebrowser.exe=d",
};

function startWineDesk(args = ["--background"]) {
  const proc = spawn("wine", [exe, ...args], { env, stdio: "ignore" });
  const exited = new Promise((resolve) => proc.once("exit", (code) => resolve(code)));
  return { proc, exited };
}

async function waitForHealth() {
  for (let i = 0; i < 150; i++) {
    try {
      if ((await request("GET", "/health", { timeout: 1000 })).status === 200) return;
    } catch {}
    await sleep(200);
  }
  throw new Error("the desk under Wine did not answer within 30 s");
}

let desk;
let beat;
before(async () => {
  await run("wineboot", ["-i"], { env });
  desk = startWineDesk();
  await waitForHealth();
  beat = setInterval(() => request("GET", "/heartbeat").catch(() => {}), 1000);
});
after(async () => {
  clearInterval(beat);
  if (desk && desk.proc.exitCode === null) desk.proc.kill("SIGKILL");
  await run("wineserver", ["-k"], { env }).catch(() => {});
  fs.rmSync(prefix, { recursive: true, force: true });
});

test("serves the page and the snapshot", async () => {
  const page = await request("GET", "/");
  assert.equal(page.status, 200);
  assert.equal(page.headers["cache-control"], "no-store");
  assert.deepEqual(page.body, fs.readFileSync("assets/index.html"));
  assert.equal((await request("PUT", "/snapshot", { body: '{"project_name":"Wine"}\n' })).status, 200);
  assert.equal((await request("GET", "/snapshot")).body.toString(), '{"project_name":"Wine"}\n');
});

test("relays unicast and multicast byte for byte", async () => {
  const artDmx = Buffer.from(Array.from({ length: 530 }, (_, i) => (i * 7 + 1) & 0xff));
  const e131 = Buffer.from(Array.from({ length: 638 }, (_, i) => (i * 13 + 5) & 0xff));
  const unicast = await udpListen(6454);
  const multicast = await udpListen(5568, { group: "239.255.0.1" });
  try {
    const one = await request("POST", "/send", { body: { ips: ["127.0.0.1"], port: 6454, packet: artDmx.toString("base64") } });
    assert.deepEqual(jsonOf(one), { destinations: ["127.0.0.1"], length: 530, port: 6454, sent: true });
    const two = await request("POST", "/send", { body: { multicast: true, ip: "239.255.0.1", port: 5568, packet: e131.toString("base64") } });
    assert.deepEqual(jsonOf(two), { destination: "239.255.0.1", length: 638, port: 5568, sent: true });
    assert.deepEqual((await unicast.waitFor(1))[0].data, artDmx);
    assert.deepEqual((await multicast.waitFor(1))[0].data, e131);
  } finally {
    await unicast.close();
    await multicast.close();
  }
});

test("lists cards, discovers, and answers the dialog with an empty path", async () => {
  const cards = jsonOf(await request("GET", "/interfaces"));
  assert.ok(Array.isArray(cards.interfaces));
  for (const card of cards.interfaces) assert.deepEqual(Object.keys(card), ["name", "ip", "mask", "gateway"]);
  const run = jsonOf(await request("POST", "/discover", { body: "{}" }));
  assert.deepEqual(run.nodes, []);
  assert.match(run.note, /Art-Net odpovědí 0, sACN zdrojů 0\./);
  // Wine's powershell is a stub that prints nothing: a cancelled choice.
  assert.deepEqual(jsonOf(await request("POST", "/pick-html")), { path: "" });
});

test("registers the link handler and the login start", async () => {
  const query = async (key) => (await run("wine", ["reg", "query", key], { env })).stdout;
  const scheme = await query("HKCU\\Software\\Classes\\orvanteel");
  assert.match(scheme, /\(Default\)\s+REG_SZ\s+URL:Orvanteel/);
  assert.match(scheme, /URL Protocol\s+REG_SZ\s*\r?\n/);
  const command = await query("HKCU\\Software\\Classes\\orvanteel\\shell\\open\\command");
  const exePath = command.match(/REG_SZ\s+"(.+orvanteel-desk\.exe)" "%1"/);
  assert.ok(exePath, command);
  // Windows names are case-insensitive; Wine spells the folder "StartUp".
  const programs = path.join(prefix, "drive_c/users", os.userInfo().username, "AppData/Roaming/Microsoft/Windows/Start Menu/Programs");
  const folder = fs.readdirSync(programs).find((name) => name.toLowerCase() === "startup");
  const startup = path.join(programs, folder, "orvanteel.cmd");
  assert.equal(fs.readFileSync(startup, "latin1"), `@echo off\r\nstart "" "${exePath[1]}" --background\r\n`);
});

test("a second instance leaves with 0, and POST /quit ends the first with 0", async () => {
  const second = startWineDesk();
  assert.equal(await second.exited, 0);
  assert.equal((await request("GET", "/health")).status, 200);
  assert.equal((await request("POST", "/quit")).status, 200);
  assert.equal(await desk.exited, 0);
});
