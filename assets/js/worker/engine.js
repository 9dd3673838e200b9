// The output engine: the universe buffers it is given, the packet engines,
// the frame clock and the way to the service. It runs in a worker
// (engine-worker.js) so that a busy or hidden page cannot hold up a frame;
// the page only sends it changes (engine-host.js). Messages in:
//   {op: "init", cid, socketUrl, mode}      once, before anything else
//   {op: "update", levels, routes, active, targets, source}  each optional
//   {op: "fps", value} | {op: "start"}
//   {op: "stop", id} | {op: "burst", times, id}    answered {type: "done", id}
//   {op: "leave"}                            the page goes away: stop, unanswered
// and out: {type: "stats", stats} once made, at most every REPORT_MS and
// after a done.

import { createArtNetEngine } from "./artnet.js";
import { createDmxBuffer } from "../shared/buffer.js";
import { PAGE_UNIVERSES } from "../shared/constants.js";
import { buildJobs, discoveryJobs, goodbyeJob, terminationJobs } from "./jobs.js";
import { createFramePump } from "./frame-pump.js";
import { E131_DISCOVERY_INTERVAL_MS, cidBytes, createSacnEngine } from "./sacn.js";
import { createTransport } from "./transport.js";

const REPORT_MS = 100;

// Options: `report(message)`, `timers` ({after, cancel}), `now()`,
// `makeSocket(url)`; the defaults are the global ones.
export function createEngine(options = {}) {
  const report = options.report || (() => {});
  const timers = options.timers || { after: (fn, ms) => setTimeout(fn, ms), cancel: (id) => clearTimeout(id) };
  const now = options.now || (() => performance.now());
  const output = {
    buffers: Array.from({ length: PAGE_UNIVERSES }, () => createDmxBuffer()),
    artnetEngines: Array.from({ length: PAGE_UNIVERSES }, () => createArtNetEngine()),
    sacnEngines: [],
    routes: Array.from({ length: PAGE_UNIVERSES }, (_, i) => ({ protocol: "artnet", out: i })),
    active: [],
    targets: [],
  };
  let cid = cidBytes(undefined);
  let source = { ok: true, source: "" };
  let transport = null;
  let pump = null;
  // sACN outputs on the wire: output number -> page universe, as of the last frame.
  let onWire = new Map();
  let discoveryDue = 0; // when the next announcement is due while running
  let stopping = false; // the next pump only terminates what is on the wire
  let reportTimer = null;
  let lastReport = -Infinity;

  // The jobs of one frame: universe discovery when due, the data of the
  // active universes, then three terminating packets for every sACN output
  // that has left since the last frame.
  function frameJobs() {
    const data = stopping ? [] : buildJobs(output);
    const current = new Map();
    for (const job of data) if (job.universe !== undefined) current.set(job.out, job.universe);
    const jobs = [];
    const at = now();
    if (!stopping && pump.isRunning() && current.size && at >= discoveryDue) {
      jobs.push(...discoveryJobs(current.keys(), cid));
      discoveryDue = at + E131_DISCOVERY_INTERVAL_MS;
    }
    jobs.push(...data);
    for (const [out, universe] of onWire) {
      if (!current.has(out)) jobs.push(...terminationJobs(output, universe, out));
    }
    onWire = current;
    return jobs;
  }

  function fullStats() {
    const s = pump.stats();
    s.path = transport.path();
    // What is on the wire, [universe, out, next sequence], and what the page
    // needs to say goodbye itself: the first terminating packet of each.
    s.onWire = [...onWire].map(([out, universe]) => [universe, out, output.sacnEngines[universe - 1].next()]);
    s.goodbye = [...onWire].map(([out, universe]) => goodbyeJob(output, universe, out)).filter(Boolean);
    return s;
  }

  function sendReport() {
    if (reportTimer !== null) timers.cancel(reportTimer);
    reportTimer = null;
    lastReport = now();
    report({ type: "stats", stats: fullStats() });
  }

  // At most one report every REPORT_MS: the page redraws on each.
  function reportSoon() {
    if (reportTimer !== null) return;
    const wait = lastReport + REPORT_MS - now();
    if (wait <= 0) sendReport();
    else reportTimer = timers.after(sendReport, wait);
  }

  function init(msg) {
    cid = cidBytes(msg.cid);
    output.sacnEngines = Array.from({ length: PAGE_UNIVERSES }, () => createSacnEngine(cid));
    transport = createTransport({ socketUrl: msg.socketUrl, makeSocket: options.makeSocket, timers, mode: msg.mode });
    pump = createFramePump({
      sendAll: (jobs) => transport.sendFrame(jobs, () => source),
      onTick: reportSoon,
      timers,
      now,
    });
    pump.setJobs(frameJobs);
    sendReport();
  }

  function update(msg) {
    for (const [universe, slots] of msg.levels || []) {
      const buffer = output.buffers[universe - 1];
      if (buffer) buffer.slots.set(slots.subarray(0, 512));
    }
    if (msg.routes) output.routes = msg.routes;
    if (msg.active) output.active = msg.active;
    if (msg.targets) output.targets = msg.targets;
    if (msg.source) source = msg.source;
  }

  // Stops the clock; what is on the wire gets its terminating packets after
  // the pump in progress.
  async function stop() {
    pump.stop();
    discoveryDue = 0;
    if (!onWire.size) return;
    stopping = true;
    try {
      await pump.burst(1);
    } finally {
      stopping = false;
    }
  }

  async function done(id, work) {
    try {
      await work;
    } finally {
      sendReport();
      report({ type: "done", id });
    }
  }

  return {
    receive(msg) {
      if (!msg || typeof msg !== "object") return;
      if (msg.op === "init") return init(msg);
      if (!pump) return;
      if (msg.op === "update") update(msg);
      else if (msg.op === "fps") pump.setFps(msg.value);
      else if (msg.op === "start") {
        pump.start();
      } else if (msg.op === "stop") done(msg.id, stop());
      else if (msg.op === "burst") done(msg.id, pump.burst(msg.times));
      else if (msg.op === "leave") stop();
    },
  };
}
