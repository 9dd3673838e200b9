// Export files over real HTTP: the open dialog (our stand-in zenity and
// kdialog), opening listed files, and the recent list file on disk.
import { after, before, beforeEach, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { jsonOf, request, sleep, startDesk, stopDesk } from "../lib/desk.mjs";
import { makeSandbox } from "./fakes/sandbox.mjs";

const user = makeSandbox();
let desk;
let beat;

before(async () => {
  desk = await startDesk({ env: user.env });
  // The tests of this file take longer than the watchdog's grace period.
  beat = setInterval(() => request("POST", "/heartbeat").catch(() => {}), 2000);
});

after(async () => {
  clearInterval(beat);
  await stopDesk(desk);
  user.remove();
});

beforeEach(() => {
  fs.rmSync(path.dirname(user.listFile), { recursive: true, force: true });
  fs.rmSync(user.files, { recursive: true, force: true });
  fs.mkdirSync(user.files);
  user.clearLog();
  user.useFakes(["zenity", "xdg-mime"]);
});

function exportFile(name, content = `<html>${name}</html>`) {
  const file = path.join(user.files, name);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, content);
  return file;
}

// POST /pick-html with the stand-in dialog printing `printed` (undefined: cancel).
async function pick(printed) {
  user.control("choice", printed);
  try {
    return await request("POST", "/pick-html");
  } finally {
    user.control("choice");
  }
}

async function pickAll(files) {
  for (const file of files) assert.equal((await pick(file)).status, 200, file);
}

const openRecent = (body) => request("POST", "/open-recent", { body });

async function listed() {
  const reply = await request("GET", "/recent");
  assert.equal(reply.status, 200);
  return jsonOf(reply).files;
}

const storedText = () => fs.readFileSync(user.listFile, "utf8");
const storedPaths = () => JSON.parse(storedText()).map((entry) => entry.path);
const entriesOf = (files) => files.map((file) => ({ path: file, name: path.basename(file) }));

function storeByHand(text) {
  fs.mkdirSync(path.dirname(user.listFile), { recursive: true });
  fs.writeFileSync(user.listFile, text);
}

function assertError(reply, status, message) {
  assert.equal(reply.status, status);
  assert.equal(reply.body.toString(), JSON.stringify({ error: message }) + "\n");
}

test("/recent without a list file answers an empty list and creates the file privately", async () => {
  const reply = await request("GET", "/recent");
  assert.equal(reply.status, 200);
  assert.equal(reply.headers["content-type"], "application/json");
  assert.equal(reply.body.toString(), '{"files":[]}\n');
  assert.equal(storedText(), "[]");
  assert.equal(fs.statSync(path.dirname(user.listFile)).mode & 0o777, 0o700);
  assert.equal(fs.statSync(user.listFile).mode & 0o777, 0o600);
  for (const method of ["POST", "PUT", "DELETE", "PATCH"]) {
    assert.equal((await request(method, "/recent", { body: "ignored" })).status, 200, method);
  }
});

test("/pick-html takes only POST", async () => {
  for (const method of ["GET", "PUT", "DELETE", "HEAD"]) {
    const reply = await request(method, "/pick-html");
    assert.equal(reply.status, 405, method);
    if (method !== "HEAD") assertError(reply, 405, "Výběr souboru je zápis.");
  }
  assert.equal(user.argsOf("zenity"), undefined, "no dialog for a refused method");
});

test("/pick-html: a cancelled or failed dialog answers an empty path and leaves the list alone", async () => {
  await pickAll([exportFile("kept.html")]);
  const before = storedText();
  for (const [label, code] of [["cancel", undefined], ["dialog error", "5"]]) {
    user.control("exit-code", code);
    const reply = await request("POST", "/pick-html");
    assert.equal(reply.status, 200, label);
    assert.equal(reply.body.toString(), '{"path":""}\n', label);
  }
  user.control("exit-code");
  assert.equal((await pick(" \t\r\n")).body.toString(), '{"path":""}\n', "blank output counts as no choice");
  assert.equal(storedText(), before);
});

