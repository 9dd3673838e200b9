// The desk page in Debian's Chromium against the real service: boot, import,
// the keyboard live test with sACN leaving on the wire, pan/tilt, BLACKOUT,
// snapshots stored by other clients, the theme, notices and quitting.
// Screenshots of the welcome screen and the desk go to the test output folder.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { PAGE_ORIGIN, request, SACN_PORT, sleep, startDesk, stopDesk, udpListen } from "../lib/desk.mjs";
import { inPage, launchBrowser, openDeskPage, outputDir, POLL_MS, reloadDeskPage } from "../lib/browser.mjs";

const SAMPLE = path.resolve("tests/fixtures/export-sample.html");

// Row indexes of the sample export's fixtures.
const PAR = 0; // universe 1 @1: Dimmer
const PROFILE = 1; // universe 1 @11: Dimmer, Shutter (open ranges), Zoom 100
const HEAD = 2; // universe 2 @1: Pan 128, Pan fine 7, Tilt 64, Tilt fine 9, Color 10, Shutter, Dimmer (highlight 200), Strobe rate 5
const HAZER = 3; // no patch
const FAR_PAR = 4; // universe 120
const BOX = 5; // universe 1 @50, no channels

// Locate values of the patched fixtures in universes 1 and 2.
const LOCATE_U1 = { 1: 0, 11: 0, 12: 0, 13: 100 };
const LOCATE_U2 = { 1: 128, 2: 7, 3: 64, 4: 9, 5: 10, 6: 0, 7: 0, 8: 5 };

let desk;
let browser;
let sacn;
let keepAlive;

before(async () => {
  desk = await startDesk();
  // Pages here live for a second or two, less than the page's own heartbeat
  // period; between them the service would end for lack of heartbeats.
  keepAlive = setInterval(() => request("POST", "/heartbeat").catch(() => {}), 1000);
  ({ browser } = await launchBrowser());
  sacn = await udpListen(SACN_PORT, { group: "239.255.0.1" });
  sacn.second = await udpListen(SACN_PORT, { group: "239.255.0.2" });
});

after(async () => {
  clearInterval(keepAlive);
  await sacn?.close();
  await sacn?.second.close();
  await browser?.close();
  await stopDesk(desk);
});

// A fresh booted page (own storage) on the desk.
const openPage = ({ storage = {}, viewport = { width: 1280, height: 720 } } = {}) =>
  openDeskPage(browser, PAGE_ORIGIN + "/", { storage, viewport });

async function importSample(page) {
  await page.setInputFiles("#html-file", SAMPLE);
  await page.locator("#desk-app").waitFor({ state: "visible" });
  await page.waitForFunction(() => document.querySelectorAll("#fixtures tr").length === 6);
}

// Routes page universes 1 and 2 to sACN universes 1 and 2 in the page's state.
async function routeToSacn(page) {
  await inPage(page, (state) => {
    state.routes[0] = { protocol: "sacn", out: 1 };
    state.routes[1] = { protocol: "sacn", out: 2 };
  });
}

const statusOf = (page) =>
  page.evaluate(() =>
    Object.fromEntries(
      [...document.querySelectorAll("#status > div")].map((entry) => {
        const value = entry.querySelector("dd");
        return [entry.querySelector("dt").textContent, { text: value.textContent, bad: value.classList.contains("bad") }];
      }),
    ),
  );

const cellTexts = (page, column) =>
  page.evaluate((col) => [...document.querySelectorAll("#fixtures tr")].map((row) => row.cells[col].textContent), column);

const pickedRow = (page) =>
  page.evaluate(() => [...document.querySelectorAll("#fixtures tr")].findIndex((row) => row.classList.contains("picked")));

async function selectRow(page, index) {
  await page.locator("#fixtures tr").nth(index).click();
}

// E1.31 data packets of one sACN universe that arrived after `from`.
function framesOf(universe, from = 0) {
  return sacn.datagrams
    .slice(from)
    .filter((d) => d.data.length === 638 && d.data.readUInt16BE(113) === universe)
    .map((d) => d.data.subarray(126));
}

// Waits for a frame of `universe` after `from` that satisfies `check`.
async function frameWhere(universe, check, { from = sacn.datagrams.length, ms = 4000 } = {}) {
  const deadline = Date.now() + ms;
  for (;;) {
    const frame = framesOf(universe, from).find(check);
    if (frame) return frame;
    if (Date.now() > deadline) {
      const last = framesOf(universe, from).at(-1);
      assert.fail(`no matching frame on universe ${universe}; last: ${last ? [...last.subarray(0, 16)] : "none"}`);
    }
    await sleep(20);
  }
}

