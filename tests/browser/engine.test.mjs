// The output engine of the real page in its worker, against the real service,
// with the E1.31 it sends observed on the wire: output through a blocked main
// thread, STOP and a dropped universe ending with three terminating packets,
// universe discovery, a stalled request, a reload and a closed tab, the
// frame-rate field, and the output socket against a stand-in.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { PAGE_ORIGIN, SACN_DISCOVERY_GROUP, SACN_PORT, sleep, startDesk, stopDesk, udpListenWhenFree } from "../lib/desk.mjs";
import { eventually, inPage, launchBrowser, openDeskPage, waitForReady } from "../lib/browser.mjs";
import { openSocket } from "../lib/websocket.mjs";
import { exportHtml, importExport, panelLog, replaceEngine, silenceShown, watchPanel } from "./desk-page.mjs";
import { startOutputSocket } from "./fake-output-socket.mjs";

const UNIVERSES = [1, 2, 3];
const ROUTES = JSON.stringify(
  Array.from({ length: 99 }, (_, i) => (i < 3 ? { protocol: "sacn", out: i + 1 } : { protocol: "artnet", out: i })),
);
const NO_SERVICE = "Místní program neodpověděl.";
const RUNNING = "vysílá";

// The desk's log, to see whether it refused an output socket.
const stateHome = fs.mkdtempSync(path.join(os.tmpdir(), "desk-state-"));
const deskLog = () => {
  try {
    return fs.readFileSync(path.join(stateHome, "orvanteel", "desk.log"), "utf8");
  } catch {
    return "";
  }
};

let desk;
let chromium;
let page;
let wire;

async function deskPage(browser) {
  const opened = await openDeskPage(browser, PAGE_ORIGIN + "/", { storage: { "orvanteel.dmxRoutes": ROUTES } });
  await importExport(opened, exportHtml(UNIVERSES), UNIVERSES.length);
  return opened;
}

before(async () => {
  desk = await startDesk({ env: { XDG_STATE_HOME: stateHome } });
  chromium = await launchBrowser();
  wire = await udpListenWhenFree(SACN_PORT, { group: ["239.255.0.1", "239.255.0.2", "239.255.0.3", SACN_DISCOVERY_GROUP] });
  page = await deskPage(chromium.browser);
});

after(async () => {
  await wire?.close();
  if (chromium) await chromium.close();
  await stopDesk(desk);
  fs.rmSync(stateHome, { recursive: true, force: true });
});

// E1.31 data packets of `universe` that arrived after `since` (an index into
// the datagrams).
const dataOf = (universe, since = 0) =>
  wire.datagrams
    .slice(since)
    .filter((d) => d.data.length === 638 && d.data.readUInt16BE(113) === universe);
const terminating = (list) => list.filter((d) => d.data[112] & 0x40);
const announcements = (since = 0) =>
  wire.datagrams.slice(since).filter((d) => d.data.length !== 638 && d.data.length >= 120 && d.data.readUInt32BE(18) === 8);

async function until(condition, ms, what) {
  const deadline = Date.now() + ms;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(`waited ${ms} ms for ${what}`);
    await sleep(10);
  }
}

const panelValue = (term, of = page) =>
  of.evaluate((t) => {
    for (const entry of document.querySelectorAll("#status > div, #status-rate > div")) {
      if (entry.querySelector("dt").textContent === t) return entry.querySelector("dd").textContent;
    }
    return null;
  }, term);

async function startOutput() {
  const mark = wire.datagrams.length;
  await page.click("#start");
  await until(() => UNIVERSES.every((u) => dataOf(u, mark).length >= 5), 10000, "output of every universe");
}

async function stopOutput() {
  await page.click("#stop");
  await inPage(page, (state) => state.engineHost.stop());
}

