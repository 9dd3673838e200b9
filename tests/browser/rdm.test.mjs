// The RDM page of the real page against the real service and fake nodes on a
// bridged LAN: the search lists every device behind two nodes beside the
// project's patch with its state, and Identifikovat, Nastavit and the
// personality select change the device while its row follows.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { eventually as eventuallyWithin, launchBrowser } from "../lib/browser.mjs";
import { request, startDesk, stopDesk } from "../lib/desk.mjs";
import { addRdmNodes, fakeDevice } from "../lib/fake-rdm-node.mjs";
import { createLan, deleteLan, ip } from "../process/discovery-lan.mjs";
import { importExport, openPage } from "./desk-page.mjs";

let lan;
let host;
let desk;
let chromium;
let keepAlive;

// Port-Address 0 is page universe 1, 1 is universe 2, 18 universe 19.
const NODES = [
  {
    address: "10.50.0.11",
    reply: { shortName: "Uzel A", numPorts: 2, swOut: [0, 1, 0, 0] },
    dropFirst: true,
    lines: {
      0: [fakeDevice("4a4c:00000001", { address: 1, label: "Levý" }), fakeDevice("4a4c:00000002", { address: 9 })],
      1: [fakeDevice("4a4c:00000003", { address: 1 }), fakeDevice("4a4c:00000005", { address: 5, ackTimerOnce: true })],
    },
  },
  {
    address: "10.50.0.12",
    reply: { shortName: "Uzel B", sub: 1, numPorts: 1, swOut: [2, 0, 0, 0] },
    lines: { 18: [fakeDevice("4a4c:00000004", { address: 100, personality: 2 })] },
  },
];

// The project: 1-1 takes 8 slots (as device 1 does), 1-9 takes 4 (device 2
// takes 8), 1-300 has no device.
function exportWithPatch() {
  const fixture = (id, unit, universe, address, footprint) => ({
    id,
    unit_number: unit,
    model: "Wash",
    mode_name: `${footprint}ch`,
    footprint,
    patch: { universe_number: universe, start_address: address, footprint },
    dmx_channels: [{ channel_number: 1, attribute: "Dimmer", name: "Dimmer" }],
  });
  const fixtures = [fixture(1, 1, 1, 1, 8), fixture(2, 2, 1, 9, 4), fixture(3, 3, 1, 300, 8)];
  const data = { project: { id: "rdm", name: "RDM", event_date: "" }, scene: { fixtures } };
  return `<!doctype html><title>x</title><script type="application/json" id="orvanteel-export">${JSON.stringify(data)}</script>`;
}

before(async () => {
  lan = createLan("br0", "10.50.0.1/24");
  ip("route", "add", "default", "via", "10.50.0.254", "dev", "br0");
  host = await addRdmNodes(lan, NODES);
  desk = await startDesk();
  keepAlive = setInterval(() => request("POST", "/heartbeat").catch(() => {}), 1000);
  chromium = await launchBrowser();
});

after(async () => {
  clearInterval(keepAlive);
  await chromium?.close();
  if (desk) await stopDesk(desk);
  await host?.stop();
  if (lan) deleteLan(lan);
});

// Each row: UID, universe, address, footprint, personality, model, label, state, reason.
const rows = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll("#rdm-devices tr")].map((row) => {
      const cells = [...row.cells];
      const select = cells[4].querySelector("select");
      const personality = select ? select.selectedOptions[0].textContent : cells[4].textContent;
      return [0, 1, 2, 3].map((i) => cells[i].textContent).concat([personality, cells[5].textContent, cells[6].textContent, cells[7].textContent, cells[9].textContent]);
    }),
  );

const row = (page, uid) => page.locator(`#rdm-devices tr[data-uid="${uid}"]`);
// An RDM answer takes a node's round trips, some of them repeated.
const eventually = (check) => eventuallyWithin(check, 15000);

