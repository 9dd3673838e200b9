// The Monitor page of the real page against a fake monitor socket (the
// page's /monitor intercepted) and a fake scan that announces one sACN
// source: what the page asks to hear, the universe list, a pushed levels
// message in the grid, colours by source, the fixtures' outlines, the keys,
// a refused join, a page hidden for a minute, a socket that drops, and the
// fixture table with who drives each fixture and what looks wrong.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { eventually, inPage, launchBrowser } from "../lib/browser.mjs";
import { startDesk, stopDesk } from "../lib/desk.mjs";
import { importExport, openPage } from "./desk-page.mjs";

let desk;
let chromium;

before(async () => {
  desk = await startDesk();
  chromium = await launchBrowser();
});

after(async () => {
  await chromium?.close();
  if (desk) await stopDesk(desk);
});

// Page universe 1 (Art-Net Port-Address 0 by default): #1 Wash at 1..4 and
// #2 Spot at 30..35, over the end of the grid's first row.
function exportHtml() {
  const fixture = (id, unit, model, address, footprint) => ({
    id,
    unit_number: unit,
    model,
    mode_name: `${footprint}ch`,
    footprint,
    patch: { universe_number: 1, start_address: address, footprint },
    dmx_channels: [{ channel_number: 1, attribute: "Dimmer", name: "Dimmer" }],
  });
  const data = {
    project: { id: "monitor", name: "Monitor", event_date: "" },
    scene: { fixtures: [fixture(1, 1, "Wash", 1, 4), fixture(2, 2, "Spot", 30, 6)] },
  };
  return `<!doctype html><title>x</title><script type="application/json" id="orvanteel-export">${JSON.stringify(data)}</script>`;
}

// The scan finds one foreign sACN source announcing universes 7 and 12.
const SCAN = {
  nodes: [
    { protocol: "sACN", device: "Konzole", ip: "10.0.0.5", cid: "0123456789abcdef0123456789abcdef", universes: "7, 12", status: "", detail: "" },
  ],
  note: "",
};

// The service's side of /monitor: records every page message, answers each
// with "watching" (the universes in `refused` refused), and pushes what the
// test gives it. Text messages from the page are counted: the service
// refuses them.
async function fakeMonitor(page) {
  const fake = { sockets: [], messages: [], textMessages: 0, refused: [] };
  await page.routeWebSocket(/\/monitor$/, (ws) => {
    fake.sockets.push(ws);
    ws.onMessage((message) => {
      if (typeof message === "string") {
        fake.textMessages += 1;
        return;
      }
      const record = JSON.parse(message.toString("utf8"));
      fake.messages.push(record);
      const refused = record.watch.sacn.filter((n) => fake.refused.includes(n));
      const joined = record.watch.sacn.filter((n) => !refused.includes(n));
      ws.send(JSON.stringify({ type: "watching", sacn: joined, refused }));
    });
  });
  fake.push = (record) => fake.sockets.at(-1).send(JSON.stringify(record));
  fake.last = () => fake.messages.at(-1);
  return fake;
}

// The page's monitor socket opened again on a clock the test moves:
// `fireTimers(page, ms)` runs every timer of that length that is due.
const connectOnTestClock = (page) =>
  inPage(page, async () => {
    const { connectMonitor } = await import("/js/page/monitor.js");
    const timers = new Map();
    let next = 1;
    window.monitorTimers = timers;
    connectMonitor({
      after: (fn, ms) => {
        timers.set(next, { fn, ms });
        return next++;
      },
      cancel: (id) => timers.delete(id),
    });
  });
const fireTimers = (page, ms) =>
  inPage(
    page,
    (state, length) => {
      for (const [id, timer] of [...window.monitorTimers]) {
        if (timer.ms !== length) continue;
        window.monitorTimers.delete(id);
        timer.fn();
      }
    },
    ms,
  );

const setHidden = (page, hidden) =>
  page.evaluate((value) => {
    Object.defineProperty(document, "visibilityState", { value: value ? "hidden" : "visible", configurable: true });
    document.dispatchEvent(new Event("visibilitychange"));
  }, hidden);