test("/pick-html with a chosen file answers its text, name and the printed path; the list keeps the clean path", async () => {
  const file = exportFile("sub/my show.html", "<html>show</html>");
  const printed = `${user.files}/./sub//my show.html`;
  const reply = await pick(`  ${printed}\n`);
  assert.equal(reply.status, 200);
  assert.equal(
    reply.body.toString(),
    `{"html":"\\u003chtml\\u003eshow\\u003c/html\\u003e","name":"my show.html","path":${JSON.stringify(printed)}}\n`,
  );
  assert.deepEqual(user.argsOf("zenity"), ["--file-selection", "--file-filter=HTML (*.html) | *.html"]);
  assert.equal(storedText(), JSON.stringify(entriesOf([file])));
  assert.deepEqual(await listed(), entriesOf([file]));
});

test("the file's text reaches the page whole, HTML-safe, with broken bytes as U+FFFD", async () => {
  const content = Buffer.concat([
    Buffer.from("<p>Žluťoučký & kůň</p>\u2028"),
    Buffer.from([0xff, 0xc3]), // two bytes that are no UTF-8
    Buffer.from("x".repeat(3 * 1024 * 1024)),
  ]);
  const file = exportFile("big.html", content);
  const reply = await pick(file);
  assert.equal(reply.status, 200);
  const text = reply.body.toString("utf8");
  assert.ok(text.startsWith('{"html":"\\u003cp\\u003eŽluťoučký \\u0026 kůň\\u003c/p\\u003e\\u2028'), text.slice(0, 80));
  const html = jsonOf(reply).html;
  assert.equal(html.length, "<p>Žluťoučký & kůň</p>\u2028".length + 2 + 3 * 1024 * 1024);
  assert.equal(html.slice(23, 25), "\ufffd\ufffd");
});

test("opening six files leaves the last five, newest first", async () => {
  const files = [1, 2, 3, 4, 5, 6].map((n) => exportFile(`show-${n}.html`));
  await pickAll(files);
  const expected = entriesOf(files.slice(1).reverse());
  assert.equal(storedText(), JSON.stringify(expected));
  assert.deepEqual(await listed(), expected);
});

test("opening a listed file again moves it to the head; another letter case is another file", async () => {
  const [a, b, c] = ["a.html", "b.html", "c.html"].map((name) => exportFile(name));
  await pickAll([a, b, c]);
  const reply = await openRecent({ path: b });
  assert.equal(reply.status, 200);
  assert.deepEqual(jsonOf(reply), { html: "<html>b.html</html>", name: "b.html", path: b });
  assert.deepEqual(storedPaths(), [b, c, a]);

  const upper = exportFile("B.html");
  await pickAll([upper]);
  assert.deepEqual(storedPaths(), [upper, b, c, a]);
  assertError(await openRecent({ path: path.join(user.files, "C.html") }), 403, "Tento soubor není v seznamu.");
});

test("/open-recent accepts a path whose clean form is listed and answers with the clean form", async () => {
  const file = exportFile("dir/show.html");
  const other = exportFile("other.html");
  await pickAll([file, other]);
  const variants = [
    `${user.files}//dir///show.html`,
    `${user.files}/./dir/./show.html`,
    `${user.files}/x/../dir/y/z/../../show.html`,
    `${user.files}/dir/show.html/`,
  ];
  for (const variant of variants) {
    const reply = await openRecent({ path: variant });
    assert.equal(reply.status, 200, variant);
    assert.deepEqual(jsonOf(reply), { html: "<html>dir/show.html</html>", name: "show.html", path: file }, variant);
  }
  assert.deepEqual(storedPaths(), [file, other]);
});

