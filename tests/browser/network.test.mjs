// The network tab of the real page against the real service, with a fake
// Art-Net node in a namespace of its own behind a veth pair: the computer's
// card, the scan and its node table, the detail pane kept over scans, ArtDmx reaching the
// node, the green live marks of the routing sheet, and a bad address.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { sleep } from "../lib/desk.mjs";
import { eventually, inPage } from "../lib/browser.mjs";
import { exportHtml, importExport, openPage, sheetCell, startDeskWithNode, statusError } from "./desk-page.mjs";

const LIVE_BACKGROUND = "rgb(31, 122, 77)"; // #1f7a4d
const LIVE_TEXT = "rgb(244, 255, 248)"; // #f4fff8

// Two ports: port 1 at Port-Address 3 outputting, port 2 at 4 not.
const REPLY = {
  shortName: "Testovací uzel",
  longName: "Testovací uzel pro DMX test",
  esta: 0x414c,
  numPorts: 2,
  swOut: [3, 4, 0, 0],
  goodOutput: [0x80, 0, 0, 0],
  mac: [0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e],
};
const NODE_ROW = ["Art-Net", "Testovací uzel", "10.60.0.2", "Artistic Licence", "2", "3, 4", "odpověděl"];
const ONE_NODE_NOTE = "Art-Net odpovědí 1, sACN zdrojů 0. Žádný sACN Universe Discovery nepřišel.";

let rig;
let node;
let chromium;

before(async () => {
  rig = await startDeskWithNode({ reply: REPLY });
  ({ node, chromium } = rig);
});

after(() => rig?.stop());

// The desk with page universe 3 patched (channel 1 at 30), on the network tab.
async function networkTab() {
  const page = await openPage(chromium.browser);
  await importExport(page, exportHtml([3]), 1);
  await page.click("[data-page=settings]");
  await page.click("[data-setting=network]");
  await page.locator("#setting-network").waitFor({ state: "visible" });
  return page;
}

const nodeRows = (page) =>
  page.evaluate(() => [...document.querySelectorAll("#nodes tr")].map((row) => [...row.cells].map((cell) => cell.textContent)));

const fields = (page) => page.evaluate(() => ["net-local", "net-mask", "net-gateway"].map((id) => document.getElementById(id).value));


const liveColours = (page, universe) =>
  page.evaluate((u) => {
    const style = getComputedStyle(document.querySelector(`#routes tr:nth-child(${u}) td[data-col=out]`));
    return [style.backgroundColor, style.color];
  }, universe);

describe("the computer's addresses", () => {
  test("loading fills the three fields from the card with its gateway and clears the notice", async () => {
    const page = await networkTab();
    assert.deepEqual(await fields(page), ["", "", ""], "the fields start empty");
    assert.equal(await page.isVisible("#ip-choice-label"), false);
    await inPage(page, async (state) => {
      const { refreshStatus } = await import("/js/page/status-panel.js");
      state.notice = "Tohle světlo nemá patch, testovat nejde.";
      refreshStatus();
    });
    const discover = page.waitForRequest(
      (r) => r.url().endsWith("/discover") && JSON.parse(r.postData()).source === "10.60.0.1",
      { timeout: 6000 },
    );
    await page.click("#load-ip");
    await page.waitForFunction(() => document.getElementById("net-local").value !== "");
    assert.deepEqual(await fields(page), ["10.60.0.1", "255.255.255.0", "10.60.0.254"]);
    assert.equal(await page.isVisible("#ip-choice-label"), true);
    assert.deepEqual(
      await page.evaluate(() => [...document.querySelectorAll("#ip-choices option")].map((o) => [o.value, o.textContent, o.selected])),
      [["0", "vd0 · 10.60.0.1", true]],
    );
    assert.equal(await statusError(page), "—", "a successful load clears the notice");
    // The next scans go out from the chosen card.
    await discover;
    await page.waitForFunction((n) => document.querySelectorAll("#nodes tr").length === n, 1, { timeout: 6000 });
    await page.done();
  });
});

