// The sACN priority settings of the network tab in real Chromium against the
// real service: both kept over a reload, a bad priority refused with its
// text; the level messages a stand-in output socket records carry the packet
// priority (section 8) and the per-address priorities (section 9) of the
// fixture under test; and the page's own clock puts the 0xDD packets on the
// wire before the data, in the same numbering.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { PAGE_ORIGIN, SACN_PORT, sleep, startDesk, stopDesk, udpListenWhenFree } from "../lib/desk.mjs";
import { eventually, launchBrowser, openDeskPage, reloadDeskPage } from "../lib/browser.mjs";
import { exportHtml, importExport, replaceEngine } from "./desk-page.mjs";
import { startOutputSocket } from "./fake-output-socket.mjs";

// Page universes 1 and 2 to sACN 1 and 2; one fixture in each, at address 1.
const ROUTES = JSON.stringify(Array.from({ length: 99 }, (_, i) => ({ protocol: "sacn", out: i + 1 })));
const EXPORT = exportHtml([1, 2]);
const BAD_PRIORITY = "Priorita sACN musí být celé číslo 1 až 200. Zůstává poslední platná.";

let desk;
let chromium;
let page;

before(async () => {
  desk = await startDesk();
  chromium = await launchBrowser();
  page = await openDeskPage(chromium.browser, PAGE_ORIGIN + "/", { storage: { "orvanteel.dmxRoutes": ROUTES } });
  await importExport(page, EXPORT, 2);
});

after(async () => {
  if (chromium) await chromium.close();
  await stopDesk(desk);
});

async function networkTab() {
  await page.click("[data-page=settings]");
  await page.click("[data-setting=network]");
  await page.locator("#setting-network").waitFor({ state: "visible" });
}

const settingsShown = () =>
  page.evaluate(() => ({
    priority: document.getElementById("net-priority").value,
    onlyTested: document.getElementById("net-only-tested").checked,
    note: !document.getElementById("only-tested-note").hidden,
  }));

// The fixture in row `row` of the test page goes under test, or out of it.
async function toggleTested(row) {
  await page.click("[data-page=test]");
  await page.click(`#fixtures tr:nth-child(${row})`);
  await page.keyboard.press("Enter");
}

// The sections of an update's body: tag -> bytes.
function sectionsOf(body) {
  const found = new Map();
  for (let at = 0; at + 5 <= body.length; ) {
    const length = body.readUInt32BE(at + 1);
    found.set(body[at], body.subarray(at + 5, at + 5 + length));
    at += 5 + length;
  }
  return found;
}

// Section 9 as [universe, [address, priority] of every address not 0].
function entriesOf(section) {
  const entries = [];
  for (let at = 0; at < section.length; at += 513) {
    const values = section.subarray(at + 1, at + 513);
    entries.push([section[at], [...values.keys()].filter((i) => values[i]).map((i) => [i + 1, values[i]])]);
  }
  return entries;
}

test("Priorita sACN and Jen testované svítidlo are kept over a reload; a bad priority is refused", async () => {
  await networkTab();
  assert.deepEqual(await settingsShown(), { priority: "100", onlyTested: false, note: false });
  const field = page.locator("#net-priority");
  await field.fill("200");
  await field.press("Enter");
  await field.blur();
  await page.check("#net-only-tested");
  assert.deepEqual(await settingsShown(), { priority: "200", onlyTested: true, note: true });
  for (const bad of ["0", "201", "2.5"]) {
    await field.fill(bad);
    await field.blur();
    assert.equal(await field.inputValue(), "200", `${bad} is refused`);
    assert.equal(await page.textContent("#net-priority-error"), BAD_PRIORITY);
    assert.equal(await page.isVisible("#net-priority-error"), true);
  }
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("orvanteel.dmxDesk")));
  assert.deepEqual([stored.sacnPriority, stored.onlyTested], [200, true]);

  await reloadDeskPage(page);
  await importExport(page, EXPORT, 2);
  await networkTab();
  assert.deepEqual(await settingsShown(), { priority: "200", onlyTested: true, note: true });
  assert.equal(await page.isVisible("#net-priority-error"), false);
});

