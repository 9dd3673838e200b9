// The real page against the real service, which the test stops (SIGSTOP)
// while the page sends through it: within a second of the stop the page says
// "Místní program neodpověděl." and no longer "vysílá"; it sends nothing of
// its own meanwhile, and once the service goes on (SIGCONT) the output
// resumes by itself with one numbering on the wire.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { PAGE_ORIGIN, SACN_PORT, sleep, startDesk, stopDesk, udpListenWhenFree } from "../lib/desk.mjs";
import { eventually, launchBrowser, openDeskPage } from "../lib/browser.mjs";
import { exportHtml, importExport, panelLog, silenceShown, watchPanel } from "./desk-page.mjs";

const UNIVERSES = [1, 2, 3];
const ROUTES = JSON.stringify(Array.from({ length: 99 }, (_, i) => ({ protocol: "sacn", out: i + 1 })));
const NO_SERVICE = "Místní program neodpověděl.";
const RUNNING = "vysílá";

let desk;
let chromium;
let page;
let wire;

before(async () => {
  desk = await startDesk();
  chromium = await launchBrowser();
  wire = await udpListenWhenFree(SACN_PORT, { group: UNIVERSES.map((u) => `239.255.0.${u}`) });
  page = await openDeskPage(chromium.browser, PAGE_ORIGIN + "/", { storage: { "orvanteel.dmxRoutes": ROUTES } });
  await importExport(page, exportHtml(UNIVERSES), UNIVERSES.length);
});

after(async () => {
  // A failed test must not leave the service stopped.
  if (desk) process.kill(desk.proc.pid, "SIGCONT");
  await wire?.close();
  if (chromium) await chromium.close();
  await stopDesk(desk);
});

// E1.31 data packets of `universe` from the datagram at `since` on.
const dataOf = (universe, since = 0) =>
  wire.datagrams.slice(since).filter((d) => d.data.length === 638 && d.data.readUInt16BE(113) === universe);

const panelValue = (term) =>
  page.evaluate((t) => {
    for (const entry of document.querySelectorAll("#status > div, #status-rate > div")) {
      if (entry.querySelector("dt").textContent === t) return entry.querySelector("dd").textContent;
    }
    return null;
  }, term);

async function until(condition, ms, what) {
  const deadline = Date.now() + ms;
  while (!(await condition())) {
    if (Date.now() > deadline) throw new Error(`waited ${ms} ms for ${what}`);
    await sleep(20);
  }
}

for (const stopMs of [1500, 3000]) {
  test(`the service stopped for ${stopMs} ms while the page sends`, async (t) => {
    const started = wire.datagrams.length;
    await page.click("#start");
    await eventually(async () => assert.equal(await panelValue("Cesta"), "WebSocket"), 10000);
    await until(() => UNIVERSES.every((u) => dataOf(u, started).length >= 20), 10000, "output of every universe");
    await watchPanel(page);

    process.kill(desk.proc.pid, "SIGSTOP");
    const stoppedAt = Date.now();
    const before = wire.datagrams.length;
    // The stop lasts as long as the case says: that is what is tested.
    await sleep(stopMs);
    const continuedAt = Date.now();
    process.kill(desk.proc.pid, "SIGCONT");
    const during = wire.datagrams.length - before;

    await until(async () => (await panelValue("Chyba")) === "—" && (await panelValue("Stav")) === RUNNING, 5000, "the page sending again");
    const resumed = wire.datagrams.length;
    await until(() => UNIVERSES.every((u) => dataOf(u, resumed).length >= 10), 5000, "output after the stop");

    const shown = silenceShown(await panelLog(page), stoppedAt, continuedAt, NO_SERVICE);
    t.diagnostic(`"${NO_SERVICE}" ${shown.after} ms after the stop; ${during} datagrams while stopped`);
    assert.ok(shown.after < 1000, `the silence shown ${shown.after} ms after the stop`);
    assert.ok(!shown.states.includes(RUNNING), `states shown while the service was stopped: ${shown.states}`);
    assert.equal(await panelValue("Cesta"), "WebSocket", "the page kept its socket");

    await page.click("#stop");
    await until(() => UNIVERSES.every((u) => dataOf(u, started).slice(-3).every((d) => d.data[112] & 0x40)), 5000, "the terminating packets");
    await wire.quiet(500);
    // One numbering through the stop: every packet continues the one before.
    for (const u of UNIVERSES) {
      const numbers = dataOf(u, started).map((d) => d.data[111]);
      const steps = numbers.slice(1).filter((n, i) => n !== (numbers[i] % 255) + 1);
      assert.deepEqual(steps, [], `universe ${u}: sequence numbers continue`);
    }
  });
}