test("the output goes on while the page's main thread is blocked for a second", async (t) => {
  await startOutput();
  // The page's claim on the socket may be answered a moment after the first frames.
  await eventually(async () => assert.equal(await panelValue("Cesta"), "WebSocket", "frames go over the service's output socket"), 10000);
  const from = performance.now();
  const blocked = await page.evaluate(() => {
    const start = performance.now();
    while (performance.now() - start < 1000) {
      // busy
    }
    return performance.now() - start;
  });
  const to = performance.now();
  await sleep(100);
  // Inside the block, with a margin at both ends for the round trip.
  const inside = dataOf(1).filter((d) => d.at > from + 150 && d.at < to - 150);
  const gaps = inside.slice(1).map((d, i) => d.at - inside[i].at);
  t.diagnostic(`main thread blocked ${blocked.toFixed(0)} ms: ${inside.length} packets of universe 1 in the middle ${(to - from - 300).toFixed(0)} ms, longest gap ${Math.max(...gaps).toFixed(1)} ms`);
  assert.ok(inside.length >= 10, `packets while blocked: ${inside.length}`);
  assert.ok(Math.max(...gaps) < 500, "no stall of the output");
  await stopOutput();
});

test("STOP: three terminating packets per universe, after the last data, numbered on, with its levels and CID", async (t) => {
  await startOutput();
  const mark = wire.datagrams.length;
  // When the page takes the click, on the same wall clock as the arrivals.
  await page.evaluate(() => {
    document.getElementById("stop").addEventListener("click", () => (window.stopTakenAt = performance.timeOrigin + performance.now()), {
      capture: true,
      once: true,
    });
  });
  const clicked = performance.now();
  await page.click("#stop");
  await until(() => UNIVERSES.every((u) => terminating(dataOf(u, mark)).length >= 3), 5000, "terminating packets");
  await sleep(500); // anything more would show now
  const delays = [];
  for (const u of UNIVERSES) {
    const after = dataOf(u, mark);
    const ends = terminating(after);
    assert.equal(ends.length, 3, `universe ${u}: exactly three`);
    const firstEnd = after.indexOf(ends[0]);
    assert.deepEqual(after.slice(firstEnd), ends, `universe ${u}: no data after the first terminating packet`);
    const lastData = dataOf(u).filter((d) => !(d.data[112] & 0x40)).at(-1).data;
    const next = (s, n) => ((s - 1 + n) % 255) + 1;
    assert.deepEqual(ends.map((d) => d.data[111]), [1, 2, 3].map((n) => next(lastData[111], n)), `universe ${u}: sequence numbers`);
    for (const end of ends) {
      assert.equal(end.data[112], 0x40, "only the Stream_Terminated bit");
      assert.deepEqual(end.data.subarray(22, 38), lastData.subarray(22, 38), "the same CID");
      assert.deepEqual(end.data.subarray(126), lastData.subarray(126), "the last levels");
      assert.equal(end.data[126], u * 10);
    }
    delays.push(Math.max(...ends.map((d) => d.at)));
  }
  const taken = (await page.evaluate(() => window.stopTakenAt)) - performance.timeOrigin;
  const fromPage = delays.map((d) => d - taken);
  t.diagnostic(
    `last terminating packet after the page took the STOP click: ${fromPage.map((d) => d.toFixed(1)).join(", ")} ms ` +
      `(after the test's click call, with its round trip: ${(Math.max(...delays) - clicked).toFixed(1)} ms)`,
  );
  // The goal is 100 ms; a busy shared machine gets room.
  assert.ok(Math.max(...fromPage) < 1000, `terminating packets ${Math.max(...fromPage)} ms after the click`);
});

test("a universe dropped from the output is terminated while the others go on", async () => {
  await startOutput();
  const mark = wire.datagrams.length;
  await inPage(page, (state) => {
    state.routes[1] = { protocol: "artnet", out: 1 };
  });
  await until(() => terminating(dataOf(2, mark)).length >= 3, 5000, "terminating packets of universe 2");
  const after = wire.datagrams.length;
  await until(() => dataOf(1, after).length >= 5 && dataOf(3, after).length >= 5, 5000, "universes 1 and 3 going on");
  assert.equal(terminating(dataOf(2, mark)).length, 3);
  assert.equal(dataOf(2, after).length, 0, "universe 2 is no longer sent");
  assert.equal(terminating(dataOf(1, mark).concat(dataOf(3, mark))).length, 0);
  await stopOutput();
  await inPage(page, (state) => {
    state.routes[1] = { protocol: "sacn", out: 2 };
  });
});

