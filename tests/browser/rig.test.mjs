// The desk on a shared rig, the real page against the real service: nodes
// that miss discovery runs stay targets (their ArtDmx never stops), the
// picked node keeps its detail, another console on an sACN universe and an
// invalid output number are marked in the routing sheet (the invalid one is
// never sent), the desk's own announcements are not listed, a fixture
// without id is refused, and the live levels follow the pan/tilt cycle.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { PAGE_ORIGIN, sleep } from "../lib/desk.mjs";
import { inPage, openDeskPage } from "../lib/browser.mjs";
import { exportHtml, importExport, openPage, sheetCell, startDeskWithNode, statusError } from "./desk-page.mjs";

const OWN_CID = "3a7c9e21-5b4d-4f60-8a1b-2c3d4e5f6071";
const OTHER_CID = "5a1e4d3c-2b1a-4908-9786-756453423120";
const hex = (cid) => cid.replace(/-/g, "");
const BAD_SACN = "sACN universe musí být 1 až 63999.";
const NO_ID = "Světlo nemá v exportu id, testovat nejde.";

const reply = (name, swOut) => ({ shortName: name, numPorts: 1, swOut: [swOut, 0, 0, 0], goodOutput: [0x80, 0, 0, 0] });
const FLAKY = "10.60.0.4";

const RIG = {
  reply: reply("Stálý A", 0),
  others: [
    { nodeAddress: "10.60.0.3", reply: reply("Stálý B", 0) },
    // Answers every other poll and merges at Port-Address 0.
    { nodeAddress: FLAKY, reply: { ...reply("Wi-Fi uzel", 0), goodOutput: [0x88, 0, 0, 0] }, answerEvery: 2 },
  ],
  // Another console on sACN universe 5, and this desk's own announcement
  // as it comes back from the wire. Data to universes 5, 0 and 64000 is
  // reported.
  sacn: {
    announce: [
      { name: "Druhý pult", universes: [5], cid: hex(OTHER_CID) },
      { name: "Tenhle pult", universes: [5, 6], cid: hex(OWN_CID) },
    ],
    groups: ["239.255.0.5", "239.255.0.0", "239.255.250.0"],
  },
};

let rig;
let nodes;
let chromium;

before(async () => {
  rig = await startDeskWithNode(RIG);
  ({ node: nodes, chromium } = rig);
});

after(() => rig?.stop());

const nodeRows = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll("#nodes tr")].map((row) => ({
      protocol: row.cells[0].textContent,
      ip: row.cells[2].textContent,
      status: row.cells[6].textContent,
      stale: row.classList.contains("stale"),
      picked: row.classList.contains("picked"),
    })),
  );


const warning = (page, universe) => page.locator(`#routes tr:nth-child(${universe}) td.route-warning`).textContent();

async function until(check, ms, what) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error("timed out waiting for " + what);
    await sleep(100);
  }
}

describe("nodes that miss runs", () => {
  test("a node answering every other run stays a target: its ArtDmx never stops, its row dims, the picked detail stays", async () => {
    const page = await openPage(chromium.browser);
    await importExport(page, exportHtml([1]), 1);
    await page.click("[data-page=settings]");
    await page.click("[data-setting=network]");
    await page.click("#load-ip");
    const artnetRows = async () => (await nodeRows(page)).filter((row) => row.protocol === "Art-Net");
    await until(async () => (await artnetRows()).length === 3, 20000, "three nodes listed");
    await page.click("[data-page=test]");
    await page.click("#start");
    await page.click("[data-page=settings]");
    await page.locator(`#nodes tr:has(td:text-is("${FLAKY}"))`).click();
    const from = nodes.events.length;
    const started = Date.now();

    // Ten seconds of watching: the flaky node is always listed, sometimes
    // dimmed with the time it was last heard, and the output never waits.
    const WATCH_MS = 10000;
    let dimmed = 0;
    let samples = 0;
    const waits = [];
    while (Date.now() - started < WATCH_MS) {
      const rows = await nodeRows(page);
      const flaky = rows.find((row) => row.ip === FLAKY);
      assert.ok(flaky, "the flaky node is listed: " + JSON.stringify(rows));
      assert.equal(flaky.picked, true, "the picked row stays picked");
      assert.equal(await page.isVisible("#node-detail"), true, "the detail stays open");
      if (flaky.stale) {
        dimmed++;
        assert.match(flaky.status, /naposledy před \d+ s$/);
      }
      const error = await statusError(page);
      if (error !== "—") waits.push(error);
      samples++;
      await sleep(200);
    }
    assert.match(await page.textContent("#node-detail"), /Wi-Fi uzel/);
    // The same node merges at Port-Address 0, where page universe 1 goes.
    assert.equal(await warning(page, 1), "Uzel Wi-Fi uzel (10.60.0.4) slučuje data");
    assert.equal(await sheetCell(page, 1, "out").getAttribute("class"), "route-conflict");
    assert.ok(dimmed > 0, `dimmed in some of ${samples} samples`);
    assert.deepEqual(waits, [], "the status never waited for a node");

    // Counted by the node's own arrival times, so that a slow turn of this
    // loop on a busy machine does not move packets from one second to the next.
    const perSecond = Array.from({ length: Math.floor(WATCH_MS / 1000) }, () => 0);
    for (const e of nodes.events.slice(from)) {
      if (e.event !== "dmx" || e.to !== FLAKY) continue;
      const second = Math.floor((e.at - started) / 1000);
      if (second >= 0 && second < perSecond.length) perSecond[second]++;
    }
    console.log(`flaky node ArtDmx per second: ${perSecond.join(", ")}; dimmed in ${dimmed} of ${samples} samples`);
    assert.ok(perSecond.length >= 8, "ten seconds were watched");
    for (const n of perSecond) assert.ok(n >= 10, `ArtDmx reached the flaky node in every second: ${perSecond}`);
    await page.done();
  });
});