test("/open-recent refuses bodies without a path and paths that are not listed", async () => {
  const listedFile = exportFile("listed.html");
  const unlisted = exportFile("unlisted.html");
  await pickAll([listedFile]);
  const before = storedText();
  const cases = [
    ["not JSON", "path=/x", 400, "Cesta chybí."],
    ["empty body", "", 400, "Cesta chybí."],
    ["an array", "[]", 400, "Cesta chybí."],
    ["a text", '"/x"', 400, "Cesta chybí."],
    ["path is a number", '{"path":5}', 400, "Cesta chybí."],
    ["path is a list", `{"path":[${JSON.stringify(listedFile)}]}`, 400, "Cesta chybí."],
    ["cut-off object", `{"path":${JSON.stringify(listedFile)}`, 400, "Cesta chybí."],
    ["empty object cleans to '.'", "{}", 403, "Tento soubor není v seznamu."],
    ["null", "null", 403, "Tento soubor není v seznamu."],
    ["existing file never picked", JSON.stringify({ path: unlisted }), 403, "Tento soubor není v seznamu."],
    ["relative form of a listed file", JSON.stringify({ path: path.relative("/", listedFile) }), 403,
      "Tento soubor není v seznamu."],
  ];
  for (const [label, body, status, message] of cases) {
    const reply = await openRecent(body);
    assert.equal(reply.status, status, label);
    assertError(reply, status, message);
  }
  assert.equal(storedText(), before);
});

test("a listed file that is gone answers 404 without touching the list; the next listing drops it", async () => {
  const [gone, kept] = [exportFile("gone.html"), exportFile("kept.html")];
  await pickAll([gone, kept]);
  fs.unlinkSync(gone);
  const before = storedText();
  assertError(await openRecent({ path: gone }), 404, "Soubor už na disku není.");
  assert.equal(storedText(), before);
  assert.deepEqual(await listed(), entriesOf([kept]));
  assert.equal(storedText(), JSON.stringify(entriesOf([kept])));
});

test("a listed path that now names a folder is dropped by the listing and cannot be opened", async () => {
  const file = exportFile("becomes-folder.html");
  await pickAll([file]);
  fs.unlinkSync(file);
  fs.mkdirSync(file);
  assertError(await openRecent({ path: file }), 404, "Soubor už na disku není.");
  assert.deepEqual(await listed(), []);
  assert.equal(storedText(), "[]");
});

test("a chosen file that cannot be read answers 404 and is not remembered", async () => {
  const kept = exportFile("kept.html");
  await pickAll([kept]);
  assertError(await pick(path.join(user.files, "missing.html")), 404, "Soubor už na disku není.");
  assertError(await pick(user.files), 404, "Soubor už na disku není.");
  assert.deepEqual(storedPaths(), [kept]);
});

test("the listing renames entries after their path and keeps at most five", async () => {
  const files = [1, 2, 3, 4, 5, 6].map((n) => exportFile(`f${n}.html`));
  storeByHand(JSON.stringify([
    { path: files[0], name: "wrong name" },
    { path: files[1] },
    { path: files[2], name: "", extra: true },
    ...files.slice(3).map((file) => ({ path: file, name: "x" })),
  ]));
  const expected = entriesOf(files.slice(0, 5));
  assert.deepEqual(await listed(), expected);
  assert.equal(storedText(), JSON.stringify(expected));
});

test("a list file that holds no list is kept aside, then replaced by a fresh list", async () => {
  const file = exportFile("after.html");
  const aside = `${user.listFile}.invalid`;
  for (const text of ["{broken", '{"path":"/x"}', '[{"path":1}]', "", `[${JSON.stringify({ path: file })}] trailing`]) {
    storeByHand(text);
    assertError(await openRecent({ path: file }), 403, "Tento soubor není v seznamu.");
    assert.equal(storedText(), text, "reading alone changes nothing");
    assert.deepEqual(await listed(), [], JSON.stringify(text));
    assert.equal(storedText(), "[]");
    assert.equal(fs.readFileSync(aside, "utf8"), text, "the old content is kept aside");
  }
  storeByHand("[{");
  await pickAll([file]);
  assert.equal(storedText(), JSON.stringify(entriesOf([file])));
  assert.equal(fs.readFileSync(aside, "utf8"), "[{");
});