test("while the output runs the desk announces its universes every 10 s, as the same source", async (t) => {
  const mark = wire.datagrams.length;
  await startOutput();
  await until(() => announcements(mark).length >= 2, 25000, "two announcements");
  const [first, second] = announcements(mark);
  const data = dataOf(1, mark)[0].data;
  for (const { data: packet } of [first, second]) {
    assert.equal(packet.length, 126);
    assert.deepEqual([...packet.subarray(118, 126)], [0, 0, 0, 1, 0, 2, 0, 3], "page 0 of 0: universes 1, 2, 3");
    assert.deepEqual(packet.subarray(22, 38), data.subarray(22, 38), "the data's CID");
    assert.deepEqual(packet.subarray(44, 108), data.subarray(44, 108), "the data's source name");
  }
  const gap = second.at - first.at;
  t.diagnostic(`announcements ${gap.toFixed(0)} ms apart`);
  assert.ok(gap > 9000 && gap < 13000, `gap ${gap}`);
  await stopOutput();
});

test("a stalled request: the service's silence shown within a second and not as sending, then the output resumes by itself", async (t) => {
  // Frames by /send-frame only, so that holding that request stalls the output.
  await replaceEngine(page, { mode: "frame" });
  await startOutput();
  let stall = false;
  const held = [];
  await page.context().route("**/send-frame", async (route) => {
    if (!stall) return route.continue();
    held.push(route);
  });
  try {
    await watchPanel(page);
    stall = true;
    const stalled = Date.now();
    await eventually(async () => assert.equal(await panelValue("Chyba"), NO_SERVICE), 5000);
    // Held a while longer: the page keeps saying so.
    await eventually(async () => assert.ok(held.length >= 3, `requests held: ${held.length}`), 5000);
    const freed = Date.now();
    stall = false;
    const resumed = wire.datagrams.length;
    // The service answers again, the requests held included.
    for (const route of held.splice(0)) route.continue().catch(() => {});
    await until(() => dataOf(1, resumed).length >= 5, 5000, "output after the stall");
    await eventually(async () => assert.deepEqual([await panelValue("Chyba"), await panelValue("Stav")], ["—", RUNNING]), 3000);
    const shown = silenceShown(await panelLog(page), stalled, freed, NO_SERVICE);
    t.diagnostic(`the silence shown ${shown.after} ms after the service stalled`);
    assert.ok(shown.after < 1000, `shown after ${shown.after} ms`);
    assert.ok(!shown.states.includes(RUNNING), `states shown meanwhile: ${shown.states}`);
  } finally {
    stall = false;
    await page.context().unroute("**/send-frame");
    for (const route of held) await route.abort().catch(() => {});
  }
  await stopOutput();
});

// The wire after a page let go of its output, from `mark` on: each universe's
// data stops, three terminating packets follow, numbered on, and nothing after.
function assertLetGo(mark, what) {
  for (const u of UNIVERSES) {
    const after = dataOf(u, mark);
    const ends = terminating(after);
    assert.equal(ends.length, 3, `${what}, universe ${u}: three terminating packets`);
    assert.deepEqual(after.slice(-3), ends, `${what}, universe ${u}: they come last`);
    const numbers = after.map((d) => d.data[111]);
    for (let i = 1; i < numbers.length; i++) {
      assert.equal(numbers[i], (numbers[i - 1] % 255) + 1, `${what}, universe ${u}: one numbering`);
    }
  }
}

test("reloading and then closing a tab while it sends: data stops, three terminating packets per universe and nothing after; the reload gets its socket at once", async (t) => {
  const other = await deskPage(chromium.browser);
  const holders = [];
  try {
    const sending = async (what) => {
      const mark = wire.datagrams.length;
      await other.click("#start");
      await until(() => UNIVERSES.every((u) => dataOf(u, mark).length >= 5), 10000, `output of the ${what}`);
      await eventually(async () => assert.equal(await panelValue("Cesta", other), "WebSocket"), 10000);
    };
    await sending("tab");
    // Every other place for an output socket is held: the reloaded page gets
    // its socket at the first try only if the old one's place is free at once.
    for (let i = 0; i < 8; i++) {
      const socket = await openSocket();
      if (socket.status === 503) break;
      holders.push(socket);
    }
    const refusals = () => deskLog().split("\n").filter((line) => line.includes("answered 503")).length;
    const refusedBefore = refusals();
    assert.ok(refusedBefore > 0, "every place is held");

    let mark = wire.datagrams.length;
    const reloaded = performance.now();
    await other.reload();
    await waitForReady(other);
    await until(() => UNIVERSES.every((u) => terminating(dataOf(u, mark)).length >= 3), 5000, "terminating packets after the reload");
    await wire.quiet(500);
    t.diagnostic(`reload: the last terminating packet ${(Math.max(...terminating(wire.datagrams.slice(mark)).map((d) => d.at)) - reloaded).toFixed(0)} ms after it`);
    assertLetGo(mark, "reload");
    await importExport(other, exportHtml(UNIVERSES), UNIVERSES.length);
    await sending("reloaded tab");
    assert.equal(refusals(), refusedBefore, "the reloaded page's socket was not refused");

    mark = wire.datagrams.length;
    await other.close();
    await until(() => UNIVERSES.every((u) => terminating(dataOf(u, mark)).length >= 3), 5000, "terminating packets after the close");
    await wire.quiet(500);
    assertLetGo(mark, "close");
  } finally {
    for (const holder of holders) holder.close();
    if (!other.isClosed()) await other.close();
  }
});

