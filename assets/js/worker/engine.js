// The output engine: the universe buffers it is given and the way to the
// service. While this page owns the service's output (the output socket,
// mode "auto"), the service keeps the frame clock and builds the packets:
// the engine hands it the levels and settings as level messages. While the
// socket is closed, the engine's own frame pump builds the packets and posts
// them to /send-frame; when another page has taken the output, it sends
// nothing until the page takes it back. It runs in a worker
// (engine-worker.js) so that a busy or hidden page cannot hold up a frame;
// the page only sends it changes (engine-host.js). Messages in:
//   {op: "init", cid, socketUrl, mode}      once, before anything else
//   {op: "update", levels, routes, active, targets, source}  each optional
//   {op: "fps", value} | {op: "start"}
//   {op: "stop", id} | {op: "burst", times, id}    answered {type: "done", id}
//   {op: "leave"}                            the page goes away: stop, unanswered
//   {op: "retake", running}                  claims the output back
// and out: {type: "stats", stats} once made, at most every REPORT_MS and
// after a done; `stats.taken` while another page owns the output.

import { createArtNetEngine } from "./artnet.js";
import { createDmxBuffer } from "../shared/buffer.js";
import { PAGE_UNIVERSES } from "../shared/constants.js";
import { buildJobs, discoveryJobs, goodbyeJob, terminationJobs } from "./jobs.js";
import { createFramePump } from "./frame-pump.js";
import { E131_DISCOVERY_INTERVAL_MS, cidBytes, createSacnEngine } from "./sacn.js";
import { createTransport, PATH_SOCKET } from "./transport.js";
import { createOutputLink, LINK_OWNER, LINK_TAKEN } from "./output-link.js";
import { burstMessage, startMessage, statusMessage, stopMessage, updateMessage } from "./level-messages.js";
import { ipv4Parts } from "../shared/ipv4.js";
import { OUTPUT_DEFAULT_FPS } from "../shared/frame-rate.js";

const REPORT_MS = 100;
// How often the service's counters are asked for while it sends for this page.
const STATUS_MS = 250;
export const PATH_TAKEN = "taken";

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
  // Page universes this page's own clock numbered packets of since it last
  // handed the output over: the service goes on with their numbering.
  const numbered = new Set();
  let discoveryDue = 0; // when the next announcement is due while running
  let stopping = false; // the next pump only terminates what is on the wire
  let reportTimer = null;
  let lastReport = -Infinity;
  let link = null; // the output socket (mode "auto")
  let wanted = false; // the page wants output running
  let fps = OUTPUT_DEFAULT_FPS;
  let serviceStats = null; // the service's last counters while it sends for this page
  let statusTimer = null;

  const owned = () => link !== null && link.state() === LINK_OWNER;
  const taken = () => link !== null && link.state() === LINK_TAKEN;

  // The jobs of one frame: universe discovery when due, the data of the
  // active universes, then three terminating packets for every sACN output
  // that has left since the last frame.
  function frameJobs() {
    const data = stopping ? [] : buildJobs(output);
    const current = new Map();
    for (const job of data) if (job.out !== undefined) current.set(job.out, job.universe);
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
    for (const job of jobs) if (job.universe !== undefined) numbered.add(job.universe);
    return jobs;
  }

  function fullStats() {
    if (taken()) {
      return { ...pump.stats(), running: false, taken: true, path: PATH_TAKEN, framesPerSecond: 0, packetsPerSecond: 0, failedPerSecond: 0, onWire: [], goodbye: [] };
    }
    if (owned() && serviceStats) {
      // The service carries the universes on: the page has nothing to say goodbye to.
      return { ...serviceStats, path: PATH_SOCKET, onWire: [], goodbye: [] };
    }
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

  // Everything the service needs to send what this page would: all levels,
  // routes, active set, targets, source and rate.
  function wholeState() {
    return {
      levels: output.buffers.map((buffer, i) => [i + 1, buffer.slots]),
      routes: output.routes,
      active: output.active,
      targets: output.targets,
      source,
      fps,
    };
  }

  function pollStatus() {
    statusTimer = null;
    if (!owned()) return;
    link.send(statusMessage());
    statusTimer = timers.after(pollStatus, STATUS_MS);
  }

  // The next sequence numbers of the universes this page numbered itself.
  function numbering() {
    const list = [...numbered].map((u) => [u, output.artnetEngines[u - 1].next(), output.sacnEngines[u - 1].next()]);
    numbered.clear();
    return list;
  }

  // The socket is this page's: the service takes over from the page's own
  // clock. The universes go on without terminating packets or a step back in
  // their numbering.
  function handOver() {
    pump.stop();
    onWire = new Map();
    discoveryDue = 0;
    link.send(updateMessage({ ...wholeState(), numbering: numbering() }, ipv4Parts));
    // A stopped page stops whatever another page left running.
    link.send(wanted ? startMessage() : stopMessage());
    if (statusTimer === null) pollStatus();
    sendReport();
  }

  // The socket dropped: the page's own clock takes over, by /send-frame.
  function fallBack() {
    serviceStats = null;
    if (wanted) pump.start();
    sendReport();
  }

  // Another page owns the output now: this one stops at once, sends nothing,
  // and says no goodbye (the new owner goes on with the same universes).
  function lost() {
    wanted = false;
    serviceStats = null;
    pump.stop();
    onWire = new Map();
    sendReport();
  }

  function init(msg) {
    cid = cidBytes(msg.cid);
    output.sacnEngines = Array.from({ length: PAGE_UNIVERSES }, () => createSacnEngine(cid));
    const mode = msg.mode || "auto";
    // The socket is the link's; the transport is the fallback's.
    transport = createTransport({ mode: mode === "auto" ? "frame" : mode });
    if (mode === "auto") {
      link = createOutputLink({
        socketUrl: msg.socketUrl,
        cid,
        makeSocket: options.makeSocket,
        timers,
        onOwner: handOver,
        onDrop: fallBack,
        onTaken: lost,
        onStatus: (stats) => {
          serviceStats = stats;
          reportSoon();
        },
      });
    }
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
    if (owned()) {
      const message = updateMessage(msg, ipv4Parts);
      if (message) link.send(message);
    }
  }

  function setFps(value) {
    pump.setFps(value);
    fps = pump.stats().fps;
    if (owned()) link.send(updateMessage({ fps }, ipv4Parts));
  }

  function start() {
    wanted = true;
    if (owned()) link.send(startMessage());
    else if (!taken()) pump.start();
  }

  // Resolves once the terminating packets have left, whoever sends them.
  async function stopOutput() {
    wanted = false;
    if (owned()) await link.send(stopMessage());
    else await stop();
  }

  async function burst(times) {
    if (owned()) await link.send(burstMessage(times));
    else if (!taken()) await pump.burst(times);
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
      else if (msg.op === "fps") setFps(msg.value);
      else if (msg.op === "start") start();
      else if (msg.op === "stop") done(msg.id, stopOutput());
      else if (msg.op === "burst") done(msg.id, burst(msg.times));
      else if (msg.op === "leave") stopOutput();
      else if (msg.op === "retake" && link) {
        wanted = !!msg.running;
        link.retake();
      }
    },
  };
}
