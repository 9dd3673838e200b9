// The Windows executable under Wine, in this file's network namespace, driven
// from Linux: HTTP, UDP received byte for byte, registration in the prefix.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { jsonOf, request, udpListen } from "../lib/desk.mjs";
import { artDmx as artDmxPacket, e131 as e131Packet } from "../lib/packets.mjs";
import { czechUser, run, waitForHealth } from "./czech-user.mjs";

const builtExe = process.env.DESK_EXE || path.resolve("build-windows/orvanteel-desk.exe");
const user = czechUser();
const { env, profile, roaming, unixOf, userValue } = user;

// The desk installed in a folder with a Czech name, as Windows paths and as
// the same places seen from Linux.
const installDir = "C:\\Program Files\\Osvětlení";
const exe = `${installDir}\\orvanteel-desk.exe`;
const listFile = () => unixOf(`${roaming}\\orvanteel\\recent-html.json`);
const startupFolder = `${roaming}\\Microsoft\\Windows\\Start Menu\\Programs\\Startup`;

const startWineDesk = (args = ["--background"]) => user.start(exe, args);

let desk;
let beat;
before(async () => {
  await user.boot();
  fs.mkdirSync(unixOf(installDir), { recursive: true });
  fs.copyFileSync(builtExe, unixOf(exe));
  await user.buildHelper("fake-powershell", unixOf(`${installDir}\\powershell.exe`));
  // A start file left by an older version, which the desk must remove.
  fs.mkdirSync(unixOf(startupFolder), { recursive: true });
  fs.writeFileSync(unixOf(`${startupFolder}\\orvanteel.cmd`), "@echo off\r\n");
  // A link argument with Czech text must not disturb the start.
  desk = startWineDesk(["orvanteel://otevřít/Koncert – jaro", "--background"]);
  await waitForHealth();
  beat = setInterval(() => request("GET", "/heartbeat").catch(() => {}), 1000);
});
after(async () => {
  clearInterval(beat);
  if (desk && desk.proc.exitCode === null) desk.proc.kill("SIGKILL");
  await user.finish();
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
  const artDmx = artDmxPacket(1);
  const e131 = e131Packet(5, 1);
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
  // Our stand-in powershell without a choice prints nothing: a cancel.
  assert.deepEqual(jsonOf(await request("POST", "/pick-html")), { path: "" });
});

test("registers the link handler and the login start in the Run key; the old start file goes", async () => {
  const scheme = "Software\\Classes\\orvanteel";
  assert.equal(await userValue(scheme), "URL:Orvanteel");
  assert.equal(await userValue(scheme, "URL Protocol"), "");
  assert.equal(await userValue(`${scheme}\\shell\\open\\command`), `"${exe}" "%1"`);
  assert.equal(await userValue("Software\\Microsoft\\Windows\\CurrentVersion\\Run", "Orvanteel"), `"${exe}" --background`);
  assert.ok(!fs.existsSync(unixOf(`${startupFolder}\\orvanteel.cmd`)));
});

// Export files with Czech names in a Czech profile, and what the stand-in
// dialog prints for each.
const exportsDir = `${profile}\\Koncerty 2026`;
const exportNames = ["Koncert – jaro.html", "ěščřžýáíéůú ĚŠČŘŽÝÁÍÉŮÚ ďťň.html", "plain.html"];
const exportPath = (name) => `${exportsDir}\\${name}`;
const htmlOf = (name) => `<!doctype html><title>${name}</title><p>Přehled světel – ${name}</p>`;

function dialogControl(name, content) {
  const file = unixOf(`${installDir}\\${name}`);
  if (content === undefined) fs.rmSync(file, { force: true });
  else fs.writeFileSync(file, content);
}

async function pick(windowsPath, modes = []) {
  dialogControl("choice.txt", windowsPath);
  for (const mode of modes) dialogControl(mode, "");
  try {
    return await request("POST", "/pick-html");
  } finally {
    for (const name of ["choice.txt", ...modes]) dialogControl(name);
  }
}

