// The real page, served by the real service, builds DMX frames and posts
// them; UDP listeners in this file's namespace check what leaves the service.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { ARTNET_PORT, PAGE_ORIGIN, SACN_PORT, sleep, startDesk, stopDesk, udpListenWhenFree } from "../lib/desk.mjs";
import { inPage, launchBrowser, openDeskPage, waitForReady } from "../lib/browser.mjs";

let desk;
let chromium;
let page;

before(async () => {
  desk = await startDesk();
  chromium = await launchBrowser();
  page = await openDeskPage(chromium.browser, PAGE_ORIGIN + "/");
});

after(async () => {
  if (chromium) await chromium.close();
  await stopDesk(desk);
});

// Puts the page's output into a known state: stopped, nothing active, no
// page message, no nodes.
async function resetOutput() {
  await inPage(page, (state) => {
    state.engineHost.stop();
    state.active.clear();
    state.notice = "";
    state.discovered = [];
    for (const buffer of state.buffers) buffer.clear();
  });
}

function panel() {
  return page.evaluate(() =>
    Array.from(document.getElementById("status").children, (entry) => ({
      term: entry.querySelector("dt").textContent,
      value: entry.querySelector("dd").textContent,
      bad: entry.querySelector("dd").classList.contains("bad"),
    })),
  );
}

const ascii = (text) => [...text].map((c) => c.charCodeAt(0));
const at = (data, from, to) => [...data.subarray(from, to)];

// Fields of an E1.31 data packet that the desk promises, by offset.
function checkE131(data, { universe, slots }) {
  assert.equal(data.length, 638);
  assert.deepEqual(at(data, 4, 16), [...ascii("ASC-E1.17"), 0, 0, 0], "ACN packet identifier");
  assert.deepEqual(at(data, 16, 18), [0x72, 0x6e], "root flags and length");
  assert.deepEqual(at(data, 44, 53), ascii("Orvanteel"), "source name");
  assert.equal(data[108], 100, "priority");
  assert.deepEqual(at(data, 113, 115), [universe >> 8, universe & 0xff], "universe");
  assert.deepEqual(at(data, 123, 126), [0x02, 0x01, 0x00], "value count and START code");
  for (const [channel, level] of Object.entries(slots)) assert.equal(data[125 + Number(channel)], level, `channel ${channel}`);
}

// Fields of an ArtDmx packet, by offset.
function checkArtDmx(data, { portAddress, slots }) {
  assert.equal(data.length, 530);
  assert.deepEqual(at(data, 0, 12), [...ascii("Art-Net"), 0, 0x00, 0x50, 0, 14], "ID, OpCode, version");
  assert.deepEqual(at(data, 14, 18), [portAddress & 0xff, portAddress >> 8, 2, 0], "Port-Address and length");
  for (const [channel, level] of Object.entries(slots)) assert.equal(data[17 + Number(channel)], level, `channel ${channel}`);
}

// Only ArtDmx counts: the page's own network scan may poll this port too.
const artDmx = (listener) =>
  listener.datagrams.filter((d) => d.data.length >= 10 && d.data.subarray(0, 8).equals(Buffer.from("Art-Net\0")) && d.data[9] === 0x50);

// Sequence numbers of consecutive frames of one universe.
function assertCounting(sequences) {
  for (let i = 1; i < sequences.length; i++) {
    assert.equal(sequences[i], sequences[i - 1] >= 255 ? 1 : sequences[i - 1] + 1, `sequence after ${sequences[i - 1]}`);
  }
}