// A desk page with its CID and routes stored, on the network tab with the
// card of the rig loaded, so that discovery and sACN use that card.
async function rigPage(routes, fixtureUniverses) {
  const page = await openDeskPage(chromium.browser, PAGE_ORIGIN + "/", {
    storage: { "orvanteel.cid": OWN_CID, "orvanteel.dmxRoutes": JSON.stringify(routes) },
  });
  await importExport(page, exportHtml(fixtureUniverses), fixtureUniverses.length);
  await page.click("[data-page=settings]");
  await page.click("[data-setting=network]");
  await page.click("#load-ip");
  await page.waitForFunction(() => document.getElementById("net-local").value === "10.60.0.1");
  return page;
}

describe("sACN on a shared rig", () => {
  test("another console on a sent universe is named, the desk's own announcement is not listed, invalid universes are never sent", async () => {
    const page = await rigPage(
      [
        { protocol: "sacn", out: 5 },
        { protocol: "sacn", out: 0 },
        { protocol: "sacn", out: 64000 },
      ],
      [1, 2, 3],
    );
    await page.click("[data-page=test]");
    await page.click("#start");
    await until(async () => (await warning(page, 1)) === "Vysílá i Druhý pult (10.60.0.2)", 30000, "the conflict mark");
    assert.equal(await sheetCell(page, 1, "out").getAttribute("class"), "route-conflict");
    for (const universe of [2, 3]) {
      assert.equal(await warning(page, universe), BAD_SACN);
      assert.equal(await sheetCell(page, universe, "out").getAttribute("class"), "route-invalid");
    }
    await until(async () => (await statusError(page)) === BAD_SACN, 10000, "the refusal in the status panel");

    const devices = await page.evaluate(() => [...document.querySelectorAll("#nodes tr")].map((row) => row.cells[1].textContent));
    assert.ok(devices.includes("Druhý pult"), JSON.stringify(devices));
    assert.ok(!devices.includes("Tenhle pult"), "the desk's own CID is no foreign source: " + JSON.stringify(devices));

    // On the wire: universe 5 flows, 0 and 64000 never leave.
    const from = nodes.events.length;
    await nodes.waitFor((e) => e.event === "sacn" && e.universe === 5, { from, ms: 10000 });
    await sleep(2000);
    const seen = nodes.events.slice(from).filter((e) => e.event === "sacn");
    const byUniverse = {};
    for (const e of seen) byUniverse[e.universe] = (byUniverse[e.universe] || 0) + 1;
    console.log("sACN data packets by universe over about 2 s: " + JSON.stringify(byUniverse));
    assert.deepEqual(Object.keys(byUniverse), ["5"]);
    assert.ok(byUniverse[5] >= 40, "universe 5 goes on at its frame rate");
    assert.equal(await page.evaluate(() => localStorage.getItem("orvanteel.cid")), OWN_CID, "the stored CID is kept");
    await page.done();
  });

  test("a fresh installation makes its CID once and keeps it across reloads", async () => {
    const page = await openDeskPage(chromium.browser, PAGE_ORIGIN + "/");
    const made = await page.evaluate(() => localStorage.getItem("orvanteel.cid"));
    assert.match(made, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.notEqual(made, OWN_CID);
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.ready === "true", null, { timeout: 60000 });
    assert.equal(await page.evaluate(() => localStorage.getItem("orvanteel.cid")), made);
    assert.equal(await inPage(page, (state) => state.cid), made);
    await page.done();
  });
});

