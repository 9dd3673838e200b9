// The routing sheet of the real page against the real service: selecting
// cells with the mouse, the cell editor, numbering several Out cells, local
// storage, and what leaves the service afterwards: ArtDmx to a fake Art-Net
// node in a namespace of its own (its Port-Address), and E1.31 to the
// multicast groups once the protocol is switched to sACN.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { request, SACN_PORT, sleep, startDesk, stopDesk, udpListen } from "../lib/desk.mjs";
import { launchBrowser, reloadDeskPage } from "../lib/browser.mjs";
import { startArtNetNode } from "./fake-artnet-node.mjs";
import {
  exportHtml,
  importExport,
  openPage,
  selectedUniverses,
  sheetCell,
  sheetTexts,
  storedRoutes,
} from "./desk-page.mjs";

// Page universes 3 to 6 carry one fixture each; channel 1 stands at u * 10,
// so a packet tells which page universe it came from.
const UNIVERSES = [3, 4, 5, 6];
const EXPORT = exportHtml(UNIVERSES);

let desk;
let node;
let chromium;
let keepAlive;
const sacn = {};

before(async () => {
  node = await startArtNetNode({ reply: { shortName: "Routing uzel", numPorts: 0 } });
  desk = await startDesk();
  // Between pages the service would end for lack of heartbeats.
  keepAlive = setInterval(() => request("POST", "/heartbeat").catch(() => {}), 1000);
  chromium = await launchBrowser();
  for (const u of [2, 3, 4, 5]) sacn[u] = await udpListen(SACN_PORT, { group: `239.255.0.${u}` });
});

after(async () => {
  clearInterval(keepAlive);
  for (const listener of Object.values(sacn)) await listener.close();
  await chromium?.close();
  await stopDesk(desk);
  await node?.stop();
});

async function deskPage() {
  const page = await openPage(chromium.browser);
  await importExport(page, EXPORT, UNIVERSES.length);
  return page;
}

// Where a cell of the sheet stands on the screen. Read in one go: a scan
// redraws the sheet every second, so element handles go stale, while the
// layout stays.
const cellCentre = (page, universe, col) =>
  page.evaluate(
    ([u, c]) => {
      const cell = document.querySelector(`#routes tr:nth-child(${u}) td[data-col=${c}]`);
      cell.scrollIntoView({ block: "nearest" });
      const box = cell.getBoundingClientRect();
      return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    },
    [universe, col],
  );

// Presses on the cell of `from`, moves over the rows between and releases on
// `to`, or, with `beyond`, moves on to that cell before releasing.
async function drag(page, col, from, to, beyond) {
  const a = await cellCentre(page, from, col);
  const b = await cellCentre(page, to, col);
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move(b.x, b.y, { steps: 6 });
  if (beyond) {
    const c = await cellCentre(page, ...beyond);
    await page.mouse.move(c.x, c.y, { steps: 4 });
  }
  await page.mouse.up();
}

async function clickRange(page, col, from, to) {
  await sheetCell(page, from, col).click();
  await sheetCell(page, to, col).click({ modifiers: ["Shift"] });
}

// Waits until the node has received ArtDmx for every Port-Address of
// `expected` ({portAddress: level of channel 1}) with that level.
async function nodeReceives(expected, from) {
  for (const [portAddress, level] of Object.entries(expected)) {
    await node.waitFor(
      (e) => e.event === "dmx" && e.portAddress === Number(portAddress) && e.slot1 === level && e.length === 530,
      { from, ms: 6000 },
    );
  }
}

