// See bench/frames. Counts E1.31 packets per universe in one-second buckets
// and prints the achieved frames per second per universe.
import dgram from "node:dgram";
import os from "node:os";
import { sacnMulticast } from "../assets/js/sacn.js";
import { startDesk, stopDesk, PAGE_ORIGIN, PAGE_UNIVERSES, SACN_PORT, sleep } from "../tests/lib/desk.mjs";
import { inPage, launchBrowser, openDeskPage } from "../tests/lib/browser.mjs";

const COUNTS = [1, 8, 32, PAGE_UNIVERSES];
const FPS = 40;
const WARMUP_MS = 1000;
const MEASURE_S = Math.max(1, Math.min(60, Number(process.env.BENCH_SECONDS) || 5));

// One socket on the sACN port, joined to the groups of universes 1..99;
// each packet is counted under the universe its header names.
// The page's network scan holds the port during each discovery run; bind in
// a gap (bounded).
async function bindWhenFree(port) {
  const deadline = Date.now() + 10000;
  for (;;) {
    const socket = dgram.createSocket({ type: "udp4", reuseAddr: true });
    const error = await new Promise((resolve) => {
      socket.once("error", resolve);
      socket.bind(port, "0.0.0.0", () => {
        socket.off("error", resolve);
        resolve(null);
      });
    });
    if (!error) return socket;
    socket.close();
    if (error.code !== "EADDRINUSE" || Date.now() > deadline) throw error;
    await sleep(25);
  }
}

async function listen() {
  const socket = await bindWhenFree(SACN_PORT);
  const state = { counting: false, start: 0, buckets: new Map() };
  socket.on("message", (data) => {
    if (!state.counting || data.length !== 638) return;
    const universe = (data[113] << 8) | data[114];
    const second = Math.floor((performance.now() - state.start) / 1000);
    if (second < 0 || second >= MEASURE_S) return;
    const row = state.buckets.get(universe) || new Array(MEASURE_S).fill(0);
    row[second] += 1;
    state.buckets.set(universe, row);
  });
  for (let u = 1; u <= PAGE_UNIVERSES; u++) socket.addMembership(sacnMulticast(u), "127.0.0.1");
  return { socket, state };
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

// Starts the page's output for `count` universes with a fresh controller,
// with or without the per-frame poster.
function configure(page, count, batched) {
  return inPage(
    page,
    async (state, { count, batched, fps }) => {
      const { deskClock } = await import("/js/clock.js");
      const { PAGE_UNIVERSES } = await import("/js/constants.js");
      const { buildJobs } = await import("/js/jobs.js");
      const { networkSource } = await import("/js/network.js");
      const { createOutputController } = await import("/js/output.js");
      const { postPacket, sendAll } = await import("/js/post.js");
      const { renderStatus } = await import("/js/status-panel.js");
      state.controller.stop();
      state.active.clear();
      for (let u = 1; u <= PAGE_UNIVERSES; u++) state.routes[u - 1] = { protocol: "sacn", out: u };
      for (let u = 1; u <= count; u++) state.active.add(u);
      const options = { send: (job) => postPacket(job, networkSource), onTick: renderStatus, timers: deskClock };
      if (batched) options.sendAll = (jobs) => sendAll(jobs, networkSource);
      state.controller = createOutputController(options);
      state.controller.setJobs(() => buildJobs(state));
      state.controller.setFps(fps);
      state.controller.start();
    },
    { count, batched, fps: FPS },
  );
}

async function run(page, listener, count, batched) {
  await configure(page, count, batched);
  await sleep(WARMUP_MS);
  listener.state.buckets = new Map();
  listener.state.start = performance.now();
  listener.state.counting = true;
  await sleep(MEASURE_S * 1000 + 100);
  listener.state.counting = false;
  const lastError = await inPage(page, (state) => {
    state.controller.stop();
    return state.controller.stats().lastError;
  });
  await sleep(200);
  const perUniverse = [];
  const buckets = [];
  for (let u = 1; u <= count; u++) {
    const row = listener.state.buckets.get(u) || new Array(MEASURE_S).fill(0);
    perUniverse.push(row.reduce((a, b) => a + b, 0) / MEASURE_S);
    buckets.push(...row);
  }
  return { median: median(perUniverse), min: Math.min(...buckets), lastError };
}

const desk = await startDesk();
const chromium = await launchBrowser();
const listener = await listen();
try {
  const page = await openDeskPage(chromium.browser, PAGE_ORIGIN + "/");
  console.log(`frames per second per universe, set rate ${FPS}, ${MEASURE_S} s per run`);
  console.log("median over universes (lowest one-second count)");
  // Other work on the machine shows in these figures; say how busy it was.
  console.log(`load average at start: ${os.loadavg()[0].toFixed(2)} on ${os.cpus().length} cores`);
  console.log("");
  console.log("     N   one request per frame   one request per packet   ratio");
  for (const count of COUNTS) {
    const frame = await run(page, listener, count, true);
    const single = await run(page, listener, count, false);
    const cell = (r) => `${r.median.toFixed(1).padStart(5)} (${String(r.min).padStart(2)})`;
    const ratio = single.median > 0 ? (frame.median / single.median).toFixed(1) + "x" : "-";
    console.log(`  ${String(count).padStart(4)}   ${cell(frame).padEnd(22)}  ${cell(single).padEnd(23)}  ${ratio}`);
    for (const [name, r] of [
      ["per frame", frame],
      ["per packet", single],
    ]) {
      if (r.lastError) console.log(`        ${name}: last error ${r.lastError}`);
    }
  }
  console.log(`load average at end: ${os.loadavg()[0].toFixed(2)}`);
} finally {
  listener.socket.close();
  await chromium.close();
  await stopDesk(desk);
}