test("Czech export files: pick, open and the recent list round trip byte for byte, nothing dropped", async () => {
  fs.mkdirSync(unixOf(exportsDir), { recursive: true });
  for (const name of exportNames) fs.writeFileSync(unixOf(exportPath(name)), htmlOf(name));
  for (const name of exportNames) {
    const reply = await pick(exportPath(name));
    assert.equal(reply.status, 200, name);
    assert.deepEqual(jsonOf(reply), { html: htmlOf(name), name, path: exportPath(name) });
  }
  const args = fs.readFileSync(unixOf(`${installDir}\\args.txt`), "utf8").split("\n");
  assert.deepEqual(args.slice(0, 2), ["-NoProfile", "-Command"]);
  assert.match(args[2], /^\[Console\]::OutputEncoding = New-Object System\.Text\.UTF8Encoding \$false; /);

  const entries = exportNames.map((name) => ({ path: exportPath(name), name })).reverse();
  const expected = Buffer.from(JSON.stringify(entries));
  assert.deepEqual(fs.readFileSync(listFile()), expected);
  assert.deepEqual(jsonOf(await request("GET", "/recent")).files, entries);
  assert.deepEqual(fs.readFileSync(listFile()), expected, "a listing keeps every entry");
  for (const name of exportNames) {
    const reply = await request("POST", "/open-recent", { body: { path: exportPath(name).replaceAll("\\", "/") } });
    assert.equal(reply.status, 200, name);
    assert.deepEqual(jsonOf(reply), { html: htmlOf(name), name, path: exportPath(name) });
  }
  assert.deepEqual(jsonOf(await request("GET", "/recent")).files.map((entry) => entry.name), [...exportNames].reverse());
});

test("the dialog's path survives a byte-order mark and, without the en dash, a PowerShell that writes code page 852", async () => {
  const [dash, letters] = exportNames;
  const withMark = await pick(exportPath(dash), ["bom.txt"]);
  assert.equal(withMark.status, 200);
  assert.equal(jsonOf(withMark).path, exportPath(dash));
  const oem = await pick(exportPath(letters), ["oem.txt"]);
  assert.equal(oem.status, 200);
  assert.deepEqual(jsonOf(oem), { html: htmlOf(letters), name: letters, path: exportPath(letters) });
  assert.equal(JSON.parse(fs.readFileSync(listFile(), "utf8"))[0].path, exportPath(letters));
});

test("a list file that holds no list is kept aside, and leftover temporary files go, under Wine too", async () => {
  fs.writeFileSync(listFile(), "[{");
  assert.deepEqual(jsonOf(await request("GET", "/recent")).files, []);
  assert.equal(fs.readFileSync(`${listFile()}.invalid`, "utf8"), "[{");
  assert.equal(fs.readFileSync(listFile(), "utf8"), "[]");
  // What a save killed midway leaves behind goes at the next save.
  fs.writeFileSync(path.join(path.dirname(listFile()), ".recent-html.json.4242-0-123456.tmp"), "[");
  const reply = await pick(exportPath(exportNames[0]));
  assert.equal(reply.status, 200);
  assert.deepEqual(fs.readdirSync(path.dirname(listFile())).sort(), ["recent-html.json", "recent-html.json.invalid"]);
});

test("a second instance leaves with 0, and POST /quit ends the first with 0", async () => {
  const second = startWineDesk();
  assert.equal(await second.exited, 0);
  assert.equal((await request("GET", "/health")).status, 200);
  assert.equal((await request("POST", "/quit")).status, 200);
  assert.equal(await desk.exited, 0);
});

test("at the next login the Run key starts the desk from its Czech folder", async () => {
  // wineboot without arguments does what Windows does at login: it runs the
  // user's Run entries (and whatever lies in the Startup folder).
  await run("wineserver", ["-k"], { env }).catch(() => {});
  const login = spawn("wine", ["wineboot"], { env, stdio: "ignore" });
  await new Promise((resolve) => login.once("exit", resolve));
  await waitForHealth();
  assert.equal((await request("POST", "/quit")).status, 200);
});