const levelsAt = (frame, addresses) => Object.fromEntries(Object.keys(addresses).map((a) => [a, frame[a - 1]]));
const matches = (frame, levels) => Object.entries(levels).every(([address, level]) => frame[address - 1] === level);

describe("boot and import", () => {
  test("boot shows the welcome screen, resets the snapshot and keeps the service alive", async () => {
    await request("PUT", "/snapshot", { body: { fixtures: [{ id: 1 }], project_name: "Staré" } });
    const started = Date.now();
    const page = await openPage();
    assert.equal(await page.isVisible("#page-open"), true);
    assert.equal(await page.isVisible("#desk-app"), false);
    assert.equal((await request("GET", "/snapshot")).body.toString(), "{}");
    assert.equal(await page.textContent("#open-note"), "");
    assert.equal(await page.locator("#recent-html li").count(), 0, "no recent list without the service's list");
    const beat = await page.waitForRequest((r) => r.url().endsWith("/heartbeat") && r.method() === "POST", { timeout: 5000 });
    assert.ok(beat);
    assert.ok(Date.now() - started >= 1500, "the heartbeat after the one at boot follows about 2 s later");
    await page.screenshot({ path: path.join(outputDir(), "welcome-dark.png") });
    await page.done();
  });

  test("the first heartbeat goes out as the page boots, before anything else it asks of the service", async () => {
    const context = await browser.newContext();
    try {
      const page = await context.newPage();
      const asked = [];
      page.on("request", (r) => {
        const url = new URL(r.url());
        if (url.origin === PAGE_ORIGIN && !/\.(js|css|html|svg|png|ico)$|\/$/.test(url.pathname)) asked.push(`${r.method()} ${url.pathname}`);
      });
      await page.goto(PAGE_ORIGIN + "/");
      await page.waitForFunction(() => document.documentElement.dataset.ready === "true");
      assert.equal(asked[0], "POST /heartbeat", asked.join(", "));
      assert.ok(asked.includes("GET /snapshot"), asked.join(", "));
    } finally {
      await context.close();
    }
  });

  test("the open button falls back to the browser's chooser and opens the desk", async () => {
    const page = await openPage();
    const chooser = page.waitForEvent("filechooser");
    await page.click("#open-html");
    await (await chooser).setFiles(SAMPLE);
    await page.locator("#desk-app").waitFor({ state: "visible" });
    await page.waitForFunction(() => document.querySelectorAll("#fixtures tr").length === 6);
    assert.equal(await page.isVisible("#page-open"), false);
    assert.equal(await page.textContent("#project-name"), "Jarní koncert · 7. 5. 2024");
    assert.deepEqual(await cellTexts(page, 0), ["1", "2", "3", "4", "5", "—"]);
    assert.deepEqual(await cellTexts(page, 4), ["1-1", "1-11", "2-1", "bez patche", "120-1", "1-50"]);
    assert.equal(await page.isVisible("#page-test"), true);
    const stored = JSON.parse((await request("GET", "/snapshot")).body.toString());
    assert.equal(stored.project_name, "Jarní koncert");
    assert.equal(stored.fixtures.length, 6);
    assert.equal(stored.fixtures[HAZER].patch, null);
    await page.done();
  });

  test("a file without export data or with broken data is refused with its message", async () => {
    const page = await openPage();
    const cases = [
      ["prazdny.html", "<html><body><script id='orvanteel-export'>{}</script></body></html>", "V souboru není export projektu."],
      ["rozbity.html", '<script id="orvanteel-export">{"scene": [</script>', "Export nejde přečíst."],
    ];
    for (const [name, html, text] of cases) {
      await page.setInputFiles("#html-file", { name, mimeType: "text/html", buffer: Buffer.from(html) });
      await page.waitForFunction((t) => document.getElementById("open-note").textContent === t, text);
    }
    // A snapshot the service refuses (its own limit is 32 MiB, which takes a
    // real export of that size tens of seconds to reach): the refusal as the
    // service words it, for this one request.
    await page.route("**/snapshot", (route) =>
      route.request().method() === "PUT"
        ? route.fulfill({ status: 400, contentType: "application/json", body: '{"error":"Kopie projektu není JSON."}\n' })
        : route.continue(),
    );
    await page.setInputFiles("#html-file", SAMPLE);
    await page.waitForFunction(() => document.getElementById("open-note").textContent === "Export se nepodařilo otevřít.");
    assert.equal((await statusOf(page)).Chyba.text, "Export se nepodařilo otevřít.");
    await page.unroute("**/snapshot");
    assert.equal(await page.isVisible("#desk-app"), false);
    assert.equal((await request("GET", "/snapshot")).body.toString(), "{}");
    // A good file after a refusal clears the message.
    await importSample(page);
    assert.equal(await page.textContent("#open-note"), "");
    assert.equal((await statusOf(page)).Chyba.text, "—");
    await page.done();
  });

  test("an unanswered boot reset is reported on the welcome screen", async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.route("**/snapshot", (route) => (route.request().method() === "PUT" ? route.abort() : route.continue()));
    await page.goto(PAGE_ORIGIN + "/");
    await page.waitForFunction(() => document.getElementById("open-note").textContent === "Místní program neodpověděl.", null, {
      polling: POLL_MS,
    });
    await context.close();
  });

  test("a snapshot stored by another client opens the desk at the next poll", async () => {
    const page = await openPage();
    const fixtures = [
      { id: "x1", unit_number: 7, model: "Wash", mode_name: "16ch", footprint: 16, patch: { universe_number: 4, start_address: 101 }, channels: [] },
    ];
    const put = await request("PUT", "/snapshot", { body: { project_name: "Zvenku", event_date: "2025-01-09", fixtures } });
    assert.equal(put.status, 200);
    await page.locator("#desk-app").waitFor({ state: "visible", timeout: 4000 });
    assert.equal(await page.textContent("#project-name"), "Zvenku · 9. 1. 2025");
    assert.deepEqual(await cellTexts(page, 4), ["4-101"]);
    // Only a changed fixture list is taken over: a new name alone is not.
    await request("PUT", "/snapshot", { body: { project_name: "Jiné jméno", fixtures } });
    await sleep(2600);
    assert.equal(await page.textContent("#project-name"), "Zvenku · 9. 1. 2025");
    await page.done();
  });
});