test("the frame-rate field: whole numbers 1 to 44, used at once, kept with the settings", async () => {
  await page.click("[data-page=settings]");
  await page.click("[data-setting=network]");
  const field = page.locator("#net-fps");
  assert.equal(await field.inputValue(), "40");
  await field.fill("12");
  await field.press("Enter");
  await field.blur();
  const stored = () => page.evaluate(() => JSON.parse(localStorage.getItem("orvanteel.dmxDesk")).fps);
  assert.equal(await stored(), 12);
  for (const bad of ["45", "0", "2.5", ""]) {
    await field.fill(bad);
    await field.blur();
    assert.equal(await field.inputValue(), "12", `${bad} is refused`);
  }
  assert.equal(await stored(), 12);
  await page.click("[data-page=test]");
  await startOutput();
  const mark = wire.datagrams.length;
  await sleep(2000);
  const count = dataOf(1, mark).length;
  assert.ok(count >= 12 && count <= 36, `12 fps: ${count} packets in 2 s`);
  await stopOutput();
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.ready === "true");
  assert.equal(await page.locator("#net-fps").inputValue(), "12");
  assert.equal(await inPage(page, (state) => state.engineHost.stats().fps), 12);
  await page.evaluate(() => {
    const f = document.getElementById("net-fps");
    f.value = "40";
    f.dispatchEvent(new Event("change"));
  });
});