test("search, states beside the patch, identify, address and personality from the page", async () => {
  const page = await openPage(chromium.browser);
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await importExport(page, exportWithPatch(), 3);
  await page.click("[data-page=rdm]");
  await page.locator("#page-rdm").waitFor({ state: "visible" });
  // The navigation keeps its order: Test, RDM, Monitor, Nastavení.
  assert.deepEqual(await page.locator("nav[aria-label=Stránky] button").allTextContents(), ["Test", "RDM", "Monitor", "Nastavení"]);

  await page.click("#rdm-search");
  await page.waitForFunction(() => !document.getElementById("rdm-search").disabled, null, { timeout: 30000 });
  assert.deepEqual(errors, []);
  assert.equal(await page.locator("#rdm-note").textContent(), "Nalezeno zařízení: 5 za 2 uzly.");
  assert.deepEqual(await rows(page), [
    ["4a4c:00000001", "1", "1", "8", "Základní", "Zkušební reflektor", "Levý", "sedí", ""],
    ["4a4c:00000002", "1", "9", "8", "Základní", "Zkušební reflektor", "", "jiný režim", ""],
    ["", "1", "300", "8", "8ch", "Wash", "#3", "nenalezeno", ""],
    ["4a4c:00000003", "2", "1", "8", "Základní", "Zkušební reflektor", "", "překryv", ""],
    ["4a4c:00000005", "2", "5", "8", "Základní", "Zkušební reflektor", "", "překryv", ""],
    ["4a4c:00000004", "19", "100", "16", "Rozšířený", "Zkušební reflektor", "", "není v projektu", ""],
  ]);

  // Identifikovat is a toggle.
  const identify = row(page, "4a4c:00000001").locator("button.identify");
  await identify.click();
  await host.waitFor((e) => e.event === "identify" && e.uid === "4a4c:00000001" && e.on === true);
  await eventually(async () => assert.equal(await identify.getAttribute("aria-pressed"), "true"));
  await identify.click();
  await host.waitFor((e) => e.event === "identify" && e.uid === "4a4c:00000001" && e.on === false);
  await eventually(async () => assert.equal(await identify.getAttribute("aria-pressed"), "false"));

  // Nastavit by keyboard: the address typed and Enter; the row is read again.
  const address = row(page, "4a4c:00000002").locator("input.address");
  await address.fill("300");
  await address.press("Enter");
  await host.waitFor((e) => e.event === "address" && e.uid === "4a4c:00000002" && e.address === 300);
  await eventually(async () => {
    const now = await rows(page);
    assert.deepEqual(now.find((r) => r[0] === "4a4c:00000002"), ["4a4c:00000002", "1", "300", "8", "Základní", "Zkušební reflektor", "", "sedí", ""]);
    // The fixture at 1-9 has no device now, the one at 1-300 has.
    assert.deepEqual(now.filter((r) => r[7] === "nenalezeno").map((r) => r[2]), ["9"]);
  });

  // The personality select: the footprint follows, so does the state.
  await row(page, "4a4c:00000001").locator("select").selectOption({ label: "Rozšířený" });
  await host.waitFor((e) => e.event === "personality" && e.uid === "4a4c:00000001" && e.personality === 2);
  await eventually(async () => {
    const first = (await rows(page)).find((r) => r[0] === "4a4c:00000001");
    assert.deepEqual(first.slice(2, 5).concat(first[7]), ["1", "16", "Rozšířený", "jiný režim"]);
  });

  // Refusals shown in the row, in Czech: one from the page, one from the device.
  const firstAddress = row(page, "4a4c:00000001").locator("input.address");
  await firstAddress.fill("0");
  await row(page, "4a4c:00000001").locator("button.set-address").click();
  await eventually(async () => assert.equal((await rows(page)).find((r) => r[0] === "4a4c:00000001")[8], "Adresa je 1 až 512."));
  await firstAddress.fill("510");
  await row(page, "4a4c:00000001").locator("button.set-address").click();
  await eventually(async () =>
    assert.equal(
      (await rows(page)).find((r) => r[0] === "4a4c:00000001")[8],
      "Adresa: zařízení odmítlo (hodnota je mimo rozsah)",
    ),
  );

  // Leaving the RDM page turns identify off.
  const from = host.events.length;
  await row(page, "4a4c:00000004").locator("button.identify").click();
  await host.waitFor((e) => e.event === "identify" && e.uid === "4a4c:00000004" && e.on === true, { from });
  await eventually(async () =>
    assert.equal(await row(page, "4a4c:00000004").locator("button.identify").getAttribute("aria-pressed"), "true"),
  );
  await page.click("[data-page=test]");
  await host.waitFor((e) => e.event === "identify" && e.uid === "4a4c:00000004" && e.on === false, { from });
  await page.close();
});