const universeRows = (page) =>
  page.evaluate(() => [...document.querySelectorAll("#monitor-universes tr")].map((tr) => [...tr.cells].map((c) => c.textContent)));
const cell = (page, address) => page.locator(`#monitor-grid [data-address="${address}"]`);
const labels = (page, addresses) =>
  page.evaluate((list) => list.map((a) => document.querySelector(`#monitor-grid [data-address="${a}"]`).getAttribute("aria-label")), addresses);
const backgrounds = (page, addresses) =>
  page.evaluate((list) => list.map((a) => document.querySelector(`#monitor-grid [data-address="${a}"]`).style.backgroundColor), addresses);
const focusedAddress = (page) => page.evaluate(() => document.activeElement.dataset.address || document.activeElement.dataset.key);

const ALL_ROUTES = Array.from({ length: 99 }, (_, i) => i);
const NO_SOURCE = 0;
// The service's source records: an Art-Net node and the desk's own output on
// Port-Address 0, a console on sACN universe 7.
const artnetSource = (id, name, ip, own) =>
  ({ id, protocol: "artnet", name, ip, portAddress: 0, physical: own ? 0 : 1, rate: 30, sequence: 9, state: "vysílá", own });
const NODE = artnetSource(4, "Uzel", "10.0.0.6", false);
const OWN = artnetSource(5, "Orvanteel", "10.0.0.1", true);
const CONSOLE = {
  id: 3,
  protocol: "sacn",
  cid: "0123456789abcdef0123456789abcdef",
  name: "Konzole",
  ip: "10.0.0.5",
  universe: 7,
  priority: 100,
  perAddress: false,
  syncAddress: 0,
  preview: false,
  rate: 44,
  sequenceErrors: 0,
  sequence: 1,
  state: "vysílá",
  own: false,
};

function levelsMessage(protocol, number, set) {
  const levels = Buffer.alloc(512);
  const winners = new Array(512).fill(NO_SOURCE);
  for (const [address, level, winner] of set) {
    levels[address - 1] = level;
    winners[address - 1] = winner;
  }
  return { type: "levels", protocol, number, levels: levels.toString("base64"), winners };
}

// What the service pushes of every watched universe: one universe here,
// winners as runs of [source, count], with the sources behind them.
function watchedMessage(protocol, number, set, sources) {
  const { levels, winners } = levelsMessage(protocol, number, set);
  const runs = [];
  for (const id of winners) {
    if (runs.length && runs.at(-1)[0] === id) runs.at(-1)[1] += 1;
    else runs.push([id, 1]);
  }
  return { type: "watched", universes: [{ protocol, number, levels, winners: runs }], sources };
}

