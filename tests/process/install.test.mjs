// Registration at every start: the link handler and login desktop entries,
// written for a throw-away user, and xdg-mime (our stand-in) told about the
// handler.
import { after, afterEach, beforeEach, test } from "node:test";
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import path from "node:path";
import { DESK_PORT, deskBin, request, sleep, stopDesk } from "../lib/desk.mjs";
import { makeSandbox } from "./fakes/sandbox.mjs";

const user = makeSandbox();
const desks = [];

const handlerEntry = path.join(user.data, "applications", "orvanteel.desktop");
const loginEntry = path.join(user.config, "autostart", "orvanteel.desktop");

// A copy of the desk at `relative` inside the sandbox.
function placeDesk(relative) {
  const target = path.join(user.root, relative);
  fs.mkdirSync(path.dirname(target), { recursive: true });
  fs.copyFileSync(deskBin, target);
  fs.chmodSync(target, 0o755);
  return target;
}

const home = placeDesk("installed/orvanteel-desk");

const portOpen = () =>
  new Promise((resolve) => {
    const socket = net.connect(DESK_PORT, "127.0.0.1");
    socket.once("connect", () => {
      socket.destroy();
      resolve(true);
    });
    socket.once("error", () => resolve(false));
  });

// Starts the desk at `exe` in the background and waits until it serves.
async function serve(exe, env = user.env) {
  const proc = spawn(exe, ["--background"], { env: { ...process.env, ...env }, stdio: "ignore" });
  const desk = { proc, exited: new Promise((resolve) => proc.once("exit", resolve)) };
  desks.push(desk);
  const deadline = Date.now() + 10000;
  while (!(await portOpen())) {
    assert.ok(proc.exitCode === null && Date.now() < deadline, "the desk did not start serving");
    await sleep(20);
  }
  return desk;
}

// Runs a desk to its end (another instance holds the port) and gives its exit code.
function runToEnd(exe, args, env = user.env) {
  return new Promise((resolve) => {
    execFile(exe, args, { env: { ...process.env, ...env }, timeout: 20000 }, (error) => {
      resolve(error ? error.code ?? error.signal : 0);
    });
  });
}

// What a stand-in program records once it has run (it may outlive its caller).
async function recorded(look) {
  const deadline = Date.now() + 10000;
  while (look() === undefined && Date.now() < deadline) await sleep(20);
  return look();
}

const read = (file) => fs.readFileSync(file, "utf8");
const modeOf = (file) => fs.statSync(file).mode & 0o777;

function expectedHandler(execPath) {
  return [
    "[Desktop Entry]",
    "Type=Application",
    "Name=Orvanteel",
    `Exec=${execPath} %u`,
    "MimeType=x-scheme-handler/orvanteel;",
    "NoDisplay=true",
    "Terminal=false",
    "",
  ].join("\n");
}

function expectedLogin(execPath) {
  return ["[Desktop Entry]", "Type=Application", "Name=Orvanteel", `Exec=${execPath} --background`, "Terminal=false", ""]
    .join("\n");
}

beforeEach(() => {
  for (const dir of [user.data, user.config, user.home]) {
    fs.rmSync(dir, { recursive: true, force: true });
    fs.mkdirSync(dir);
  }
  user.clearLog();
  user.useFakes(["xdg-mime", "xdg-open"]);
});

afterEach(async () => {
  while (desks.length > 0) await stopDesk(desks.pop());
});

after(() => user.remove());

test("a start writes both desktop entries for the running executable and tells xdg-mime", async () => {
  await serve(home);
  assert.equal(read(handlerEntry), expectedHandler(`"${home}"`));
  assert.equal(read(loginEntry), expectedLogin(`"${home}"`));
  assert.equal(modeOf(handlerEntry), 0o644);
  assert.equal(modeOf(loginEntry), 0o644);
  assert.equal(modeOf(path.dirname(handlerEntry)), 0o700);
  assert.equal(modeOf(path.dirname(loginEntry)), 0o700);
  assert.deepEqual(user.argsOf("xdg-mime"), ["default", "orvanteel.desktop", "x-scheme-handler/orvanteel"]);
  assert.deepEqual(fs.readdirSync(path.dirname(handlerEntry)), ["orvanteel.desktop"]);
});

test("a second start from another location re-registers it, also when the port is taken", async () => {
  await serve(home);
  const other = placeDesk('Nový pult $HOME "q" `b` \\x 100%/orvanteel desk');
  assert.equal(await runToEnd(other, ["--background"]), 0);
  // The Exec value quotes the path, escapes for the Exec rules, then for a
  // string value: $ " ` come out as \\$ \\" \\`, a backslash as four, % as %%.
  const quoted = `"${user.root}/Nový pult \\\\$HOME \\\\"q\\\\" \\\\\`b\\\\\` \\\\\\\\x 100%%/orvanteel desk"`;
  assert.equal(read(handlerEntry), expectedHandler(quoted));
  assert.equal(read(loginEntry), expectedLogin(quoted));
  // The first instance serves on, undisturbed.
  assert.equal((await request("GET", "/health")).status, 200);
});

