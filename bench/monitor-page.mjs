// See bench/monitor-page.
import os from "node:os";
import { inPage, launchBrowser } from "../tests/lib/browser.mjs";
import { sleep, startDesk, stopDesk } from "../tests/lib/desk.mjs";
import { importExport, openPage } from "../tests/browser/desk-page.mjs";

const SECONDS = Math.max(2, Math.min(60, Number(process.env.BENCH_SECONDS) || 10));
const RATE = Math.max(1, Math.min(60, Number(process.env.BENCH_RATE) || 30));
// Distinct messages a phase cycles through, made before it starts.
const VARIANTS = 60;

const CHOSEN = { protocol: "artnet", number: 0 };
const UNSEEN = { protocol: "sacn", number: 7 };
const artnetSource = (id, name, ip) =>
  ({ id, protocol: "artnet", name, ip, portAddress: 0, physical: 0, rate: 30, sequence: 1, state: "vysílá", own: false });
const SOURCES = [
  artnetSource(1, "Konzole A", "10.0.0.5"),
  artnetSource(2, "Konzole B", "10.0.0.6"),
  { id: 3, protocol: "sacn", cid: "00".repeat(16), name: "Pult", ip: "10.0.0.7", universe: 7, priority: 100, rate: 30, state: "vysílá" },
];

function levelsMessage(universe, n, changing) {
  const levels = Buffer.alloc(512);
  const winners = new Array(512);
  for (let i = 0; i < 512; i++) {
    const from = (n * 8) % 512;
    const moving = { all: true, one: i === from, chase: i >= from && i < from + 64 }[changing];
    levels[i] = moving ? (n * 7 + i) & 0xff : 100;
    // Every winner flips between the two consoles in the heaviest load.
    winners[i] = changing === "all" ? 1 + ((n + i) % 2) : 1 + (i >= 256);
  }
  return JSON.stringify({ type: "levels", ...universe, levels: levels.toString("base64"), winners });
}

// The loads: a phase without messages, messages for a universe the page does
// not show (delivery and reading alone), one moving address (the cost of a
// frame at all), a chase of 64 moving addresses, and every level and every
// winner changing in every message.
const PHASES = [
  { name: "idle", messages: null },
  { name: "unseen universe, 512 changed", messages: (n) => levelsMessage(UNSEEN, n, "all") },
  { name: "chosen, 1 level changed", messages: (n) => levelsMessage(CHOSEN, n, "one") },
  { name: "chosen, 64 levels changed", messages: (n) => levelsMessage(CHOSEN, n, "chase") },
  { name: "chosen, 512 levels + winners", messages: (n) => levelsMessage(CHOSEN, n, "all") },
];

// A project whose 16 fixtures of 32 channels cover page universe 1, so that
// every cell carries an outline and a fixture name in its label.
function exportHtml() {
  const fixtures = Array.from({ length: 16 }, (_, i) => ({
    id: i + 1,
    unit_number: i + 1,
    model: "Led bar",
    mode_name: "32ch",
    footprint: 32,
    patch: { universe_number: 1, start_address: 1 + 32 * i, footprint: 32 },
    dmx_channels: [{ channel_number: 1, attribute: "Dimmer", name: "Dimmer" }],
  }));
  const data = { project: { id: "bench", name: "Bench", event_date: "" }, scene: { fixtures } };
  return `<!doctype html><title>x</title><script type="application/json" id="orvanteel-export">${JSON.stringify(data)}</script>`;
}

const quantile = (sorted, q) => (sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] : NaN);
const ms = (value) => (Number.isFinite(value) ? value.toFixed(3).padStart(7) : "      –");

async function metrics(cdp) {
  const { metrics: list } = await cdp.send("Performance.getMetrics");
  const value = (name) => list.find((m) => m.name === name)?.value ?? 0;
  return {
    task: value("TaskDuration"),
    script: value("ScriptDuration"),
    style: value("RecalcStyleDuration"),
    layout: value("LayoutDuration"),
  };
}