// An export read by its name search: "İ" lower-cases to two characters, so a
// search over the lower-cased text would end the export script too late.
function headExport() {
  const fixtures = [
    {
      unit_number: 1,
      model: "Bez id",
      mode_name: "1ch",
      footprint: 1,
      patch: { universe_number: 1, start_address: 1 },
      dmx_channels: [{ channel_number: 1, attribute: "Dimmer" }],
    },
    {
      id: 7,
      unit_number: 2,
      model: "İnnova hlava",
      mode_name: "3ch",
      footprint: 3,
      patch: { universe_number: 1, start_address: 10 },
      dmx_channels: [
        { channel_number: 1, attribute: "Pan", locate_value: 128 },
        { channel_number: 2, attribute: "Tilt", locate_value: 128 },
        { channel_number: 3, attribute: "Dimmer" },
      ],
    },
  ];
  const data = { project: { id: "rig", name: "İİİ Rig", event_date: "" }, scene: { fixtures } };
  return `<!doctype html><title>İİİİ</title><script type="application/json" id="orvanteel-export">${JSON.stringify(data)}</SCRIPT><p>İ</p>`;
}

const stav = (page) =>
  page.evaluate(() => [...document.querySelectorAll("#fixtures tr")].map((row) => row.cells[5].textContent));
const pickedFixture = (page) =>
  page.evaluate(() => [...document.querySelectorAll("#fixtures tr")].findIndex((row) => row.classList.contains("picked")));

describe("the test page on a rig", () => {
  test("a fixture without id is refused, keys reach the list after a select and a sheet cell, levels follow the pan/tilt cycle", async () => {
    const page = await openPage(chromium.browser);
    await importExport(page, headExport(), 2);
    assert.equal(await page.textContent("#fixtures tr:nth-child(2) td:nth-child(2)"), "İnnova hlava");

    // No id: refused with a hint, nothing shown lit.
    await page.click("#fixtures tr:nth-child(1)");
    await page.keyboard.press("Enter");
    assert.equal(await statusError(page), NO_ID);
    assert.deepEqual(await stav(page), ["", ""]);

    // Escape in a focused select gives the keys back to the page.
    await page.focus("#net-mode");
    await page.keyboard.press("Escape");
    const atStart = await pickedFixture(page);
    await page.keyboard.press("ArrowDown");
    assert.equal(await page.inputValue("#net-mode"), "locate", "the arrow did not change the mode");
    assert.notEqual(await pickedFixture(page), atStart, "the arrow moved the list's selection");

    // A choice made with the keys in the test mode select gives the keys
    // back to the page.
    await page.focus("#net-mode");
    await page.keyboard.press("ArrowDown");
    assert.equal(await page.inputValue("#net-mode"), "pantilt");
    const before = await pickedFixture(page);
    await page.keyboard.press("ArrowUp");
    assert.equal(await page.inputValue("#net-mode"), "pantilt", "the arrow did not change the mode");
    assert.equal(await pickedFixture(page), before === 0 ? 1 : 0, "the arrow moved the list's selection");

    // A sheet cell selected (the list's selection goes), then arrows and
    // Enter: the list acts.
    await sheetCell(page, 4, "out").click();
    assert.equal(await pickedFixture(page), -1);
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    assert.equal(await pickedFixture(page), 1);
    await page.keyboard.press("Enter");
    assert.equal(await page.locator("#routes input, #routes select").count(), 0, "no cell editor opened");
    assert.deepEqual(await stav(page), ["", "jede"]);

    // The levels view: the head's three channels, following the cycle.
    await page.locator("#live-levels").waitFor({ state: "visible" });
    const levels = () =>
      page.evaluate(async () => {
        const { state } = await import("/js/page/state.js");
        const rows = [...document.querySelectorAll("#live-levels tr")].map((row) => [...row.cells].slice(0, 3).map((c) => c.textContent));
        const bar = document.querySelector("#live-levels tr .level-bar > span").style.width;
        const buffer = state.buffers[0];
        return { rows, bar, wire: [10, 11, 12].map((address) => buffer.getChannel(address)) };
      });
    const pans = new Set();
    const deadline = Date.now() + 4000;
    while (Date.now() < deadline) {
      const { rows, bar, wire } = await levels();
      assert.deepEqual(rows.map((r) => r.slice(0, 2)), [["1", "pan"], ["2", "tilt"], ["3", "dimmer"]]);
      assert.deepEqual(rows.map((r) => Number(r[2])), wire, "the view shows the buffer's levels");
      assert.ok(Math.abs(parseFloat(bar) - (wire[0] / 255) * 100) < 0.1, `bar ${bar} for level ${wire[0]}`);
      pans.add(wire[0]);
      await sleep(150);
    }
    assert.ok(pans.size >= 3, "the pan level moved: " + [...pans]);

    // Ending the test hides the view.
    await page.keyboard.press("Enter");
    await page.locator("#live-levels").waitFor({ state: "hidden" });
    await page.done();
  });
});