// /pick-html, /recent and /open-recent are not in this service yet; their
// replies (in the words of the service's file routes) are given to this page
// alone, to drive the page's side of them.
describe("files through the service", () => {
  const sampleHtml = () => fs.readFileSync(SAMPLE, "utf8");
  const json = (status, body) => ({ status, contentType: "application/json", body: JSON.stringify(body) + "\n" });

  test("the dialog's file, the recent list and the title click", async () => {
    const page = await openPage();
    const opened = [];
    let recent = [];
    await page.route("**/recent", (route) => route.fulfill(json(200, { files: recent })));
    await page.route("**/pick-html", (route) => {
      recent = [{ path: "C:\\show\\koncert.html", name: "koncert.html" }, { path: "C:\\old\\gone.html", name: "gone.html" }];
      route.fulfill(json(200, { html: sampleHtml(), name: "koncert.html", path: "C:\\show\\koncert.html" }));
    });
    await page.route("**/open-recent", (route) => {
      const { path: asked } = JSON.parse(route.request().postData());
      opened.push(asked);
      if (asked.endsWith("gone.html")) {
        recent = recent.slice(0, 1);
        return route.fulfill(json(404, { error: "Soubor už na disku není." }));
      }
      const html = sampleHtml().replaceAll("Jarní koncert", "Letní koncert").replace('"unit_number": 1,', '"unit_number": 11,');
      return route.fulfill(json(200, { html, name: "koncert.html", path: asked }));
    });

    await page.click("#open-html");
    await page.waitForFunction(() => document.querySelectorAll("#recent-html li").length === 2);
    assert.equal(await page.isVisible("#desk-app"), true);
    assert.equal(await page.textContent("#project-name"), "Jarní koncert · 7. 5. 2024");
    assert.deepEqual(await page.$$eval("#recent-html button", (b) => b.map((x) => x.textContent)), ["koncert.html", "gone.html"]);

    // The title reloads the file last opened through the service.
    await page.click("#project-name");
    await page.waitForFunction(() => document.getElementById("project-name").textContent.startsWith("Letní"));
    assert.deepEqual(opened, ["C:\\show\\koncert.html"]);
    assert.equal((await cellTexts(page, 0))[0], "11");

    // A recent entry whose file is gone refreshes the list and changes nothing else.
    await page.evaluate(() => document.querySelectorAll("#recent-html button")[1].click());
    await page.waitForFunction(() => document.querySelectorAll("#recent-html li").length === 1);
    assert.equal(await page.textContent("#project-name"), "Letní koncert · 7. 5. 2024");
    await page.done();
  });

  test("a cancelled dialog opens the browser's chooser; its file leaves the title click alone", async () => {
    const page = await openPage();
    let reopened = 0;
    await page.route("**/pick-html", (route) => route.fulfill(json(200, { path: "" })));
    await page.route("**/open-recent", (route) => {
      reopened += 1;
      route.fulfill(json(403, { error: "Tento soubor není v seznamu." }));
    });
    const chooser = page.waitForEvent("filechooser");
    await page.click("#open-html");
    await (await chooser).setFiles(SAMPLE);
    await page.waitForFunction(() => document.querySelectorAll("#fixtures tr").length === 6);
    await page.click("#project-name");
    await sleep(300);
    assert.equal(reopened, 0, "no file was opened through the service");
    await page.done();
  });
});