test("a list file that holds no list and cannot be kept aside is not overwritten", async () => {
  storeByHand("{broken");
  fs.mkdirSync(path.join(`${user.listFile}.invalid`, "in the way"), { recursive: true });
  assert.deepEqual(await listed(), []);
  await pickAll([exportFile("unkept.html")]);
  assert.equal(storedText(), "{broken");
});

test("a list file that cannot be read for now is never overwritten", async () => {
  // A folder where the file should be: opening it fails, as a locked or
  // failing file does, and unlike a missing one.
  const kept = exportFile("kept.html");
  fs.mkdirSync(user.listFile, { recursive: true });
  fs.writeFileSync(path.join(user.listFile, "inside"), "mine");
  assert.deepEqual(await listed(), []);
  const reply = await pick(kept);
  assert.equal(reply.status, 200, "the chosen file still opens");
  assert.deepEqual(jsonOf(reply), { html: "<html>kept.html</html>", name: "kept.html", path: kept });
  assert.ok(fs.statSync(user.listFile).isDirectory());
  assert.deepEqual(fs.readdirSync(user.listFile), ["inside"]);
  assert.deepEqual(fs.readdirSync(path.dirname(user.listFile)), ["recent-html.json"], "no temporary file left");
});

test("temporary files that a killed save left behind go at the next save", async () => {
  storeByHand("[]");
  const folder = path.dirname(user.listFile);
  fs.writeFileSync(path.join(folder, ".recent-html.json.0badf00d"), "[{");
  fs.writeFileSync(path.join(folder, "notes.txt"), "mine");
  await pickAll([exportFile("after-kill.html")]);
  assert.deepEqual(fs.readdirSync(folder).sort(), ["notes.txt", "recent-html.json"]);
});

test("a list file that is a link is written through to its target", async () => {
  const target = path.join(user.root, "dotfiles", "recent.json");
  fs.mkdirSync(path.dirname(target), { recursive: true });
  fs.writeFileSync(target, "[]");
  fs.mkdirSync(path.dirname(user.listFile), { recursive: true });
  fs.symlinkSync(path.relative(path.dirname(user.listFile), target), user.listFile);
  const file = exportFile("linked.html");
  await pickAll([file]);
  assert.ok(fs.lstatSync(user.listFile).isSymbolicLink());
  assert.equal(fs.readFileSync(target, "utf8"), JSON.stringify(entriesOf([file])));
  assert.deepEqual(await listed(), entriesOf([file]));
  assert.deepEqual(fs.readdirSync(path.dirname(target)), ["recent.json"]);
});

test("Czech folder and file names go through pick, open and the list byte for byte", async () => {
  const names = ["Jiří Novák/Koncert – jaro.html", "Osvětlení/ěščřžýáíéůú ĚŠČŘŽÝÁÍÉŮÚ.html", "plain.html"];
  const files = names.map((name) => exportFile(name, `<p>${name}</p>`));
  for (const file of files) {
    const reply = await pick(`${file}\n`);
    assert.equal(reply.status, 200, file);
    assert.deepEqual(jsonOf(reply), { html: `<p>${path.relative(user.files, file)}</p>`, name: path.basename(file), path: file });
  }
  const expected = entriesOf([...files].reverse());
  assert.deepEqual(fs.readFileSync(user.listFile), Buffer.from(JSON.stringify(expected)));
  assert.deepEqual(await listed(), expected, "nothing dropped");
  assert.deepEqual(fs.readFileSync(user.listFile), Buffer.from(JSON.stringify(expected)));
  const again = await openRecent({ path: files[0] });
  assert.equal(again.status, 200);
  assert.equal(jsonOf(again).name, "Koncert – jaro.html");
  assert.deepEqual(storedPaths(), [files[0], files[2], files[1]]);
});

test("a file picked while listings run is never lost", async () => {
  const base = [1, 2, 3].map((n) => exportFile(`base-${n}.html`));
  await pickAll(base);
  for (let round = 0; round < 15; round += 1) {
    const file = exportFile(`new-${round}.html`);
    user.control("choice", file);
    const replies = await Promise.all([
      request("POST", "/pick-html"),
      ...Array.from({ length: 6 }, () => request("GET", "/recent")),
    ]);
    user.control("choice");
    for (const reply of replies) assert.equal(reply.status, 200);
    assert.equal(storedPaths()[0], file, `round ${round}`);
  }
});