// Last: the page's engine is replaced by one that streams to a stand-in of the
// output socket, which can fail, drop and stall at will.
test("over the output socket: level messages, the service's counters in the panel; a silent socket is only late, a dropped one falls back to /send-frame, and it reconnects", async (t) => {
  let mode = "answer";
  const held = []; // the answers of a silent service, given once it answers again
  const answer = (reply) => {
    const failing = mode === "fail";
    reply(
      JSON.stringify({
        owner: true,
        running: true,
        fps: 40,
        framesPerSecond: 40,
        packetsPerSecond: failing ? 0 : 120,
        failedPerSecond: failing ? 120 : 0,
        lastError: failing ? "Socket paket neodeslal." : "",
        lastLabel: "sACN universe 1, sACN universe 2, sACN universe 3",
      }),
    );
  };
  const fake = await startOutputSocket({
    answer: (message, reply) => {
      if (message.version !== 2) return;
      if (mode === "silent") held.push(() => answer(reply));
      else answer(reply);
    },
  });
  try {
    // The page was reloaded before: the project again.
    await importExport(page, exportHtml(UNIVERSES), UNIVERSES.length);
    await replaceEngine(page, { socketUrl: `ws://127.0.0.1:${fake.port}/output` });
    await until(() => fake.upgrades >= 1, 5000, "the socket to be opened");
    await page.click("#start");
    const panelIs = async (term, value, ms) => {
      const deadline = Date.now() + ms;
      while (Date.now() < deadline && (await panelValue(term)) !== value) await sleep(20);
      assert.equal(await panelValue(term), value);
    };
    await panelIs("Cesta", "WebSocket", 5000);
    await panelIs("Snímků/s", "40", 3000);
    const onWire = wire.datagrams.length;
    await sleep(300);
    assert.equal(UNIVERSES.map((u) => dataOf(u, onWire).length).join(), "0,0,0", "the page sends no packets itself");

    // The claim with the installation's CID first, then the whole state (the
    // socket opened before START: stopped), then the start.
    const kinds = fake.messages.map((m) => m.kind);
    assert.deepEqual(kinds.slice(0, 3), ["claim", "update", "stop"]);
    assert.ok(kinds.indexOf("start") > 2);
    const cid = await inPage(page, (state) => state.cid.replace(/-/g, ""));
    assert.equal(fake.messages[0].body.toString("hex"), cid);
    assert.ok(fake.messages.every((m) => m.version === 2), "no packet frames");
    assert.ok(kinds.includes("status"), "the counters are asked for");

    // The service's failures show as they are.
    mode = "fail";
    await panelIs("Chyba", "Socket paket neodeslal.", 3000);
    assert.equal(await panelValue("Chybných/s"), "120");
    mode = "answer";
    await panelIs("Chyba", "—", 3000);

    // The service goes away: the page's own clock sends by /send-frame at once.
    fake.accepting = false;
    const dropped = performance.now();
    const beforeDrop = wire.datagrams.length;
    fake.dropAll();
    await panelIs("Cesta", "HTTP (záloha)", 3000);
    await until(() => dataOf(1, beforeDrop).length >= 5, 5000, "output by /send-frame after the drop");
    const fallback = dataOf(1, beforeDrop)[0].at - dropped;
    const upgrades = fake.upgrades;
    await until(() => fake.upgrades > upgrades, 5000, "a reconnect attempt");
    fake.accepting = true;
    const claims = fake.messages.filter((m) => m.kind === "claim").length;
    await panelIs("Cesta", "WebSocket", 15000);
    assert.equal(fake.messages.filter((m) => m.kind === "claim").length, claims + 1, "claimed again");
    const handedOver = wire.datagrams.length;
    await sleep(300);
    assert.equal(dataOf(1, handedOver).length, 0, "the service's clock again, not the page's");

    // A service that stops answering: within a second the page says so, and
    // not that it sends; it keeps the socket and sends nothing itself. Once
    // the answers come again, the service's clock simply went on.
    await panelIs("Stav", RUNNING, 3000);
    await watchPanel(page);
    const upgradesBefore = fake.upgrades;
    const quietFrom = wire.datagrams.length;
    mode = "silent";
    const silentFrom = Date.now();
    await panelIs("Chyba", NO_SERVICE, 3000);
    // Silent for a while longer: the page waits, it does not fall back.
    await until(() => Date.now() - silentFrom > 2000, 3000, "two seconds of silence");
    mode = "answer";
    const answeredAt = Date.now();
    for (const late of held.splice(0)) late();
    await panelIs("Chyba", "—", 3000);
    await panelIs("Stav", RUNNING, 3000);
    assert.equal(await panelValue("Cesta"), "WebSocket");
    assert.equal(fake.upgrades, upgradesBefore, "the same socket throughout");
    assert.equal(dataOf(1, quietFrom).length, 0, "no packet of the page's own");
    const shown = silenceShown(await panelLog(page), silentFrom, answeredAt, NO_SERVICE);
    t.diagnostic(`first packet by /send-frame ${fallback.toFixed(0)} ms after the drop; the silence shown ${shown.after} ms after it began`);
    assert.ok(shown.after < 1000, `the silence shown after ${shown.after} ms`);
    assert.ok(!shown.states.includes(RUNNING), `states shown meanwhile: ${shown.states}`);
    await page.click("#stop");
  } finally {
    await fake.close();
  }
});

// Last of all: it ends the service.
test("quitting with output running: three terminating packets per universe before the service ends", async () => {
  const other = await deskPage(chromium.browser);
  const mark = wire.datagrams.length;
  await other.click("#start");
  await until(() => UNIVERSES.every((u) => dataOf(u, mark).length >= 5), 10000, "output of the quitting page");
  other.once("dialog", (dialog) => dialog.accept());
  const stopAt = wire.datagrams.length;
  await other.click("#quit");
  assert.equal(await Promise.race([desk.exited, sleep(10000).then(() => "still running")]), 0);
  for (const u of UNIVERSES) {
    const after = dataOf(u, stopAt);
    assert.equal(terminating(after).length, 3, `universe ${u}: three terminating packets`);
    assert.deepEqual(after.slice(-3), terminating(after), `universe ${u}: they come last`);
  }
});