describe("numbering several Out cells", () => {
  // [how the cells of universes 3 to 6 are selected, anchor universe]
  const selections = [
    ["drag from 3 to 6", (page) => drag(page, "out", 3, 6), 3],
    ["drag from 6 up to 3", (page) => drag(page, "out", 6, 3), 6],
    ["click 3, Shift+click 6", (page) => clickRange(page, "out", 3, 6), 3],
    ["click 6, Shift+click 3", (page) => clickRange(page, "out", 6, 3), 6],
  ];
  for (const [how, select, anchor] of selections) {
    test(`${how}, type 1 and Enter: 1, 2, 3, 4 in the sheet and the record`, async () => {
      const page = await deskPage();
      await select(page);
      assert.deepEqual(await selectedUniverses(page, "out"), UNIVERSES);
      await page.keyboard.press("1");
      const editor = sheetCell(page, anchor, "out").locator("input");
      assert.equal(await editor.inputValue(), "1", "the editor opens in the anchor cell with the typed digit");
      await page.keyboard.press("Enter");
      assert.deepEqual(await sheetTexts(page, "out", 1, 8), ["0", "1", "1", "2", "3", "4", "6", "7"]);
      const stored = await storedRoutes(page);
      assert.equal(stored.length, 99);
      assert.deepEqual(stored.slice(1, 7), [1, 1, 2, 3, 4, 6].map((out) => ({ protocol: "artnet", out })));
      assert.deepEqual(await selectedUniverses(page, "out"), UNIVERSES, "the selection survives the commit");
      await page.done();
    });
  }

  test("the numbered routes reach the node as Port-Addresses 1 to 4, and a reload keeps them", async () => {
    const page = await deskPage();
    await drag(page, "out", 3, 6);
    await page.keyboard.press("1");
    await page.keyboard.press("Enter");
    const from = node.events.length;
    await page.click("#start");
    // Page universe u carries level u * 10 on channel 1.
    await nodeReceives({ 1: 30, 2: 40, 3: 50, 4: 60 }, from);
    await page.click("#stop");

    await reloadDeskPage(page);
    assert.deepEqual(await sheetTexts(page, "out", 3, 6), ["1", "2", "3", "4"]);
    await page.done();
  });

  test("letters change nothing; Escape keeps the old number; an emptied field gives 0", async () => {
    const page = await deskPage();
    await drag(page, "out", 3, 6);
    await page.keyboard.press("a");
    await page.keyboard.type("bc");
    await page.keyboard.press("Enter");
    assert.deepEqual(await sheetTexts(page, "out", 3, 6), ["2", "3", "4", "5"]);
    assert.equal(await storedRoutes(page), null, "nothing saved");

    await sheetCell(page, 3, "out").click();
    await page.keyboard.press("7");
    await page.keyboard.press("Escape");
    assert.equal(await sheetCell(page, 3, "out").textContent(), "2");
    assert.equal(await sheetCell(page, 3, "out").locator("input").count(), 0, "the editor is gone");
    assert.equal(await storedRoutes(page), null, "nothing saved");

    // A double-click opens the editor with the whole number selected.
    await sheetCell(page, 4, "out").dblclick();
    const field = sheetCell(page, 4, "out").locator("input");
    assert.deepEqual(await field.evaluate((f) => [f.value, f.selectionStart, f.selectionEnd, document.activeElement === f]), ["3", 0, 1, true]);
    await page.keyboard.press("Delete");
    await page.keyboard.press("Enter");
    assert.equal(await sheetCell(page, 4, "out").textContent(), "0");
    assert.equal((await storedRoutes(page))[3].out, 0);
    await page.done();
  });

  test("Shift+click in the other column and Ctrl with a digit change nothing", async () => {
    const page = await deskPage();
    await sheetCell(page, 3, "out").click();
    await sheetCell(page, 6, "protocol").click({ modifiers: ["Shift"] });
    assert.deepEqual(await selectedUniverses(page, "out"), [3]);
    assert.deepEqual(await selectedUniverses(page, "protocol"), []);
    // Dragging on into the other column leaves the selection as it was.
    await drag(page, "out", 3, 5, [5, "protocol"]);
    assert.deepEqual(await selectedUniverses(page, "out"), [3, 4, 5]);
    assert.deepEqual(await selectedUniverses(page, "protocol"), []);

    await page.keyboard.press("Control+1");
    await page.keyboard.press("Alt+1");
    assert.equal(await page.locator("#routes input, #routes select").count(), 0, "no editor");
    await page.done();
  });

  test("a click outside the sheet gives the typed number to the edited cell alone", async () => {
    const page = await deskPage();
    await drag(page, "out", 3, 6);
    await page.keyboard.press("9");
    await page.click("#status");
    assert.deepEqual(await sheetTexts(page, "out", 3, 6), ["9", "3", "4", "5"]);
    assert.deepEqual(await selectedUniverses(page, "out"), []);
    await page.done();
  });

  test("a press on another cell while editing ends the edit for the edited cell and selects the pressed one", async () => {
    const page = await deskPage();
    await drag(page, "out", 3, 6);
    await page.keyboard.press("9");
    await sheetCell(page, 8, "out").click();
    assert.deepEqual(await sheetTexts(page, "out", 3, 8), ["9", "3", "4", "5", "6", "7"]);
    assert.equal(await page.locator("#routes input").count(), 0, "the editor is closed");
    assert.deepEqual(await selectedUniverses(page, "out"), [8]);
    await page.keyboard.press("4");
    await page.keyboard.press("Enter");
    assert.equal(await sheetCell(page, 8, "out").textContent(), "4");
    await page.done();
  });
});

