// See bench/frames. Drives the real page as a user does (an export with one
// fixture per universe imported through the page, every route sACN, the
// frame rate typed into the settings, START) and counts the E1.31 packets of
// every universe on the wire, timed by the kernel as they arrive
// (bench/wire-tap.cpp): achieved rate (median over universes and the lowest
// one-second count), jitter (p99 of a universe's packet interval minus the
// set interval), the service's CPU per frame and Chromium's CPU per
// second (renderer, which holds the page and the engine worker, and all its
// processes), for each way to the service, quiet, beside two busy
// processes and beside six foreign pages reading a 30 MiB snapshot. Beside
// every run a bare timer thread in a small native program
// (bench/timer-floor.cpp, built by bench/frames) measures the jitter this
// machine allows at that moment: the floor. Last, two tabs: a second desk
// page takes the output over from the first, and the wire is checked for
// sequence jumps.
import { spawn } from "node:child_process";
import dgram from "node:dgram";
import fs from "node:fs";
import os from "node:os";
import { sacnMulticast } from "../assets/js/worker/sacn.js";
import { startDesk, stopDesk, PAGE_ORIGIN, PAGE_UNIVERSES, SACN_PORT, sleep } from "../tests/lib/desk.mjs";
import { inPage, launchBrowser, openDeskPage, waitForReady } from "../tests/lib/browser.mjs";
import { exportHtml, importExport, replaceEngine } from "../tests/browser/desk-page.mjs";

const list = (text, fallback) => (text ? text.split(",").map(Number) : fallback);
const COUNTS = list(process.env.BENCH_COUNTS, [1, 8, 32, PAGE_UNIVERSES]);
const RATES = list(process.env.BENCH_RATES, [40, 44]);
const PATHS = (process.env.BENCH_PATHS || "socket,frame").split(",");
const LOADS = (process.env.BENCH_LOADS || "quiet,busy,readers").split(",");
const WARMUP_MS = 1000;
const MEASURE_S = Math.max(1, Math.min(60, Number(process.env.BENCH_SECONDS) || 3));
const PATH_NAMES = { socket: "service clock", frame: "request per frame" };
const FLOOR_BIN = process.env.TIMER_FLOOR;

const TAP_BIN = process.env.WIRE_TAP;

// The JSON line a native helper prints once it is done, or null.
function nativeFigures(bin, args) {
  return new Promise((resolve) => {
    const child = spawn(bin, args.map(String), { stdio: ["ignore", "pipe", "ignore"] });
    let text = "";
    child.stdout.on("data", (chunk) => (text += chunk));
    child.on("close", () => {
      try {
        resolve(JSON.parse(text));
      } catch (error) {
        resolve(null);
      }
    });
  });
}

// One socket on the sACN port, joined to the groups of universes 1..99,
// that keeps each universe's sequence numbers for the two tabs' run. Rates
// and intervals are the wire tap's (bench/wire-tap.cpp), timed by the kernel.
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
  // 99 universes at 44 fps are over 4000 packets a second: room for a stall.
  socket.setRecvBufferSize(8 * 1024 * 1024);
  const state = { numbering: false, numbers: new Map() };
  // Every data packet's sequence number per universe, terminating ones too.
  socket.on("message", (data) => {
    if (!state.numbering || data.length !== 638) return;
    const universe = (data[113] << 8) | data[114];
    if (!state.numbers.has(universe)) state.numbers.set(universe, []);
    state.numbers.get(universe).push(data[111]);
  });
  for (let u = 1; u <= PAGE_UNIVERSES; u++) socket.addMembership(sacnMulticast(u), "127.0.0.1");
  return { socket, state };
}

// CPU time (ms) of a process from /proc (kept in 1/100 s); 0 once it is gone.
function cpuMs(pid) {
  try {
    const fields = fs.readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
    return ((Number(fields[11]) + Number(fields[12])) * 1000) / 100;
  } catch (error) {
    return 0;
  }
}

// The Chromium processes started by this benchmark: descendants of this
// process whose command line names a renderer or not.
function chromiumProcesses() {
  const parents = new Map();
  for (const name of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, "utf8");
      parents.set(Number(name), Number(stat.split(") ")[1].split(" ")[1]));
    } catch (error) {
      // gone
    }
  }
  const mine = (pid) => {
    for (let p = pid; p > 1; p = parents.get(p) || 0) if (p === process.pid) return true;
    return false;
  };
  const found = { renderer: [], all: [] };
  for (const pid of parents.keys()) {
    if (pid === process.pid || !mine(pid)) continue;
    let cmd = "";
    try {
      cmd = fs.readFileSync(`/proc/${pid}/cmdline`, "utf8");
    } catch (error) {
      continue;
    }
    if (!cmd.includes("chromium")) continue;
    found.all.push(pid);
    if (cmd.includes("--type=renderer")) found.renderer.push(pid);
  }
  return found;
}