// Sends `make(n)` RATE times a second for SECONDS, each at its due time.
async function push(socket, make) {
  const texts = Array.from({ length: VARIANTS }, (_, n) => make(n));
  const start = performance.now();
  const count = SECONDS * RATE;
  for (let n = 0; n < count; n++) {
    const due = start + (n * 1000) / RATE;
    const wait = due - performance.now();
    if (wait > 0) await sleep(wait);
    socket.send(texts[n % VARIANTS]);
  }
  await sleep(Math.max(0, start + SECONDS * 1000 - performance.now()));
  return count;
}

async function main() {
  const desk = await startDesk();
  const chromium = await launchBrowser();
  try {
    const page = await openPage(chromium.browser, { viewport: { width: 1366, height: 768 } });
    await importExport(page, exportHtml(), 16);
    let socket = null;
    await page.routeWebSocket(/\/monitor$/, (ws) => {
      socket = ws;
      ws.onMessage(() => ws.send(JSON.stringify({ type: "watching", sacn: [7], refused: [] })));
    });
    await inPage(page, async () => {
      const { connectMonitor } = await import("/js/page/monitor.js");
      connectMonitor();
    });
    await page.click("[data-page=monitor]");
    while (!socket) await sleep(20);
    socket.send(JSON.stringify({ type: "sources", universes: [{ ...CHOSEN, sources: 2, rate: 60 }, { ...UNSEEN, sources: 1, rate: 30 }], sources: SOURCES, ignored: {} }));
    await page.locator("#monitor-universes tr").first().click();

    // The grid's paint timed from inside, frames and long tasks counted.
    await inPage(page, (state) => {
      const grid = state.monitor.grid;
      const paint = grid.paint;
      window.benchPaints = [];
      grid.paint = (...args) => {
        const started = performance.now();
        paint(...args);
        window.benchPaints.push(performance.now() - started);
      };
      window.benchFrames = 0;
      const frame = () => {
        window.benchFrames += 1;
        requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
      window.benchLongTasks = [];
      new PerformanceObserver((list) => window.benchLongTasks.push(...list.getEntries().map((e) => e.duration))).observe({ type: "longtask" });
    });
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Performance.enable", { timeDomain: "threadTicks" });

    console.log(`Monitor page, ${RATE} levels messages a second, ${SECONDS} s per phase; load average ${os.loadavg()[0].toFixed(2)} on ${os.cpus().length} cores`);
    console.log("paint: the grid's update, performance.now around it (median / p95 / max ms);");
    console.log("main thread: the renderer's main-thread task time per message from the DevTools counters, the idle phase's");
    console.log("  share taken off (script / style / layout within it); frames: animation frames a second; long: tasks over 50 ms");
    console.log("");
    console.log("phase                            msgs  painted/s   paint med    p95      max   main/msg  script   style  layout  frames/s  long");
    let idle = null;
    for (const phase of PHASES) {
      await inPage(page, () => {
        window.benchPaints.length = 0;
        window.benchLongTasks.length = 0;
        window.benchFrames = 0;
      });
      const before = await metrics(cdp);
      const started = performance.now();
      const sent = phase.messages ? await push(socket, phase.messages) : (await sleep(SECONDS * 1000), 0);
      const seconds = (performance.now() - started) / 1000;
      const after = await metrics(cdp);
      const seen = await inPage(page, () => ({ paints: [...window.benchPaints], frames: window.benchFrames, long: window.benchLongTasks.length }));
      const spent = Object.fromEntries(Object.keys(after).map((k) => [k, (after[k] - before[k]) / seconds])); // s per s
      if (!idle) idle = spent;
      const perMessage = (k) => (sent ? ((spent[k] - idle[k]) * seconds * 1000) / sent : NaN);
      const paints = seen.paints.sort((a, b) => a - b);
      console.log(
        [
          phase.name.padEnd(31),
          String(sent).padStart(5),
          (paints.length / seconds).toFixed(1).padStart(10),
          "",
          ms(quantile(paints, 0.5)),
          ms(quantile(paints, 0.95)),
          ms(paints.at(-1)),
          ms(perMessage("task")),
          ms(perMessage("script")),
          ms(perMessage("style")),
          ms(perMessage("layout")),
          (seen.frames / seconds).toFixed(1).padStart(9),
          String(seen.long).padStart(5),
        ].join(" "),
      );
    }
    console.log(`load average at end ${os.loadavg()[0].toFixed(2)}`);
    await page.done();
  } finally {
    await chromium.close();
    await stopDesk(desk);
  }
}

await main();