describe("protocol", () => {
  test("protocol cells 1 to 10 switched to sACN: numbers kept, output moves to multicast", async () => {
    const page = await deskPage();
    await page.click("#start");
    await nodeReceives({ 2: 30, 5: 60 }, node.events.length);

    await drag(page, "protocol", 1, 10);
    assert.deepEqual(await selectedUniverses(page, "protocol"), [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
    await page.keyboard.press("Enter");
    const select = sheetCell(page, 1, "protocol").locator("select");
    assert.equal(await select.inputValue(), "artnet");
    const marks = Object.fromEntries(Object.entries(sacn).map(([u, listener]) => [u, listener.datagrams.length]));
    await select.selectOption("sacn");

    assert.deepEqual(await sheetTexts(page, "protocol", 1, 11), [...Array(10).fill("sACN"), "Art-Net"]);
    assert.deepEqual(await sheetTexts(page, "out", 1, 11), ["0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"]);
    const stored = await storedRoutes(page);
    assert.deepEqual(stored.slice(0, 11).map((r) => r.protocol), [...Array(10).fill("sacn"), "artnet"]);
    assert.deepEqual(stored.slice(0, 11).map((r) => r.out), [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);

    // Page universe u now leaves as sACN universe u - 1 to 239.255.0.(u - 1).
    for (const u of UNIVERSES) {
      const listener = sacn[u - 1];
      const deadline = Date.now() + 6000;
      for (;;) {
        const frame = listener.datagrams
          .slice(marks[u - 1])
          .find((d) => d.data.length === 638 && d.data.readUInt16BE(113) === u - 1);
        if (frame) {
          assert.equal(frame.data[126], u * 10, `channel 1 of page universe ${u}`);
          break;
        }
        assert.ok(Date.now() < deadline, `no E1.31 packet for sACN universe ${u - 1}`);
        await sleep(20);
      }
    }
    // Once sACN flows, no further ArtDmx leaves for these universes.
    const settled = node.events.length;
    await sleep(300);
    assert.deepEqual(node.dmx(settled), []);
    await page.click("#stop");
    await page.done();
  });

  test("the stored record gives the sheet its routes", async () => {
    const stored = [{ protocol: "sacn" }, { protocol: "artnet", out: "12" }, { protocol: "sacn", out: 7.5 }];
    const page = await openPage(chromium.browser, { storage: { "orvanteel.dmxRoutes": JSON.stringify(stored) } });
    await importExport(page, EXPORT, UNIVERSES.length);
    assert.deepEqual(await sheetTexts(page, "protocol", 1, 4), ["sACN", "Art-Net", "sACN", "Art-Net"]);
    assert.deepEqual(await sheetTexts(page, "out", 1, 4), ["1", "12", "3", "3"]);
    assert.deepEqual(await sheetTexts(page, "out", 99, 99), ["98"]);
    assert.deepEqual(
      await page.evaluate(() => [...document.querySelectorAll("#routes tr")].map((row) => row.cells[0].textContent)),
      Array.from({ length: 99 }, (_, i) => String(i + 1)),
    );
    await page.done();
  });
});

describe("redraw after a scan", () => {
  test("an open editor keeps its text and focus, and Enter still commits", async () => {
    const page = await deskPage();
    await sheetCell(page, 3, "out").click();
    await page.keyboard.press("1");
    await page.keyboard.type("2");
    // Mark the rows, then wait for a scan to redraw the sheet.
    await page.evaluate(() => {
      for (const row of document.querySelectorAll("#routes tr")) row.dataset.old = "1";
    });
    await page.waitForFunction(() => !document.querySelector("#routes tr:nth-child(1)").dataset.old, null, { timeout: 6000 });
    const field = sheetCell(page, 3, "out").locator("input");
    assert.deepEqual(await field.evaluate((f) => [f.value, document.activeElement === f]), ["12", true]);
    assert.deepEqual(await selectedUniverses(page, "out"), [3], "the selection follows the redraw");

    await page.keyboard.type("3");
    await page.keyboard.press("Enter");
    assert.equal(await sheetCell(page, 3, "out").textContent(), "123");
    assert.equal((await storedRoutes(page))[2].out, 123);
    await page.done();
  });
});