test("the level messages carry the packet priority and the tested fixture's per-address priorities", async () => {
  const counters = { owner: true, running: true, fps: 40, framesPerSecond: 40, packetsPerSecond: 80, failedPerSecond: 0 };
  const fake = await startOutputSocket({ answer: (message, reply) => reply(JSON.stringify({ ...counters, lastError: "", lastLabel: "" })) });
  try {
    await replaceEngine(page, { socketUrl: `ws://127.0.0.1:${fake.port}/output` });
    // What the service was last told of the two sections.
    const told = (tag) => {
      const updates = fake.messages.filter((m) => m.kind === "update").map((m) => sectionsOf(m.body));
      return updates.filter((s) => s.has(tag)).at(-1)?.get(tag);
    };
    const tells = (tag, read, want, what) => eventually(async () => assert.deepEqual(read(told(tag)), want, what));
    const priority = (section) => section && [...section];
    const entries = (section) => section && entriesOf(section);

    await tells(8, priority, [1], "only the tested fixture: packet priority 1");
    await toggleTested(2);
    await tells(9, entries, [[1, []], [2, [[1, 200]]]], "the tested fixture's address at 200, the rest 0");
    await toggleTested(2);
    await tells(9, entries, [[1, []], [2, []]], "no fixture under test: every address 0");

    await networkTab();
    await page.uncheck("#net-only-tested");
    await tells(8, priority, [200], "option off: the chosen priority");
    await tells(9, entries, [], "and no per-address streams");
    await page.check("#net-only-tested");
    await tells(8, priority, [1], "on again");
  } finally {
    await replaceEngine(page, { mode: "frame" });
    await fake.close();
  }
});

test("the page's own clock: the 0xDD packet right before the data, once a second, in one numbering; STOP ends both", async () => {
  const wire = await udpListenWhenFree(SACN_PORT, { group: ["239.255.0.1", "239.255.0.2"] });
  try {
    // The engine of the last test: frame mode, posting to /send-frame.
    await toggleTested(2);
    const ofUniverse2 = () =>
      wire.datagrams
        .map(({ data }) => data)
        .filter((data) => data.length === 638 && data.readUInt16BE(113) === 2)
        .map((data) => ({ startCode: data[125], sequence: data[111], priority: data[108], options: data[112], address1: data[126] }));
    await eventually(() => assert.ok(ofUniverse2().filter((p) => p.startCode === 0).length >= 60), 10000);
    await toggleTested(2);
    await page.click("#stop");
    await sleep(1500);
    const packets = ofUniverse2();
    const perAddress = packets.flatMap((p, i) => (p.startCode === 0xdd ? [i] : []));
    assert.ok(perAddress.length >= 2, `0xDD packets: ${perAddress.length}`);
    assert.ok(perAddress.length * 10 < packets.length, `not every frame: ${perAddress.length} of ${packets.length}`);
    assert.ok(packets.every((p) => p.priority === 1), "packet priority 1 in every packet");
    for (const i of perAddress) {
      assert.equal(packets[i].options, 0);
      assert.equal(packets[i + 1].startCode, 0, "the data right after");
      assert.equal(packets[i + 1].sequence, (packets[i].sequence % 255) + 1, "one numbering");
    }
    assert.deepEqual([...new Set(perAddress.map((i) => packets[i].address1))].sort(), [0, 200], "tested, then not");
    const last = packets.slice(-3);
    assert.deepEqual(last.map((p) => [p.startCode, p.options]), Array(3).fill([0, 0x40]), "three terminating packets last");
    assert.deepEqual(page.errors, [], "no script errors");
  } finally {
    await wire.close();
  }
});
