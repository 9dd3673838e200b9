// Where the recent list lives when the usual folders are missing, and what the
// routes answer when it cannot be written at all.
import { after, afterEach, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { jsonOf, request, startDesk, stopDesk } from "../lib/desk.mjs";
import { makeSandbox } from "./fakes/sandbox.mjs";

const user = makeSandbox();
let desk;

afterEach(async () => {
  await stopDesk(desk);
  desk = undefined;
});
after(() => user.remove());

async function rememberOne(name) {
  const file = path.join(user.files, name);
  fs.writeFileSync(file, `<html>${name}</html>`);
  user.control("choice", file);
  const reply = await request("POST", "/pick-html");
  user.control("choice");
  assert.equal(reply.status, 200);
  assert.deepEqual(jsonOf(reply), { html: `<html>${name}</html>`, name, path: file });
  return file;
}

const cases = [
  ["XDG_CONFIG_HOME unset: under HOME/.config", { XDG_CONFIG_HOME: undefined }, (u) => path.join(u.home, ".config")],
  ["XDG_CONFIG_HOME relative: under HOME/.config", { XDG_CONFIG_HOME: "relative" }, (u) => path.join(u.home, ".config")],
  ["no HOME either: under TMPDIR", { XDG_CONFIG_HOME: undefined, HOME: undefined }, (u) => u.tmp],
  ["XDG_CONFIG_HOME with Czech letters and a dash", { XDG_CONFIG_HOME: path.join(user.root, "Nastavení – Jiří") },
    (u) => path.join(u.root, "Nastavení – Jiří")],
];
for (const [label, env, base] of cases) {
  test(`the list file's folder: ${label}`, async () => {
    desk = await startDesk({ env: { ...user.env, ...env } });
    const file = await rememberOne(`${label.length}.html`);
    const listFile = path.join(base(user), "orvanteel", "recent-html.json");
    assert.equal(fs.readFileSync(listFile, "utf8"), JSON.stringify([{ path: file, name: path.basename(file) }]));
    assert.equal(fs.statSync(path.dirname(listFile)).mode & 0o777, 0o700);
    assert.equal(fs.statSync(listFile).mode & 0o777, 0o600);
    fs.rmSync(path.dirname(listFile), { recursive: true });
  });
}

test("a list that cannot be written is silently not kept; files still open", async () => {
  const blocked = path.join(user.root, "blocked");
  fs.writeFileSync(blocked, "a file where the folder should be");
  desk = await startDesk({ env: { ...user.env, XDG_CONFIG_HOME: blocked } });
  const reply = await request("GET", "/recent");
  assert.equal(reply.status, 200);
  assert.equal(reply.body.toString(), '{"files":[]}\n');
  await rememberOne("unkept.html");
  assert.deepEqual(jsonOf(await request("GET", "/recent")).files, []);
  assert.equal(fs.readFileSync(blocked, "utf8"), "a file where the folder should be");
});