describe("live test on the wire", () => {
  test("arrow keys and Enter make a fixture live; its lamps open, the others hold locate", async () => {
    const page = await openPage();
    await importSample(page);
    await routeToSacn(page);

    await page.keyboard.press("ArrowDown");
    assert.equal(await pickedRow(page), PAR);
    await page.keyboard.press("ArrowDown");
    assert.equal(await pickedRow(page), PROFILE);
    await page.keyboard.press("Enter");

    assert.deepEqual(await cellTexts(page, 5), ["", "svítí", "", "", "", ""]);
    // Dimmer without highlight: 255; shutter: the smallest "open" range (8).
    await frameWhere(1, (f) => matches(f, { 1: 0, 11: 255, 12: 8, 13: 100 }));
    const u2 = await frameWhere(2, () => true);
    assert.deepEqual(levelsAt(u2, LOCATE_U2), LOCATE_U2);
    // The destinations come with the service's next counters, a moment after the first frame.
    await page.waitForFunction(() =>
      [...document.querySelectorAll("#status > div")].some(
        (entry) => entry.querySelector("dt").textContent === "Cíl" && entry.querySelector("dd").textContent !== "—",
      ),
    );
    const status = await statusOf(page);
    assert.equal(status.Stav.text, "vysílá");
    assert.equal(status.Universe.text, "1, 2");
    assert.match(status["Cíl"].text, /sACN universe 1, sACN universe 2/);

    // ArrowUp to the Par: it becomes live, the Profile goes dark again.
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("Enter");
    assert.deepEqual(await cellTexts(page, 5), ["svítí", "", "", "", "", ""]);
    await frameWhere(1, (f) => matches(f, { 1: 255, 11: 0, 12: 0, 13: 100 }));

    // Enter again ends the test; everything stands at locate.
    await page.keyboard.press("Enter");
    assert.deepEqual(await cellTexts(page, 5), ["", "", "", "", "", ""]);
    await frameWhere(1, (f) => matches(f, LOCATE_U1));

    // Wrapping: up from the first row to the last, down from the last to the first.
    await page.keyboard.press("ArrowUp");
    assert.equal(await pickedRow(page), BOX);
    await page.keyboard.press("ArrowDown");
    assert.equal(await pickedRow(page), PAR);
    await page.done();
  });

  test("pan/tilt mode steps pan and tilt of the live fixture; the tab changes the pattern", async () => {
    const page = await openPage();
    await importSample(page);
    await routeToSacn(page);
    await page.selectOption("#net-mode", "pantilt");
    await selectRow(page, HEAD);
    await page.keyboard.press("Enter");
    assert.deepEqual(await cellTexts(page, 5), ["", "", "jede", "", "", ""]);

    // Bordel: pan and tilt together through 0, 128, 0, 255; lamps closed, fine channels at locate.
    const from = sacn.datagrams.length;
    const rest = { 2: 7, 4: 9, 5: 10, 6: 0, 7: 0, 8: 5 };
    for (const level of [128, 255, 0]) {
      await frameWhere(2, (f) => matches(f, { 1: level, 3: level, ...rest }), { from });
    }
    assert.ok(framesOf(2, from).every((f) => f[0] === f[2] && matches(f, rest)), "pan equals tilt; the rest holds");

    // "Tilt only" with a typed gap of 150 ms: pan back at locate, tilt alternating.
    await page.click("[data-page=settings]");
    await page.locator(".pan-row[data-pan=tilt] input[type=checkbox]").check();
    const gap = page.locator(".pan-row[data-pan=tilt] input[type=number]");
    await gap.fill("150");
    await gap.press("Tab");
    const checked = await page.$$eval(".pan-row input[type=checkbox]", (boxes) => boxes.map((b) => b.checked));
    assert.deepEqual(checked, [false, false, true, false]);
    const record = JSON.parse(await page.evaluate(() => localStorage.getItem("orvanteel.dmxDesk")));
    assert.deepEqual(record, {
      mode: "pantilt",
      panStyle: "tilt",
      panGaps: { bordel: 333, rotate: 3000, tilt: 150, pan: 3000 },
      fps: 40,
      sacnPriority: 100,
      onlyTested: false,
    });

    const later = sacn.datagrams.length;
    await frameWhere(2, (f) => matches(f, { 1: 128, 3: 255 }), { from: later });
    await frameWhere(2, (f) => matches(f, { 1: 128, 3: 0 }), { from: sacn.datagrams.length });

    // Enter on the settings page does nothing to the fixtures.
    await page.keyboard.press("Enter");
    assert.equal(await inPage(page, (state) => state.liveId), "mh-3");

    // The stored settings come back after a reload.
    await reloadDeskPage(page);
    assert.equal(await page.inputValue("#net-mode"), "pantilt");
    assert.equal(await page.inputValue(".pan-row[data-pan=tilt] input[type=number]"), "150");
    await page.done();
  });

  test("BLACKOUT sends black frames and stops; with START held it keeps sending black", async () => {
    const page = await openPage();
    await importSample(page);
    await routeToSacn(page);
    await selectRow(page, PROFILE);
    await page.keyboard.press("Enter");
    await frameWhere(1, (f) => f[10] === 255);

    const from = sacn.datagrams.length;
    await page.click("#blackout");
    await page.waitForFunction(() => document.querySelector("#status dd").textContent === "zastaveno");
    await sleep(300);
    const settled = sacn.datagrams.length;
    const black = (f) => f.every((level) => level === 0);
    for (const universe of [1, 2]) {
      const frames = framesOf(universe, from);
      assert.ok(frames.filter(black).length >= 4, `four black frames on universe ${universe}`);
      assert.ok(frames.slice(-4).every(black), `the last frames of universe ${universe} are black`);
    }
    await sleep(400);
    assert.equal(sacn.datagrams.length, settled, "nothing is sent after the blackout");
    const status = await statusOf(page);
    assert.equal(status.Stav.text, "zastaveno");
    assert.equal(status.Universe.text, "—");
    assert.deepEqual(await cellTexts(page, 5), ["", "", "", "", "", ""]);

    // START repaints and holds; BLACKOUT then leaves the output sending black.
    await page.click("#start");
    await frameWhere(1, (f) => matches(f, LOCATE_U1) && f[12] === 100);
    await page.click("#blackout");
    await sleep(300);
    const held = sacn.datagrams.length;
    await frameWhere(1, black, { from: held });
    assert.equal((await statusOf(page)).Stav.text, "vysílá");
    await page.click("#stop");
    assert.equal((await statusOf(page)).Stav.text, "zastaveno");
    await page.done();
  });
});