test("the Monitor page: watch, universe list, grid, keys, refused join, hidden page, dropped socket", async () => {
  const page = await openPage(chromium.browser);
  await page.route("**/discover", (route) => route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(SCAN) }));
  await importExport(page, exportHtml(), 2);
  const fake = await fakeMonitor(page);
  fake.refused = [12];
  await connectOnTestClock(page);

  // The nav button beside the others opens the page.
  assert.deepEqual(await page.locator("nav[aria-label=Stránky] button").allTextContents(), ["Test", "RDM", "Monitor", "Nastavení"]);
  await page.click("[data-page=monitor]");
  await page.locator("#page-monitor").waitFor({ state: "visible" });
  assert.equal(await page.locator("#page-test").isHidden(), true);
  assert.equal(await page.locator("#monitor-heading").textContent(), "Vyber universe v seznamu.");

  // Every route of the default sheet and the announced universes, in binary.
  await eventually(() => assert.deepEqual(fake.last(), { watch: { sacn: [7, 12], artnet: ALL_ROUTES }, chosen: null }));
  assert.equal(fake.textMessages, 0);
  // The join the system refused is said.
  await eventually(async () => assert.match(await page.locator("#monitor-note").textContent(), /^Systém nedovolil poslouchat sACN universe 12\.$/));

  fake.push({
    type: "sources",
    universes: [
      { protocol: "sacn", number: 7, sources: 1, rate: 44, heard: true },
      { protocol: "artnet", number: 0, sources: 2, rate: 70, heard: true },
    ],
    sources: [CONSOLE, NODE, OWN],
    ignored: {},
  });
  await eventually(async () =>
    assert.deepEqual(await universeRows(page), [
      ["U 1", "Art-Net", "0", "2", "70/s"],
      ["sACN 7", "sACN", "7", "1", "44/s"],
      ["sACN 12", "sACN", "12", "1", "jen ohlášeno"],
    ]),
  );

  // The arrows walk the list without moving the fixture list; Enter chooses.
  await page.locator("#monitor-universes tr").first().focus();
  await page.keyboard.press("ArrowDown");
  assert.equal(await focusedAddress(page), "sacn:7");
  await page.keyboard.press("ArrowUp");
  await page.keyboard.press("ArrowUp"); // wraps to the last
  assert.equal(await focusedAddress(page), "sacn:12");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("Enter");
  await eventually(() => assert.deepEqual(fake.last().chosen, { protocol: "artnet", number: 0 }));
  assert.equal(await inPage(page, (state) => state.selectedFixture), -1);
  assert.equal(await page.locator("#monitor-heading").textContent(), "Adresy U 1");
  assert.equal(await page.locator("#monitor-universes tr.picked td").first().textContent(), "U 1");

  // Levels of the chosen universe fill the grid; another universe's do not.
  fake.push(levelsMessage("sacn", 7, [[2, 99, 3]]));
  fake.push(levelsMessage("artnet", 0, [[1, 255, 4], [2, 255, 4], [12, 128, 5], [31, 10, 4]]));
  await eventually(async () => assert.equal(await cell(page, 1).textContent(), "255#1 Wash"));
  assert.deepEqual(await labels(page, [1, 2, 12, 13, 31]), [
    "1: 255 (Uzel 10.0.0.6), #1 Wash",
    "2: 255 (Uzel 10.0.0.6), #1 Wash",
    "12: 128 (tento počítač)",
    "13: 0 (bez zdroje)",
    "31: 10 (Uzel 10.0.0.6), #2 Spot",
  ]);
  // One colour per source, grey for the desk's own, none without a source.
  const [one, two, own, none] = await backgrounds(page, [1, 2, 12, 13]);
  assert.equal(one, two);
  assert.notEqual(one, "");
  assert.match(own, /^rgb\((\d+), \1, \1\)$/);
  assert.notEqual(own, one);
  assert.equal(none, "");

  // The fixtures' outlines and names: #2 Spot runs over the end of row 1.
  assert.deepEqual(await page.locator("#monitor-grid .fixture-name").allTextContents(), ["#1 Wash", "#2 Spot"]);
  const classes = (address) => cell(page, address).evaluate((el) => [...el.classList].filter((c) => c !== "monitor-cell").sort().join(" "));
  assert.equal(await classes(1), "edge-bottom edge-left edge-top");
  assert.equal(await classes(4), "edge-bottom edge-right edge-top");
  assert.equal(await classes(32), "edge-bottom edge-right edge-top");
  assert.equal(await classes(33), "edge-bottom edge-left edge-top"); // row 2: 33..35, nothing under
  assert.equal(await classes(5), "");

  // The source table lists the chosen universe's sources.
  assert.deepEqual(await page.locator("#monitor-sources tr td:first-child").allTextContents(), ["Uzel 10.0.0.6", "tento počítač"]);

  // Hex, remembered for the next visit.
  await page.selectOption("#monitor-format", "hex");
  assert.equal(await cell(page, 12).getAttribute("aria-label"), "12: 80 (tento počítač)");
  assert.equal(await page.evaluate(() => localStorage.getItem("orvanteel.monitorFormat")), "hex");

  // Keys in the grid: arrows wrap as in the fixture list, Space and Enter tell what a cell holds.
  await cell(page, 1).click();
  assert.equal(await page.locator("#monitor-cell").textContent(), "Adresa 1: FF, vyhrává Uzel 10.0.0.6, #1 Wash");
  assert.equal(await page.locator('#monitor-sources tr.picked td').first().textContent(), "Uzel 10.0.0.6");
  await page.keyboard.press("ArrowUp");
  assert.equal(await focusedAddress(page), "481");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("ArrowLeft");
  assert.equal(await focusedAddress(page), "2");
  await page.keyboard.press("End");
  assert.equal(await focusedAddress(page), "32");
  await page.keyboard.press(" ");
  assert.equal(await page.locator("#monitor-cell").textContent(), "Adresa 32: 00, vyhrává bez zdroje, #2 Spot");
  assert.equal(await inPage(page, (state) => state.selectedFixture), -1);
  // The cell looked at follows its level.
  fake.push(levelsMessage("artnet", 0, [[32, 17, 3]]));
  await eventually(async () => assert.equal(await page.locator("#monitor-cell").textContent(), "Adresa 32: 11, vyhrává Konzole 10.0.0.5, #2 Spot"));

  // Hidden for a minute: nothing heard; shown again: everything again.
  const before = fake.messages.length;
  await setHidden(page, true);
  await fireTimers(page, 60000);
  await eventually(() => assert.deepEqual(fake.last(), { watch: { sacn: [], artnet: [] }, chosen: null }));
  await setHidden(page, false);
  await eventually(() => assert.deepEqual(fake.last(), { watch: { sacn: [7, 12], artnet: ALL_ROUTES }, chosen: { protocol: "artnet", number: 0 } }));
  assert.equal(fake.messages.length, before + 2);

  // A dropped socket is said, opened again after its wait, and told the watch again.
  fake.sockets.at(-1).close();
  await eventually(async () => assert.match(await page.locator("#monitor-note").textContent(), /^Monitor není připojený ke službě/));
  await fireTimers(page, 2000);
  await eventually(() => assert.equal(fake.sockets.length, 2));
  await eventually(() => assert.deepEqual(fake.last().chosen, { protocol: "artnet", number: 0 }));
  await eventually(async () => assert.match(await page.locator("#monitor-note").textContent(), /^Systém nedovolil/));

  await page.done();
});