const sumCpu = (pids) => pids.reduce((total, pid) => total + cpuMs(pid), 0);

// Two busy processes of normal priority, each spinning for `ms`.
function busyProcesses(ms) {
  return [0, 1].map(() =>
    spawn(process.execPath, ["-e", `const end = Date.now() + ${ms}; while (Date.now() < end) {}`], { stdio: "ignore" }),
  );
}

// Six loops of a page on another site reading the snapshot whole, in
// processes of their own, for `ms`. The stored snapshot gets a 30 MiB member
// that the desk page ignores (its fixtures stay the same); `restore` puts the
// page's own snapshot back.
async function snapshotReaders(ms) {
  const url = PAGE_ORIGIN + "/snapshot";
  const held = await (await fetch(url)).text();
  const padded = JSON.stringify({ ...JSON.parse(held), pad: "x".repeat(30 * 1024 * 1024) });
  const put = (body) => fetch(url, { method: "PUT", headers: { "Content-Type": "application/json" }, body });
  if (!(await put(padded)).ok) throw new Error("the padded snapshot was not stored");
  const loop = `
    const http = require("node:http");
    const end = Date.now() + ${ms};
    let left = 100000;
    const next = () => {
      if (Date.now() > end || --left < 0) return;
      http.get(${JSON.stringify(url)}, { headers: { Origin: "https://example.org" } }, (reply) => {
        reply.resume();
        reply.on("end", next);
      }).on("error", next);
    };
    next();`;
  const children = Array.from({ length: 6 }, () => spawn(process.execPath, ["-e", loop], { stdio: "ignore" }));
  // Unread replies of the padded one may hold it a moment after the readers
  // end; storing waits for them when too many are held.
  const restore = async () => {
    for (let tries = 0; tries < 50 && (await put(held)).status === 503; tries++) await sleep(100);
  };
  return { children, restore };
}

// A fresh engine on the page going the given way, then the rate typed into
// the settings and START pressed.
async function startRun(page, path, fps) {
  const url = new URL("/output", PAGE_ORIGIN);
  url.protocol = "ws:";
  await replaceEngine(page, { socketUrl: url.href, mode: path === "socket" ? "auto" : path });
  await page.click("[data-page=settings]");
  await page.click("[data-setting=network]");
  await page.fill("#net-fps", String(fps));
  await page.locator("#net-fps").blur();
  await page.click("[data-page=test]");
  // The socket opens in the background; give it the warm-up to do so.
  await page.click("#start");
}

async function run(page, listener, desk, { count, path, fps, load }) {
  const loadMs = WARMUP_MS + MEASURE_S * 1000 + 2000;
  const readers = load === "readers" ? await snapshotReaders(loadMs) : null;
  const beside = load === "busy" ? busyProcesses(loadMs) : readers ? readers.children : [];
  try {
    await startRun(page, path, fps);
    await sleep(WARMUP_MS);
    const chromium = chromiumProcesses();
    const before = { desk: cpuMs(desk.proc.pid), renderer: sumCpu(chromium.renderer), all: sumCpu(chromium.all) };
    const start = performance.now();
    const tap = nativeFigures(TAP_BIN, [count, fps, MEASURE_S]);
    const floor = nativeFigures(FLOOR_BIN, [fps, MEASURE_S]);
    const wire = await tap;
    const native = await floor;
    const seconds = (performance.now() - start) / 1000;
    const after = { desk: cpuMs(desk.proc.pid), renderer: sumCpu(chromium.renderer), all: sumCpu(chromium.all) };
    const stats = await inPage(page, (state) => state.engineHost.stats());
    await page.click("#stop");
    await sleep(200);
    const frames = wire ? wire.rate * seconds : 0;
    return {
      rate: wire ? wire.rate : NaN,
      lowest: wire ? wire.lowest : NaN,
      jitter: wire ? wire.jitterP99 : NaN,
      deskPerFrame: frames ? (after.desk - before.desk) / frames : NaN,
      deskPerSecond: (after.desk - before.desk) / seconds,
      renderer: (after.renderer - before.renderer) / seconds,
      chromium: (after.all - before.all) / seconds,
      path: stats.path,
      error: stats.lastError,
      floor: native,
    };
  } finally {
    for (const child of beside) child.kill("SIGKILL");
    if (readers) await readers.restore();
  }
}