describe("notices", () => {
  test("every refusal of the live test shows on the status panel", async () => {
    const page = await openPage();
    await importSample(page);
    await routeToSacn(page);
    const cases = [
      [HAZER, "locate", "Tohle světlo nemá patch, testovat nejde."],
      [FAR_PAR, "locate", "Universe projektu je mimo 1 až 99."],
      [BOX, "locate", "Světlo nemá v knihovně kanály. Packet budou samé nuly."],
      [PAR, "pantilt", "Tohle světlo nemá pan ani tilt."],
    ];
    for (const [row, mode, text] of cases) {
      if ((await page.inputValue("#net-mode")) !== mode) await page.selectOption("#net-mode", mode);
      await selectRow(page, row);
      await page.keyboard.press("Enter");
      assert.deepEqual((await statusOf(page)).Chyba, { text, bad: true }, text);
    }
    // The fixture without channels was toggled: it is live and the output runs.
    assert.equal(await inPage(page, (state) => state.liveId), null, "the mode change ended its test");
    // A test-mode change empties the notice.
    await page.selectOption("#net-mode", "locate");
    assert.deepEqual((await statusOf(page)).Chyba, { text: "—", bad: false });
    // A press outside the list clears the selection; Enter then toggles nothing.
    await selectRow(page, PAR);
    await page.click("#page-test .hint");
    assert.equal(await pickedRow(page), -1);
    await page.keyboard.press("Enter");
    assert.equal(await inPage(page, (state) => state.liveId), null);
    await page.done();
  });
});

