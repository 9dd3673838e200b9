// The setup program under Wine as a Czech user, silently: install, the
// installed desk serving, an upgrade over the running desk, a repair, and an
// uninstall that leaves nothing but the user's own data.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { request, sleep } from "../lib/desk.mjs";
import { czechUser, run, waitForHealth } from "./czech-user.mjs";

const builtExe = process.env.DESK_EXE || path.resolve("build-windows/orvanteel-desk.exe");
const builtSetup = process.env.DESK_SETUP || path.resolve("build-windows/orvanteel-desk-setup.exe");
const user = czechUser();
const { env, local, roaming, unixOf, userValue } = user;

const installDir = `${local}\\Programs\\Orvanteel`;
const exe = `${installDir}\\orvanteel-desk.exe`;
const uninstaller = `${installDir}\\uninstall.exe`;
const shortcut = `${roaming}\\Microsoft\\Windows\\Start Menu\\Programs\\Orvanteel desk.lnk`;
const uninstallKeys = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const entry = `${uninstallKeys}\\Orvanteel`;
const runKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const schemeKey = "Software\\Classes\\orvanteel";
const logFile = () => unixOf(`${local}\\Orvanteel\\desk.log`);
const recentList = `${roaming}\\orvanteel\\recent-html.json`;

const projectVersion = fs.readFileSync("CMakeLists.txt", "utf8").match(/^project\(\w+ VERSION (\d+\.\d+\.\d+)/m)[1];

// The version information of a Windows executable: VS_FIXEDFILEINFO starts
// with the signature BD 04 EF FE, then the structure version, then the file
// version as two 32-bit words (major << 16 | minor, patch << 16 | build).
const fixedInfoSignature = Buffer.from([0xbd, 0x04, 0xef, 0xfe]);
function fileVersion(bytes) {
  const at = bytes.indexOf(fixedInfoSignature);
  assert.ok(at > 0, "no version information");
  const high = bytes.readUInt32LE(at + 8);
  const low = bytes.readUInt32LE(at + 12);
  return `${high >>> 16}.${high & 0xffff}.${low >>> 16}`;
}

// The same executable claiming `next` (same length as its version): the file
// and product words of the fixed part, and the "FileVersion" and
// "ProductVersion" texts (UTF-16) that follow it.
function withVersion(bytes, next) {
  const copy = Buffer.from(bytes);
  const at = copy.indexOf(fixedInfoSignature);
  const [major, minor, patch] = next.split(".").map(Number);
  for (const offset of [8, 16]) {
    copy.writeUInt32LE(((major << 16) | minor) >>> 0, at + offset);
    copy.writeUInt32LE((patch << 16) >>> 0, at + offset + 4);
  }
  const from = Buffer.from(`${fileVersion(bytes)}\0`, "utf16le");
  const to = Buffer.from(`${next}\0`, "utf16le");
  assert.equal(from.length, to.length);
  let texts = 0;
  for (let i = copy.indexOf(from, at); i > 0 && i < at + 2048; i = copy.indexOf(from, i + 1), texts++) to.copy(copy, i);
  assert.equal(texts, 2, "FileVersion and ProductVersion");
  return copy;
}

const nextVersion = projectVersion.replace(/\d+$/, (patch) => String(Number(patch) + 1));
let nextSetup;
let nextExe;

// A setup program or uninstaller, run silently to its end.
async function runSilently(program, seconds = 120) {
  const started = user.start(program, ["/S"]);
  const timer = setTimeout(() => started.proc.kill("SIGKILL"), seconds * 1000);
  try {
    return await started.exited;
  } finally {
    clearTimeout(timer);
  }
}

const exists = (windowsPath) => fs.existsSync(unixOf(windowsPath));
const logLines = (text) => fs.readFileSync(logFile(), "utf8").split("\n").filter((line) => line.endsWith(` ${text}`));

// The Uninstall key's subkeys (reg prints them one per line, in ASCII here).
async function uninstallEntries() {
  const { stdout } = await run("wine", ["reg", "query", `HKCU\\${uninstallKeys}`], { env });
  const prefix = `HKEY_CURRENT_USER\\${uninstallKeys}\\`;
  return stdout.split(/\r?\n/).filter((line) => line.startsWith(prefix)).map((line) => line.slice(prefix.length));
}

async function expectEntry(version) {
  assert.deepEqual(await uninstallEntries(), ["Orvanteel"]);
  assert.equal(await userValue(entry, "DisplayName"), "Orvanteel desk");
  assert.equal(await userValue(entry, "DisplayVersion"), version);
  assert.equal(await userValue(entry, "Publisher"), "Orvanteel");
  assert.equal(await userValue(entry, "InstallLocation"), installDir);
  assert.equal(await userValue(entry, "DisplayIcon"), exe);
  assert.equal(await userValue(entry, "UninstallString"), `"${uninstaller}"`);
}

// The installed desk names itself in the login start and the link handler.
async function expectRegistered(program) {
  assert.equal(await userValue(runKey, "Orvanteel"), `"${program}" --background`);
  assert.equal(await userValue(`${schemeKey}\\shell\\open\\command`), `"${program}" "%1"`);
}

let beat;
before(async () => {
  await user.boot();
  // Every wine call below finds the prefix's server running, instead of
  // starting it and its services anew (seconds each).
  await run("wineserver", ["-w"], { env });
  // Started with no pipes: the server stays and would hold them open.
  await new Promise((resolve) => spawn("wineserver", ["-p"], { env, stdio: "ignore" }).once("exit", resolve));
  // The upgrade: the same executable with a higher version, packaged by the
  // same script.
  nextExe = withVersion(fs.readFileSync(builtExe), nextVersion);
  const exeFile = path.join(user.scratch, "next", "orvanteel-desk.exe");
  fs.mkdirSync(path.dirname(exeFile));
  fs.writeFileSync(exeFile, nextExe);
  nextSetup = path.join(user.scratch, "next", "orvanteel-desk-setup.exe");
  await run("bash", ["scripts/package-windows.sh"], {
    env: { ...process.env, DESK_SETUP_EXE: exeFile, DESK_SETUP_VERSION: nextVersion, DESK_SETUP_OUT: nextSetup },
  });
  // Whichever desk runs gets heartbeats, as from an open page.
  beat = setInterval(() => request("GET", "/heartbeat", { timeout: 1000 }).catch(() => {}), 1000);
});
after(async () => {
  clearInterval(beat);
  await request("POST", "/quit", { timeout: 1000 }).catch(() => {});
  await user.finish();
});

test("the setup program is built for 64 bits, asks for no administrator rights and carries the project's version", () => {
  const setup = fs.readFileSync(builtSetup);
  const pe = setup.readUInt32LE(0x3c);
  assert.equal(setup.toString("latin1", pe, pe + 4), "PE\0\0");
  assert.equal(setup.readUInt16LE(pe + 4), 0x8664, "machine: x86-64");
  assert.match(setup.toString("latin1"), /<requestedExecutionLevel level="asInvoker"/);
  assert.equal(fileVersion(setup), projectVersion);
  assert.equal(fileVersion(fs.readFileSync(builtExe)), projectVersion);
});

test("a silent install puts the desk, its shortcut and its entry in the user's profile and starts it", { timeout: 180000 }, async () => {
  assert.equal(await runSilently(builtSetup), 0);
  assert.deepEqual(fs.readFileSync(unixOf(exe)), fs.readFileSync(builtExe));
  assert.ok(exists(uninstaller));
  await expectEntry(projectVersion);

  // Shell link header: 76-byte header, then flags at offset 20; the icon
  // location (flag 0x40) is written as UTF-16 text (flag 0x80).
  const link = fs.readFileSync(unixOf(shortcut));
  assert.equal(link.readUInt32LE(0), 0x4c);
  const flags = link.readUInt32LE(20);
  assert.equal(flags & 0xc0, 0xc0, "icon location, Unicode");
  assert.ok(link.includes(Buffer.from(exe, "utf16le")), "the shortcut names the installed executable");

  // Started once in the background: it serves and has registered itself.
  await waitForHealth(60);
  await expectRegistered(exe);
  assert.equal(logLines("start in the background").length, 1);
});

test("the installed desk serves the page", async () => {
  const page = await request("GET", "/");
  assert.equal(page.status, 200);
  assert.deepEqual(page.body, fs.readFileSync("assets/index.html"));
});

test("a newer version installs over the running desk: it is asked to quit, replaced and started", { timeout: 180000 }, async () => {
  assert.equal((await request("GET", "/health")).status, 200);
  assert.equal(await runSilently(nextSetup), 0);
  assert.equal(logLines("quit: asked by /quit").length, 1);
  assert.deepEqual(fs.readFileSync(unixOf(exe)), nextExe);
  await expectEntry(nextVersion);
  await waitForHealth(60);
  await expectRegistered(exe);
});

test("the same version again repairs what is missing", { timeout: 180000 }, async () => {
  fs.rmSync(unixOf(shortcut));
  fs.rmSync(unixOf(uninstaller));
  assert.equal(await runSilently(nextSetup), 0);
  assert.equal(logLines("quit: asked by /quit").length, 2);
  assert.ok(exists(shortcut));
  assert.ok(exists(uninstaller));
  assert.deepEqual(fs.readFileSync(unixOf(exe)), nextExe);
  await expectEntry(nextVersion);
  await waitForHealth(60);
});

test("a silent uninstall ends the desk and leaves nothing but the user's data", { timeout: 180000 }, async () => {
  // The user's own things: the recent list, the log, another program beside ours.
  fs.mkdirSync(path.dirname(unixOf(recentList)), { recursive: true });
  fs.writeFileSync(unixOf(recentList), "[]");
  const neighbour = `${local}\\Programs\\Jiný program\\data.txt`;
  fs.mkdirSync(path.dirname(unixOf(neighbour)), { recursive: true });
  fs.writeFileSync(unixOf(neighbour), "x");
  assert.equal((await request("GET", "/health")).status, 200);

  // The uninstaller hands over to a copy of itself and returns at once.
  assert.equal(await runSilently(uninstaller), 0);
  for (let i = 0; i < 300 && exists(installDir); i++) await sleep(200);
  assert.ok(!exists(installDir), "the install folder is gone");
  for (let i = 0; i < 50 && (await uninstallEntries()).length > 0; i++) await sleep(200);
  assert.deepEqual(await uninstallEntries(), []);
  assert.ok(!exists(shortcut));
  assert.equal(await userValue(runKey, "Orvanteel"), undefined);
  assert.equal(await userValue(schemeKey), undefined);
  assert.equal(await userValue(`${schemeKey}\\shell\\open\\command`), undefined);
  await assert.rejects(request("GET", "/health", { timeout: 1000 }), "the desk has ended");

  assert.equal(fs.readFileSync(unixOf(recentList), "utf8"), "[]");
  assert.equal(logLines("login start and link handler removed").length, 1);
  assert.equal(fs.readFileSync(unixOf(neighbour), "utf8"), "x");
  // Nor the uninstaller's own copy in the temporary folder, once it has gone.
  const temporary = unixOf(`${user.profile}\\Temp`);
  const copies = () => fs.readdirSync(temporary, { recursive: true }).filter((name) => /\.exe$/i.test(name));
  for (let i = 0; i < 50 && copies().length > 0; i++) await sleep(200);
  assert.deepEqual(copies(), []);
});

test("a copy started from anywhere removes its registration with --uninstall-registration", { timeout: 120000 }, async () => {
  const copy = `${user.profile}\\Stažené soubory\\orvanteel-desk.exe`;
  fs.mkdirSync(path.dirname(unixOf(copy)), { recursive: true });
  fs.copyFileSync(builtExe, unixOf(copy));
  user.start(copy, ["--background"]);
  await waitForHealth(60);
  await expectRegistered(copy);

  assert.equal(await user.start(copy, ["--uninstall-registration"]).exited, 0);
  assert.equal(await userValue(runKey, "Orvanteel"), undefined);
  assert.equal(await userValue(schemeKey), undefined);
  // Removing the registration does not touch the desk that serves.
  assert.equal((await request("GET", "/health")).status, 200);
});