test("sACN routes stream to their multicast groups and the panel names them", async () => {
  await resetOutput();
  const one = await udpListenWhenFree(SACN_PORT, { group: "239.255.0.1" });
  const three = await udpListenWhenFree(SACN_PORT, { group: "239.255.1.44" });
  try {
    await inPage(page, (state) => {
      state.routes[0] = { protocol: "sacn", out: 1 };
      state.routes[1] = { protocol: "sacn", out: 300 };
      state.buffers[0].setChannel(1, 255);
      state.buffers[0].setChannel(512, 7);
      state.buffers[1].setChannel(2, 128);
      // Jobs follow the set's order; the panel sorts.
      state.active.add(2);
      state.active.add(1);
      state.engineHost.start();
    });
    const ofUniverse = (listener, universe) =>
      listener.datagrams.filter((d) => d.data.length === 638 && d.data[113] === universe >> 8 && d.data[114] === (universe & 0xff));
    const readStats = () =>
      inPage(page, (state) => {
        const s = state.engineHost.stats();
        return { running: s.running, lastLabel: s.lastLabel, lastError: s.lastError };
      });
    // The service reports its labels with its status, a few times a second:
    // the panel may name the targets a moment after the first frames leave.
    const deadline = Date.now() + 10000;
    let stats = await readStats();
    while ((ofUniverse(one, 1).length < 10 || ofUniverse(three, 300).length < 10 || !stats.lastLabel) && Date.now() < deadline) {
      await sleep(50);
      stats = await readStats();
    }
    assert.deepEqual(stats, { running: true, lastLabel: "sACN universe 300, sACN universe 1", lastError: "" });
    assert.deepEqual(await panel(), [
      { term: "Stav", value: "vysílá", bad: false },
      { term: "Universe", value: "1, 2", bad: false },
      { term: "Cíl", value: "sACN universe 300, sACN universe 1", bad: false },
      { term: "Chyba", value: "—", bad: false },
    ]);
    await inPage(page, (state) => state.engineHost.stop());

    const first = ofUniverse(one, 1);
    const second = ofUniverse(three, 300);
    assert.ok(first.length >= 10 && second.length >= 10, `frames: ${first.length} and ${second.length}`);
    for (const d of first) checkE131(d.data, { universe: 1, slots: { 1: 255, 2: 0, 512: 7 } });
    for (const d of second) checkE131(d.data, { universe: 300, slots: { 1: 0, 2: 128 } });
    assert.equal(first[0].data[111], 1, "the first frame of a page universe is sequence 1");
    assertCounting(first.map((d) => d.data[111]));
    assertCounting(second.map((d) => d.data[111]));
  } finally {
    await one.close();
    await three.close();
  }
});

test("Art-Net goes by unicast to the nodes of the last scan", async () => {
  await resetOutput();
  const nodes = await udpListenWhenFree(ARTNET_PORT, { address: "127.0.0.1" });
  try {
    const labels = await inPage(page, async (state) => {
      state.routes[2] = { protocol: "artnet", out: 0x1234 };
      state.buffers[2].setChannel(3, 33);
      state.active.add(3);
      const seen = [];
      // The page's own scan may replace `discovered` between frames; each
      // frame's jobs are built the moment its pump starts.
      for (let i = 0; i < 3; i++) {
        state.discovered = [{ protocol: "Art-Net", ip: "127.0.0.1", live: [] }, { protocol: "sACN", ip: "127.0.0.2" }];
        await state.engineHost.burst(1);
        seen.push(state.engineHost.stats().lastLabel);
      }
      return seen;
    });
    assert.deepEqual(labels, Array(3).fill("Art-Net universe 4660 → 1"));
    const deadline = Date.now() + 5000;
    while (artDmx(nodes).length < 3 && Date.now() < deadline) await sleep(20);
    const frames = artDmx(nodes);
    for (const d of frames) checkArtDmx(d.data, { portAddress: 0x1234, slots: { 3: 33, 4: 0 } });
    assert.deepEqual(frames.map((d) => d.data[12]), [1, 2, 3]);
  } finally {
    await nodes.close();
  }
});

test("without a known node an Art-Net universe waits: error in the panel, nothing sent", async () => {
  await resetOutput();
  const nodes = await udpListenWhenFree(ARTNET_PORT, { address: "127.0.0.1" });
  try {
    const lastError = await inPage(page, async (state) => {
      state.routes[4] = { protocol: "artnet", out: 9 };
      state.active.add(5);
      await state.engineHost.burst(2);
      return state.engineHost.stats().lastError;
    });
    assert.equal(lastError, "Čekám na Art-Net uzel.");
    const rows = await panel();
    assert.deepEqual(rows.map((r) => r.term), ["Stav", "Universe", "Cíl", "Chyba"]);
    assert.deepEqual(rows[0], { term: "Stav", value: "zastaveno", bad: false });
    assert.deepEqual(rows[1], { term: "Universe", value: "5", bad: false });
    assert.deepEqual(rows[3], { term: "Chyba", value: "Čekám na Art-Net uzel.", bad: true });
    await sleep(300);
    assert.equal(artDmx(nodes).length, 0);
  } finally {
    await nodes.close();
  }
});

test("the output's ticks come from the worker clock, not the window's timers", async () => {
  const other = await chromium.browser.newPage();
  const group = await udpListenWhenFree(SACN_PORT, { group: "239.255.0.20" });
  try {
    // A hidden tab's window timers crawl; here they do not run at all.
    await other.addInitScript(() => {
      window.setInterval = () => 0;
    });
    await other.goto(PAGE_ORIGIN + "/");
    await waitForReady(other);
    assert.equal(await other.evaluate(async () => (await import("/js/page/clock.js")).deskClock.usesWorker()), true);
    await inPage(other, (state) => {
      state.routes[19] = { protocol: "sacn", out: 20 };
      state.active.add(20);
      state.engineHost.start();
    });
    await group.waitFor(20, 10000); // the first pump is direct, the rest are ticks
    await inPage(other, (state) => state.engineHost.stop());
  } finally {
    await other.close();
    await group.close();
  }
});