test("an executable reached through a symbolic link is registered under its target", async () => {
  const link = path.join(user.root, "link to desk");
  fs.symlinkSync(home, link);
  await serve(link);
  assert.equal(read(handlerEntry), expectedHandler(`"${home}"`));
  assert.equal(read(loginEntry), expectedLogin(`"${home}"`));
  fs.unlinkSync(link);
});

test("a start through an orvanteel link behaves like a plain start", async () => {
  await serve(home);
  // Port taken: the newcomer registers, shows the running desk's page and ends.
  assert.equal(await runToEnd(home, ["orvanteel://open?project=1&x=--background "]), 0);
  assert.deepEqual(await recorded(() => user.argsOf("xdg-open")), ["http://127.0.0.1:47621/"]);
  assert.equal(read(handlerEntry), expectedHandler(`"${home}"`));
});

test("a failing or missing xdg-mime changes nothing else", async () => {
  user.control("xdg-mime.exit", "3");
  let desk = await serve(home);
  assert.deepEqual(user.argsOf("xdg-mime"), ["default", "orvanteel.desktop", "x-scheme-handler/orvanteel"]);
  assert.equal(read(loginEntry), expectedLogin(`"${home}"`));
  await stopDesk(desk);
  user.control("xdg-mime.exit");
  fs.rmSync(loginEntry);
  fs.rmSync(handlerEntry);

  user.useFakes([]);
  desk = await serve(home);
  assert.equal(read(handlerEntry), expectedHandler(`"${home}"`));
  assert.equal(read(loginEntry), expectedLogin(`"${home}"`));
  assert.equal((await request("GET", "/health")).status, 200);
});

test("without XDG folders the entries go under HOME; without HOME nothing is written", async () => {
  const noXdg = { ...user.env, XDG_DATA_HOME: undefined, XDG_CONFIG_HOME: undefined };
  let desk = await serve(home, noXdg);
  assert.equal(read(path.join(user.home, ".local/share/applications/orvanteel.desktop")), expectedHandler(`"${home}"`));
  assert.equal(read(path.join(user.home, ".config/autostart/orvanteel.desktop")), expectedLogin(`"${home}"`));
  assert.equal(modeOf(path.join(user.home, ".local")), 0o700);
  await stopDesk(desk);

  fs.rmSync(user.home, { recursive: true });
  fs.mkdirSync(user.home);
  desk = await serve(home, { ...noXdg, HOME: undefined });
  assert.equal((await request("GET", "/health")).status, 200);
  for (const dir of [user.home, user.data, user.config]) assert.deepEqual(fs.readdirSync(dir), [], dir);
});

test("--uninstall-registration from any copy removes both entries, leaves the rest and serves nothing", async () => {
  await serve(home);
  await stopDesk(desks.pop());
  // Something else the user keeps beside the entries.
  const neighbour = path.join(path.dirname(loginEntry), "other.desktop");
  fs.writeFileSync(neighbour, "[Desktop Entry]\n");
  const elsewhere = placeDesk("Stažené/orvanteel-desk");
  assert.equal(await runToEnd(elsewhere, ["--uninstall-registration"]), 0);
  assert.ok(!fs.existsSync(handlerEntry));
  assert.ok(!fs.existsSync(loginEntry));
  assert.deepEqual(fs.readdirSync(path.dirname(loginEntry)), ["other.desktop"]);
  assert.equal(await portOpen(), false, "no desk may start serving");
  // Nothing left to remove is no failure.
  assert.equal(await runToEnd(elsewhere, ["--uninstall-registration"]), 0);
});

// A real desktop launcher (GLib's) reads the entries back: the program it
// starts must be exactly our executable, with exactly the promised arguments.
const gio = "/usr/bin/gio";
test("a desktop launcher starts the registered executable with the link or --background", {
  skip: fs.existsSync(gio) ? false : "no gio on this machine",
}, async () => {
  await serve(home);
  const odd = placeDesk('odd place $HOME "q" `b` \\x/orvanteel desk');
  assert.equal(await runToEnd(odd, ["--background"]), 0);

  const launch = (entry, ...args) =>
    new Promise((resolve) => execFile(gio, ["launch", entry, ...args], { env: { ...process.env, ...user.env } }, resolve));
  // The started desk registers first and waits for xdg-mime, which records
  // the command line of its caller.
  user.clearLog();
  await launch(handlerEntry, "orvanteel://open/x?y=1");
  assert.deepEqual(await recorded(() => user.callerOf("xdg-mime")), [odd, "orvanteel://open/x?y=1"]);

  user.clearLog();
  await launch(loginEntry);
  assert.deepEqual(await recorded(() => user.callerOf("xdg-mime")), [odd, "--background"]);
});
