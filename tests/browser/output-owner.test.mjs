// Two desk tabs in real Chromium against the real service: the newer tab
// takes the output, the older one stops at once and says so, offers to take
// it back, and the wire never sees two numberings; a frozen tab's output goes
// on from the service's clock; a tab that started on its own clock hands its
// numbering over.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { PAGE_ORIGIN, SACN_PORT, sleep, startDesk, stopDesk, udpListenWhenFree } from "../lib/desk.mjs";
import { inPage, launchBrowser, waitForReady } from "../lib/browser.mjs";
import { exportHtml, importExport, statusError } from "./desk-page.mjs";
import { openSocket } from "../lib/websocket.mjs";

const UNIVERSES = [1, 2, 3];
const routes = JSON.stringify(Array.from({ length: 99 }, (_, i) => ({ protocol: "sacn", out: i + 1 })));
const TAKEN = "Výstup teď řídí jiná karta.";

let desk;
let chromium;
let context;

before(async () => {
  desk = await startDesk();
  chromium = await launchBrowser();
  // One browser profile: both tabs share local storage, so the installation's CID.
  context = await chromium.browser.newContext();
  await context.addInitScript((value) => localStorage.setItem("orvanteel.dmxRoutes", value), routes);
});

after(async () => {
  if (chromium) await chromium.close();
  await stopDesk(desk);
});

async function openTab() {
  const page = await context.newPage();
  page.setDefaultTimeout(10000);
  page.errors = [];
  page.on("pageerror", (error) => page.errors.push(error.message));
  await page.goto(PAGE_ORIGIN + "/");
  await waitForReady(page);
  await importExport(page, exportHtml(UNIVERSES), UNIVERSES.length);
  return page;
}

const retakeButton = (page) => page.locator("#output-retake");
const pathShown = (page) =>
  page.evaluate(() => {
    const entries = Array.from(document.querySelectorAll("#status-rate > div"));
    const path = entries.find((entry) => entry.querySelector("dt").textContent === "Cesta");
    return path ? path.querySelector("dd").textContent : null;
  });

// Every data packet's number per universe, in arrival order.
async function listen() {
  const listener = await udpListenWhenFree(SACN_PORT, { group: UNIVERSES.map((u) => `239.255.0.${u}`) });
  const numbers = () => {
    const byUniverse = new Map();
    for (const { data, at } of listener.datagrams) {
      if (data.length !== 638) continue;
      const universe = data.readUInt16BE(113);
      if (!byUniverse.has(universe)) byUniverse.set(universe, []);
      byUniverse.get(universe).push({ sequence: data[111], terminated: (data[112] & 0x40) !== 0, at });
    }
    return byUniverse;
  };
  return { listener, numbers };
}

function jumps(byUniverse) {
  const found = [];
  for (const [universe, list] of byUniverse) {
    for (let i = 1; i < list.length; i++) {
      if (list[i].sequence !== (list[i - 1].sequence % 255) + 1) found.push(`${universe}: ${list[i - 1].sequence} → ${list[i].sequence}`);
    }
  }
  return found;
}

async function until(check, what, ms = 10000) {
  const deadline = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error(`not within ${ms} ms: ${what}`);
    await sleep(50);
  }
}

// Waits until `count` more data packets of universe 1 have arrived.
async function morePackets({ numbers }, count, what) {
  const from = (numbers().get(1) || []).length;
  await until(() => (numbers().get(1) || []).length >= from + count, what);
}

// After a STOP: every universe ends with its terminating packets, and then
// nothing more arrives (none can reach the next test's listener).
async function ended({ listener, numbers }) {
  const terminated = () => UNIVERSES.every((u) => (numbers().get(u) || []).slice(-3).every((p) => p.terminated));
  await until(terminated, "the terminating packets of every universe");
  await listener.quiet(500);
}