const fixtureTable = (page) =>
  page.evaluate(() => [...document.querySelectorAll("#monitor-fixtures tr")].map((tr) => [...tr.cells].map((c) => c.textContent)));

test("the Monitor page's fixture table: drivers, a foreign source over the fixture under test, no data, data off the patch", async () => {
  const page = await openPage(chromium.browser);
  await importExport(page, exportHtml(), 2);
  const fake = await fakeMonitor(page);
  await connectOnTestClock(page);
  await page.click("[data-page=monitor]");
  fake.push({
    type: "sources",
    universes: [{ protocol: "artnet", number: 0, sources: 2, rate: 70, heard: true }],
    sources: [NODE, OWN],
    ignored: {},
  });
  await page.locator("#monitor-universes tr", { hasText: "U 1" }).click();
  await eventually(() => assert.deepEqual(fake.last().chosen, { protocol: "artnet", number: 0 }));

  // #1 Wash under test: the desk drives its channels 1-2, the node 3-4; the
  // node also sends on 10..12 and 40, where nothing is patched; nothing
  // reaches #2 Spot. Address 13 at 0 is no data.
  await inPage(page, (state) => (state.liveId = 1));
  fake.push(
    watchedMessage(
      "artnet",
      0,
      [[1, 255, 5], [2, 9, 5], [3, 200, 4], [4, 0, 4], [10, 1, 4], [11, 2, 4], [12, 3, 4], [13, 0, 4], [40, 7, 4]],
      [NODE, OWN],
    ),
  );
  const wash = [
    "#1 Wash",
    "1–4",
    "255 9 200 0",
    "tento počítač (Art-Net): 1–2; Uzel 10.0.0.6 (Art-Net): 3–4",
    "přebíjí jiný zdroj: Uzel 10.0.0.6 (Art-Net) vyhrává 2 z 4 kanálů; " +
      "dva zdroje: Uzel 10.0.0.6 (2 kanály), tento počítač (2 kanály)",
  ];
  const spot = ["#2 Spot", "30–35", "0 0 0 0 0 0", "bez zdroje: 1–6", "bez dat: na 30–35 nevysílá žádný zdroj"];
  await eventually(async () => assert.deepEqual(await fixtureTable(page), [wash, spot]));
  assert.equal(await page.locator("#monitor-outside").textContent(), "data mimo patch: 10–12, 40");
  assert.deepEqual(await page.locator("#monitor-fixtures tr.flagged").count(), 2);
  // The fixture list marks the same fixtures, the whole texts in the tooltip.
  const marks = () =>
    page.evaluate(() => [...document.querySelectorAll("#fixtures td.mark")].map((td) => [td.textContent, td.title]));
  await eventually(async () =>
    assert.deepEqual(await marks(), [
      ["přebíjí jiný zdroj, dva zdroje", `${wash[4].replace("; dva", "\ndva")}`],
      ["bez dat", spot[4]],
    ]),
  );

  // Out of test, the node over the Wash is only a second source.
  await inPage(page, (state) => (state.liveId = null));
  await eventually(async () =>
    assert.equal((await fixtureTable(page))[0][4], "dva zdroje: Uzel 10.0.0.6 (2 kanály), tento počítač (2 kanály)"),
  );

  // The node's levels changing frame by frame on 31..36, one address above
  // #2 Spot's 30..35: its patch looks shifted.
  for (const level of [10, 20, 30]) {
    const spot = [31, 32, 33, 34, 35, 36].map((address) => [address, level, 4]);
    fake.push(
      watchedMessage("artnet", 0, [[1, 255, 5], [2, 9, 5], [3, 200, 4], [10, 1, 4], [11, 2, 4], [12, 3, 4], [40, 7, 4], ...spot], [NODE, OWN]),
    );
  }
  await eventually(async () => assert.match((await fixtureTable(page))[1][4], /^posunutý patch: data jsou o 1 adresu výš, na 31–36$/));

  // Another universe chosen: its fixtures only, nothing of the last data.
  await page.evaluate(async () => (await import("/js/page/monitor.js")).chooseUniverse({ protocol: "artnet", number: 1 }));
  await eventually(async () => assert.deepEqual(await fixtureTable(page), []));
  assert.equal(await page.locator("#monitor-outside").textContent(), "");

  await page.done();
});