test("kdialog serves when zenity is missing; with neither the page gets an empty path", async () => {
  const file = exportFile("via-kdialog.html");
  user.useFakes(["kdialog", "xdg-mime"]);
  const reply = await pick(`${file}\n`);
  assert.equal(reply.status, 200);
  assert.equal(jsonOf(reply).path, file);
  assert.deepEqual(user.argsOf("kdialog"), ["--getopenfilename", ".", "*.html|HTML (*.html)"]);
  assert.equal(user.argsOf("zenity"), undefined);

  user.useFakes(["xdg-mime"]);
  const none = await pick(file);
  assert.equal(none.status, 200);
  assert.equal(none.body.toString(), '{"path":""}\n');
  assert.deepEqual(storedPaths(), [file]);
});

test("while the dialog is open the service goes on serving", async () => {
  const file = exportFile("slow.html");
  user.control("hold", "");
  user.control("choice", file);
  const pending = request("POST", "/pick-html", { timeout: 30000 });
  try {
    const deadline = Date.now() + 10000;
    while (user.logged("zenity.waiting") === undefined) {
      assert.ok(Date.now() < deadline, "the dialog did not start");
      await sleep(20);
    }
    assert.equal((await request("POST", "/heartbeat")).status, 200);
    assert.deepEqual(await listed(), []);
    assert.equal((await request("GET", "/health")).status, 200);
  } finally {
    user.control("release", "");
  }
  const reply = await pending;
  assert.equal(reply.status, 200);
  assert.equal(jsonOf(reply).path, file);
  user.control("hold");
  user.control("release");
  user.control("choice");
});

test("pages of other sites can neither open the dialog nor read files", async () => {
  const file = exportFile("private.html");
  await pickAll([file]);
  user.clearLog();
  const foreign = { Origin: "http://example.com" };
  const replies = [
    await request("GET", "/recent", { headers: foreign }),
    await request("POST", "/pick-html", { headers: foreign }),
    await request("POST", "/open-recent", { headers: foreign, body: { path: file } }),
  ];
  for (const reply of replies) {
    assert.equal(reply.status, 403);
    assert.ok(!reply.body.toString().includes("private.html"));
  }
  assert.equal(user.argsOf("zenity"), undefined);
  // The desk page's own origin is served.
  const own = await request("POST", "/open-recent", { headers: { Origin: "http://127.0.0.1:47621" }, body: { path: file } });
  assert.equal(own.status, 200);
});

test("overlapping changes never leave a half-written list", async () => {
  const files = [1, 2, 3, 4, 5, 6, 7].map((n) => exportFile(`busy-${n}.html`, "x".repeat(1000)));
  await pickAll(files);
  for (let round = 0; round < 25; round += 1) {
    const requests = [
      ...files.slice(2).map((file) => openRecent({ path: file })),
      request("GET", "/recent"),
      request("GET", "/recent"),
    ];
    for (let look = 0; look < 5; look += 1) {
      const entries = JSON.parse(storedText());
      assert.ok(Array.isArray(entries) && entries.length <= 5);
      await sleep(1);
    }
    for (const reply of await Promise.all(requests)) assert.equal(reply.status, 200);
  }
  const entries = JSON.parse(storedText());
  assert.ok(entries.length >= 1 && entries.length <= 5);
  assert.equal(new Set(entries.map((entry) => entry.path)).size, entries.length);
  const leftovers = fs.readdirSync(path.dirname(user.listFile)).filter((name) => name !== "recent-html.json");
  assert.deepEqual(leftovers, []);
});

test("the dialog gets none of the service's sockets", async () => {
  await pick(undefined);
  const inherited = (user.logged("zenity.fds") ?? "").split("\n").filter((target) => target.startsWith("socket:"));
  assert.deepEqual(inherited, []);
});