test("the newer tab takes the output; the older stops, says so, and can take it back", async () => {
  const wire = await listen();
  const { listener, numbers } = wire;
  const first = await openTab();
  try {
    await first.click("#start");
    await until(async () => (await pathShown(first)) === "WebSocket", "the first tab on the service's clock");
    await morePackets(wire, 10, "frames of the service's clock");

    const second = await openTab();
    try {
      await until(async () => (await statusError(first)) === TAKEN, "the first tab says another tab drives the output");
      assert.equal(await retakeButton(first).isVisible(), true);
      assert.equal(await inPage(first, (state) => state.engineHost.isRunning()), false, "stopped at once");
      assert.equal(await retakeButton(second).isVisible(), false);

      await second.click("#start");
      await until(async () => (await pathShown(second)) === "WebSocket", "the second tab on the service's clock");
      await morePackets(wire, 20, "frames for the second tab");
      // The first tab took back: the second one now says so.
      await retakeButton(first).click();
      await until(async () => (await statusError(second)) === TAKEN, "the second tab lost it");
      await until(async () => (await statusError(first)) !== TAKEN, "the first tab drives again");
      assert.equal(await inPage(first, (state) => state.engineHost.isRunning()), true, "running again, as it was");
      await morePackets(wire, 20, "frames for the first tab again");
      await first.click("#stop");
      await ended(wire);
      assert.deepEqual(second.errors, [], "no script errors");
    } finally {
      await second.close();
    }
    const seen = numbers();
    for (const universe of UNIVERSES) assert.ok((seen.get(universe) || []).length > 20, `universe ${universe} was sent`);
    assert.deepEqual(jumps(seen), [], "one numbering on the wire through both changes of owner");
    // No goodbye from a tab that lost the output: terminating packets only
    // where the output really stopped (the second tab was stopped when it took it).
    for (const universe of UNIVERSES) {
      const list = seen.get(universe);
      assert.ok(list.slice(-3).every((p) => p.terminated), `universe ${universe} ends with its goodbye`);
    }
    assert.deepEqual(first.errors, [], "no script errors");
  } finally {
    await first.close();
    await listener.close();
  }
});

test("a tab the browser freezes: its output goes on at the set rate from the service", async () => {
  const wire = await listen();
  const { listener, numbers } = wire;
  const page = await openTab();
  try {
    await page.click("#start");
    await until(async () => (await pathShown(page)) === "WebSocket", "on the service's clock");
    await morePackets(wire, 10, "frames of the service's clock");
    const cdp = await context.newCDPSession(page);
    await cdp.send("Page.setWebLifecycleState", { state: "frozen" });
    const from = performance.now();
    // Frozen for two seconds: the time the page is frozen is what is tested.
    await sleep(2000);
    await cdp.send("Page.setWebLifecycleState", { state: "active" });
    const during = numbers().get(1).filter((p) => p.at > from + 200 && p.at < from + 1800);
    // 1.6 s at 40 frames per second is 64 frames; a frozen page clock sends none.
    assert.ok(during.length > 40, `frames while frozen: ${during.length}`);
    assert.deepEqual(jumps(numbers()), []);
    await page.click("#stop");
    await ended(wire);
  } finally {
    await page.close();
    await listener.close();
  }
});

test("a tab that started before its socket was let in: the service goes on with the tab's numbering", async () => {
  const wire = await listen();
  const { listener, numbers } = wire;
  // Every place for an output socket is taken: the tab's upgrade gets the 503
  // and it sends by its own clock until a place is free.
  const holders = [];
  const fill = async () => {
    for (let i = 0; i < 9; i++) {
      const socket = await openSocket();
      if (socket.status === 503) return;
      holders.push(socket);
    }
  };
  // A place an earlier tab's socket still held may come free a moment later.
  await fill();
  await sleep(500);
  await fill();
  const page = await openTab();
  try {
    await page.click("#start");
    await until(async () => (numbers().get(1) || []).length > 20, "the tab's own frames on the wire");
    assert.equal(await pathShown(page), "HTTP (záloha)");
    for (const holder of holders.splice(0)) holder.close();
    await until(async () => (await pathShown(page)) === "WebSocket", "the service's clock, once a place is free", 25000);
    await morePackets(wire, 10, "frames of the service's clock");
    await page.click("#stop");
    await ended(wire);
    assert.deepEqual(jumps(numbers()), [], "no step back when the service takes over");
    assert.deepEqual(page.errors, [], "no script errors");
  } finally {
    for (const holder of holders) holder.close();
    await page.close();
    await listener.close();
  }
});