// Sequence jumps on the wire: a packet whose number does not follow the one
// before it on its universe (1..255, then 1). A small step forward is a packet
// lost on the way (here: the listener's buffer on a loaded machine); a step
// back or a large one is two numberings interleaved, which receivers drop.
function sequenceJumps(numbers) {
  let lost = 0;
  let interleaved = 0;
  let packets = 0;
  for (const list of numbers.values()) {
    packets += list.length;
    for (let i = 1; i < list.length; i++) {
      const step = (list[i] - list[i - 1] + 255) % 255;
      if (step === 1) continue;
      if (step > 1 && step <= 20) lost += 1;
      else interleaved += 1;
    }
  }
  return { lost, interleaved, packets };
}

// The first tab runs every universe; a second tab opens (as starting the
// program again does), takes the output, imports the same export and starts.
// The wire is watched from before the second tab opens until it has sent
// for MEASURE_S seconds.
async function twoTabs(first, listener) {
  const count = PAGE_UNIVERSES;
  const fps = 40;
  await startRun(first, "socket", fps);
  await sleep(WARMUP_MS);
  listener.state.numbers = new Map();
  listener.state.numbering = true;
  // A tab of the same browser profile: the same storage, so the same CID.
  const second = await first.context().newPage();
  await second.goto(PAGE_ORIGIN + "/");
  await waitForReady(second);
  await importExport(second, exportHtml(Array.from({ length: count }, (_, i) => i + 1)), count);
  await second.click("#start");
  await sleep(MEASURE_S * 1000);
  listener.state.numbering = false;
  const firstStats = await inPage(first, (state) => state.engineHost.stats());
  const secondStats = await inPage(second, (state) => state.engineHost.stats());
  const { lost, interleaved, packets } = sequenceJumps(listener.state.numbers);
  console.log("");
  console.log(
    `two tabs, ${count} sACN universes at ${fps}: ${interleaved} sequence jumps (backward or over 20) in ${packets} packets on the wire; ${lost} gaps of packets lost on the way`,
  );
  console.log(`  first tab: ${firstStats.running ? "running" : "stopped"}, "${firstStats.lastError}"; second tab: ${secondStats.framesPerSecond} frames/s, path ${secondStats.path}`);
  await second.click("#stop");
  await second.close();
}

const desk = await startDesk();
const chromium = await launchBrowser();
const listener = await listen();
try {
  const routes = JSON.stringify(Array.from({ length: PAGE_UNIVERSES }, (_, i) => ({ protocol: "sacn", out: i + 1 })));
  const page = await openDeskPage(chromium.browser, PAGE_ORIGIN + "/", { storage: { "orvanteel.dmxRoutes": routes } });
  console.log(`E1.31 packets per second per universe on the wire, ${MEASURE_S} s per run after ${WARMUP_MS} ms warm-up`);
  console.log(`load average at start: ${os.loadavg()[0].toFixed(2)} on ${os.cpus().length} cores`);
  console.log("rate: median over universes (lowest one-second count); jitter: p99 of |interval - 1000/fps|, kernel arrival times;");
  console.log("service: desk CPU ms per frame; page: Chromium renderer (page and engine worker) CPU ms per second, all Chromium processes in brackets");
  console.log("floor: a bare native timer thread at the same rate during the same run: its jitter p99 (rate, lowest second)");
  console.log("");
  console.log("   N  fps  load     way to the service    rate          jitter p99   floor p99             service      page");
  for (const count of COUNTS) {
    const universes = Array.from({ length: count }, (_, i) => i + 1);
    await inPage(page, (state) => state.engineHost.stop());
    await importExport(page, exportHtml(universes), count);
    for (const fps of RATES) {
      for (const load of LOADS) {
        for (const path of PATHS) {
          const r = await run(page, listener, desk, { count, path, fps, load });
          const way = path === "socket" && r.path !== "socket" ? "WebSocket (none: HTTP)" : PATH_NAMES[path];
          const cells = [
            String(count).padStart(4),
            String(fps).padStart(4),
            load.padEnd(7),
            way.padEnd(21),
            `${r.rate.toFixed(1).padStart(5)} (${String(r.lowest).padStart(2)})`.padEnd(13),
            `${r.jitter.toFixed(1).padStart(6)} ms`.padEnd(12),
            (r.floor ? `${r.floor.jitterP99.toFixed(1).padStart(6)} ms (${r.floor.rate.toFixed(1)}, ${r.floor.lowest})` : "     —").padEnd(21),
            `${r.deskPerFrame.toFixed(2).padStart(5)} ms`.padEnd(12),
            `${r.renderer.toFixed(0).padStart(4)} (${r.chromium.toFixed(0)}) ms/s`,
          ];
          console.log(" " + cells.join(" ") + (r.error ? `  last error: ${r.error}` : ""));
        }
      }
    }
  }
  if (process.env.BENCH_TABS !== "0") await twoTabs(page, listener);
  console.log(`load average at end: ${os.loadavg()[0].toFixed(2)}`);
} finally {
  listener.socket.close();
  await chromium.close();
  await stopDesk(desk);
}