test("the Monitor page's nodes: who reaches each output, a merging node, two protocols on one output", async () => {
  const page = await openPage(chromium.browser);
  await importExport(page, exportHtml(), 2);
  const fake = await fakeMonitor(page);
  await connectOnTestClock(page);
  await page.click("[data-page=monitor]");
  await inPage(page, (state) => {
    state.discovered = [
      { protocol: "Art-Net", device: "Uzel Čtyřka", ip: "10.0.0.6", universes: "0, 7", status: "", detail: "", live: [], merging: [0] },
    ];
  });
  // The node's outputs are watched under both protocols.
  await eventually(() => assert.ok(fake.last().watch.sacn.includes(7) && fake.last().watch.artnet.includes(7)));
  const sacn7 = watchedMessage("sacn", 7, [[1, 50, 3]], []).universes[0];
  const message = watchedMessage("artnet", 0, [[1, 255, 4], [2, 9, 5]], [NODE, OWN, CONSOLE]);
  message.universes.push(sacn7, { ...sacn7, protocol: "artnet", number: 7 });
  message.sources.push({ ...NODE, id: 6, portAddress: 7, name: "Onyx", ip: "10.0.0.8" });
  fake.push(message);
  const rows = () =>
    page.evaluate(() => [...document.querySelectorAll("#monitor-nodes tr")].map((tr) => [...tr.cells].map((c) => c.textContent)));
  await eventually(async () =>
    assert.deepEqual(await rows(), [
      ["Uzel Čtyřka (10.0.0.6)", "0", "Uzel 10.0.0.6, tento počítač", "nic nepřichází", "uzel hlásí slučování (merge)"],
      ["Uzel Čtyřka (10.0.0.6)", "7", "Onyx 10.0.0.8", "Konzole 10.0.0.5", "na stejný výstup jde Art-Net i sACN"],
    ]),
  );
  await page.done();
});