describe("the scan", () => {
  test("the node table fills, and a click shows the record's detail, kept over later scans", async () => {
    const page = await networkTab();
    await page.waitForFunction(() => document.querySelectorAll("#nodes tr").length === 1, null, { timeout: 6000 });
    assert.deepEqual(await nodeRows(page), [NODE_ROW]);
    assert.equal(await page.textContent("#scan-note"), ONE_NODE_NOTE);
    assert.equal(await page.isVisible("#node-detail"), false);

    const shown = await eventually(async () => {
      await page.click("#nodes tr");
      const state = await inPage(page, (pageState) => ({
        hidden: document.getElementById("node-detail").hidden,
        text: document.getElementById("node-detail").textContent,
        picked: [...document.querySelectorAll("#nodes tr")].map((row) => row.classList.contains("picked")),
        detail: pageState.discovered[0].detail,
      }));
      assert.deepEqual([state.hidden, state.picked], [false, [true]]);
      return state;
    });
    assert.equal(shown.text, shown.detail);
    assert.ok(shown.text.startsWith("Protocol: Art-Net\nIP: 10.60.0.2\nMAC: 00:1a:2b:3c:4d:5e\nShort name: Testovací uzel\n"), shown.text);
    assert.ok(shown.text.endsWith("Ports: 2\nport 1 universe 3\nport 2 universe 4"), shown.text);

    // Later scans redraw the table; the node is still listed, so its row
    // stays picked and the pane stays open.
    for (let scan = 0; scan < 3; scan++) {
      await page.waitForResponse((r) => r.url().endsWith("/discover"), { timeout: 6000 });
    }
    await sleep(100);
    assert.equal(await page.isVisible("#node-detail"), true);
    assert.equal(await page.textContent("#node-detail"), shown.text);
    assert.equal(await page.locator("#nodes tr.picked").count(), 1);
    await page.done();
  });

  test("the node becomes the Art-Net target: it receives ArtDmx of an active universe", async () => {
    const page = await networkTab();
    await page.waitForFunction(() => document.querySelectorAll("#nodes tr").length === 1, null, { timeout: 6000 });
    assert.deepEqual(await inPage(page, async (state) => (await import("/js/worker/jobs.js")).artnetTargets(state.discovered)), ["10.60.0.2"]);
    const from = node.events.length;
    await page.click("[data-page=test]");
    await page.click("#start");
    // Page universe 3 routes to Art-Net 2 by default; its channel 1 is at 30.
    const dmx = await node.waitFor((e) => e.event === "dmx" && e.portAddress === 2, { from, ms: 6000 });
    assert.deepEqual([dmx.length, dmx.slot1, dmx.from], [530, 30, "10.60.0.1"]);
    await page.click("#stop");
    await page.done();
  });

  test("the Out cell of a route the node reports live turns green, also selected; sACN never", async () => {
    const page = await networkTab();
    await page.click("[data-page=test]");
    // Universe 4 routes to Art-Net 3, which port 1 outputs; universe 5 to 4, which port 2 does not.
    await page.waitForFunction(() => document.querySelector("#routes tr:nth-child(4) td[data-col=out]").style.background !== "", null, {
      timeout: 6000,
    });
    assert.deepEqual(await liveColours(page, 4), [LIVE_BACKGROUND, LIVE_TEXT]);
    assert.notEqual((await liveColours(page, 5))[0], LIVE_BACKGROUND);
    assert.notEqual((await liveColours(page, 3))[0], LIVE_BACKGROUND);

    await sheetCell(page, 4, "out").click();
    assert.deepEqual(await liveColours(page, 4), [LIVE_BACKGROUND, LIVE_TEXT], "green while selected");

    // Universe 4 to sACN: its output number stays 3, but sACN is never marked.
    await sheetCell(page, 4, "protocol").dblclick();
    await sheetCell(page, 4, "protocol").locator("select").selectOption("sacn");
    assert.equal(await sheetCell(page, 4, "protocol").textContent(), "sACN");
    assert.equal(await sheetCell(page, 4, "out").textContent(), "3");
    assert.notEqual((await liveColours(page, 4))[0], LIVE_BACKGROUND);
    await sleep(1500); // a scan later it is still not green
    assert.notEqual((await liveColours(page, 4))[0], LIVE_BACKGROUND);

    // Universe 1 renumbered to 3 is live at once.
    await sheetCell(page, 1, "out").click();
    await page.keyboard.press("3");
    await page.keyboard.press("Enter");
    assert.deepEqual(await liveColours(page, 1), [LIVE_BACKGROUND, LIVE_TEXT]);
    await page.done();
  });

  test("a bad address shows the service's message and keeps the last good list", async () => {
    const page = await networkTab();
    await page.waitForFunction(() => document.querySelectorAll("#nodes tr").length === 1, null, { timeout: 6000 });
    await page.fill("#net-local", "10.0.0.300");
    await page.waitForFunction(() => document.getElementById("scan-note").textContent === "IP tohoto počítače musí být IPv4.", null, {
      timeout: 6000,
    });
    // Another failed scan later, the list, the targets and the marks stand.
    await page.waitForResponse((r) => r.url().endsWith("/discover") && r.status() === 400, { timeout: 6000 });
    assert.deepEqual(await nodeRows(page), [NODE_ROW]);
    assert.deepEqual(await inPage(page, async (state) => (await import("/js/worker/jobs.js")).artnetTargets(state.discovered)), ["10.60.0.2"]);
    assert.deepEqual(await liveColours(page, 4), [LIVE_BACKGROUND, LIVE_TEXT]);

    // Emptied again, the scans run without a source and succeed.
    await page.fill("#net-local", "");
    await page.waitForFunction((note) => document.getElementById("scan-note").textContent === note, ONE_NODE_NOTE, { timeout: 6000 });
    await page.done();
  });
});