describe("shell", () => {
  test("theme toggle: stored, applied at first paint, two clicks return", async () => {
    const page = await openPage();
    await importSample(page);
    // A desk as a technician sees it: one fixture live, another row picked.
    await routeToSacn(page);
    await selectRow(page, PROFILE);
    await page.keyboard.press("Enter");
    await page.keyboard.press("ArrowDown");
    await page.waitForFunction(() => document.querySelector("#status dd").textContent === "vysílá");
    const button = page.locator("#theme-desk");
    assert.equal(await button.textContent(), "Světlý");
    assert.equal(await button.getAttribute("aria-pressed"), "false");
    await page.screenshot({ path: path.join(outputDir(), "desk-dark.png") });

    await button.click();
    assert.equal(await page.getAttribute("html", "data-theme"), "light");
    assert.equal(await button.textContent(), "Tmavý");
    assert.equal(await button.getAttribute("aria-pressed"), "true");
    assert.equal(await page.evaluate(() => localStorage.getItem("orvanteel.theme")), "light");
    const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.equal(background, "rgb(243, 241, 236)");
    await page.screenshot({ path: path.join(outputDir(), "desk-light.png") });

    // The stored theme is there before the style sheet applies.
    await reloadDeskPage(page);
    assert.equal(await page.getAttribute("html", "data-theme"), "light");
    assert.equal(await page.textContent("#theme-desk"), "Tmavý");
    await page.screenshot({ path: path.join(outputDir(), "welcome-light.png") });

    await importSample(page);
    await page.click("#theme-desk");
    assert.equal(await page.getAttribute("html", "data-theme"), null);
    assert.equal(await page.evaluate(() => localStorage.getItem("orvanteel.theme")), "dark");
    await page.done();
  });

  test("pages and settings tabs: the chosen tab survives a page switch", async () => {
    const page = await openPage();
    await importSample(page);
    await page.click("[data-page=settings]");
    assert.equal(await page.isVisible("#setting-pan"), true);
    await page.screenshot({ path: path.join(outputDir(), "settings-pan-dark.png") });
    await page.click("[data-setting=network]");
    assert.equal(await page.isVisible("#setting-network"), true);
    assert.equal(await page.isVisible("#setting-pan"), false);
    await page.click("[data-page=test]");
    assert.equal(await page.isVisible("#page-settings"), false);
    assert.equal(await page.getAttribute("[data-page=test]", "aria-pressed"), "true");
    await page.click("[data-page=settings]");
    assert.equal(await page.isVisible("#setting-network"), true);
    assert.equal(await page.getAttribute("[data-setting=network]", "aria-pressed"), "true");
    assert.equal(await page.getAttribute("[data-setting=pan]", "aria-pressed"), "false");
    // Arrow keys still move the hidden list's selection.
    await page.keyboard.press("ArrowDown");
    assert.equal(await pickedRow(page), PAR);
    await page.done();
  });

  test("narrow windows stack the two columns", async () => {
    const page = await openPage({ viewport: { width: 760, height: 900 } });
    await importSample(page);
    const columns = await page.evaluate(() => getComputedStyle(document.querySelector(".columns")).gridTemplateColumns.split(" ").length);
    assert.equal(columns, 1);
    await page.screenshot({ path: path.join(outputDir(), "desk-narrow.png"), fullPage: true });
    await page.done();
  });

  test("quitting: declined sends nothing; accepted ends the service", async () => {
    clearInterval(keepAlive);
    const page = await openPage();
    await importSample(page);
    const quits = [];
    page.on("request", (r) => r.url().endsWith("/quit") && quits.push(r));
    page.once("dialog", (dialog) => {
      assert.equal(dialog.message(), "Ukončit program na tomto počítači?");
      dialog.dismiss();
    });
    await page.click("#quit");
    await sleep(200);
    assert.equal(quits.length, 0);

    page.once("dialog", (dialog) => dialog.accept());
    await page.click("#quit");
    const code = await Promise.race([desk.exited, sleep(3000).then(() => "still running")]);
    assert.equal(code, 0);
    assert.equal(quits.length, 1);
    await page.context().close();
  });
});
