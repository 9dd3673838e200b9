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
//   {op: "update", levels, routes, active, targets, source, priority,
//    addressPriorities}                      each optional
//   {op: "fps", value} | {op: "start"}
//   {op: "stop", id} | {op: "burst", times, id}    answered {type: "done", id}
//   {op: "leave"}                            the page goes away: stop, unanswered
//   {op: "retake", running}                  claims the output back
// and out: {type: "stats", stats} once made, at most every REPORT_MS, at
// every change of mode and after a done; `stats.taken` while another page
// owns the output, `stats.stalled` while the service does not answer.

import { createArtNetEngine } from "./artnet.js";
import { createDmxBuffer } from "../shared/buffer.js";
import { PAGE_UNIVERSES } from "../shared/constants.js";
import { buildJobs, discoveryJobs, goodbyeJob, terminationJobs } from "./jobs.js";
import { createFramePump } from "./frame-pump.js";
import { E131_DISCOVERY_INTERVAL_MS, cidBytes, createSacnEngine } from "./sacn.js";
import { createOutputLink } from "./output-link.js";
import { burstMessage, startMessage, statusMessage, stopMessage, updateMessage } from "./level-messages.js";
import { sendAll } from "../shared/post.js";
import { ipv4Parts } from "../shared/ipv4.js";
import { OUTPUT_DEFAULT_FPS } from "../shared/frame-rate.js";
import { SACN_PRIORITY_DEFAULT } from "../shared/sacn-priority.js";
import { NO_SERVICE } from "../shared/texts.js";

const REPORT_MS = 100;
// How often the service's counters are asked for while it sends for this
// page; with the answer limit it bounds how soon a stalled service shows.
const STATUS_MS = 100;

// The ways to the service, as the status panel names them.
export const PATH_SOCKET = "socket";
export const PATH_HTTP = "http";
export const PATH_TAKEN = "taken";

// Who keeps the frame clock. The page's clock runs only in `own`, and only
// `socketClosed` (the socket's close event) or `init` leads there from a
// mode in which the service's clock may run for this page.
export const MODE = Object.freeze({
  own: "own", // no output socket of this page's: the pump posts to /send-frame
  handover: "handover", // the claim is answered; the pump's last frame settles first
  service: "service", // the service keeps the clock for this page
  stalled: "stalled", // as `service`, but an answer is late: the socket stays
  closing: "closing", // a long silence: the page closes the socket and waits for its close event
  taken: "taken", // another page owns the output: nothing is sent
  reclaiming: "reclaiming", // taken back: nothing is sent until the claim is answered or the socket closes
});

const SERVICE_KEEPS_CLOCK = new Set([MODE.service, MODE.stalled]);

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
    priority: SACN_PRIORITY_DEFAULT, // of every sACN packet
    addressPriorities: new Map(), // page universe -> 512 per-address priorities
    addressPrioritySent: new Map(), // what buildJobs last sent of them
  };
  let mode = MODE.own;
  let cid = cidBytes(undefined);
  let source = { ok: true, source: "" };
  let pump = null;
  let link = null; // the output socket (mode "auto")
  let handing = null; // settles when the handover is done
  // sACN outputs on the wire: output number -> page universe, as of the last frame.
  let onWire = new Map();
  // Page universes this page's own clock numbered packets of since it last
  // handed the output over: the service goes on with their numbering.
  const numbered = new Set();
  let discoveryDue = 0; // when the next announcement is due while running
  let stopping = false; // the next frame only terminates what is on the wire
  let reportTimer = null;
  let lastReport = -Infinity;
  let wanted = false; // the page wants output running
  let fps = OUTPUT_DEFAULT_FPS;
  let serviceStats = null; // the service's last counters while it sends for this page
  let statusTimer = null;

  // The jobs of one frame: universe discovery when due, the data of the
  // active universes (an sACN one's per-address priorities right before it
  // when due), then three terminating packets for every sACN output that has
  // left since the last frame.
  function frameJobs() {
    const at = now();
    // A frame without data leaves no per-address stream running: each starts
    // again with its universe's next data.
    if (stopping) output.addressPrioritySent = new Map();
    const data = stopping ? [] : buildJobs(output, at);
    const current = new Map();
    for (const job of data) if (job.out !== undefined) current.set(job.out, job.universe);
    const jobs = [];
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

  const idleRates = { running: false, framesPerSecond: 0, packetsPerSecond: 0, failedPerSecond: 0, onWire: [], goodbye: [] };

  // The service does not answer: its answer is late, or the page's last
  // frame went unanswered.
  function stalled() {
    if (mode === MODE.stalled || mode === MODE.closing) return true;
    return !SERVICE_KEEPS_CLOCK.has(mode) && mode !== MODE.taken && pump.stats().unanswered;
  }

  function fullStats() {
    if (mode === MODE.taken) return { ...pump.stats(), ...idleRates, taken: true, path: PATH_TAKEN };
    if (mode === MODE.service) {
      // The service carries the universes on: the page has nothing to say goodbye to.
      return { ...serviceStats, path: PATH_SOCKET, onWire: [], goodbye: [] };
    }
    if (mode === MODE.stalled || mode === MODE.closing) {
      return { ...serviceStats, ...idleRates, stalled: true, lastError: NO_SERVICE, path: PATH_SOCKET };
    }
    const s = pump.stats();
    s.path = PATH_HTTP;
    if (stalled()) Object.assign(s, { stalled: true, lastError: NO_SERVICE });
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

  // At most one report every REPORT_MS: the page redraws on each. A change
  // of mode or of the service's answering is reported at once.
  let reportedStall = false;
  function reportSoon() {
    if (stalled() !== reportedStall) {
      reportedStall = !reportedStall;
      return sendReport();
    }
    if (reportTimer !== null) return;
    const wait = lastReport + REPORT_MS - now();
    if (wait <= 0) sendReport();
    else reportTimer = timers.after(sendReport, wait);
  }

  function enter(next) {
    mode = next;
    reportedStall = stalled();
    sendReport();
  }

  // Everything the service needs to send what this page would: all levels,
  // routes, active set, targets, source, rate and priorities.
  function wholeState() {
    return {
      levels: output.buffers.map((buffer, i) => [i + 1, buffer.slots]),
      routes: output.routes,
      active: output.active,
      targets: output.targets,
      source,
      fps,
      priority: output.priority,
      addressPriorities: [...output.addressPriorities],
    };
  }

  // Asks for the service's counters, never more than one question at a time.
  function pollStatus() {
    statusTimer = null;
    if (!SERVICE_KEEPS_CLOCK.has(mode)) return;
    if (!link.unanswered()) link.send(statusMessage());
    statusTimer = timers.after(pollStatus, STATUS_MS);
  }

  // The next sequence numbers of the universes this page numbered itself.
  function numbering() {
    const list = [...numbered].map((u) => [u, output.artnetEngines[u - 1].next(), output.sacnEngines[u - 1].next()]);
    numbered.clear();
    return list;
  }

  // Stops the page's clock; what is on the wire gets its terminating packets
  // after the frame in progress.
  async function terminateOwn() {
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

  // --- Transitions -------------------------------------------------------

  // The claim is answered: the service takes over from the page's own clock
  // once the page's last frame has settled, so that none of its packets
  // leaves after the service's first. The universes go on without
  // terminating packets or a step back in their numbering. A page that
  // stopped meanwhile says its own goodbye first.
  function socketOwned(answer) {
    if (mode !== MODE.own && mode !== MODE.reclaiming) return;
    serviceStats = answer;
    pump.stop();
    enter(MODE.handover);
    handing = (async () => {
      await pump.idle();
      if (mode === MODE.handover && !wanted) await terminateOwn();
      if (mode !== MODE.handover) return;
      onWire = new Map();
      output.addressPrioritySent = new Map();
      discoveryDue = 0;
      link.send(updateMessage({ ...wholeState(), numbering: numbering() }, ipv4Parts));
      // A stopped page stops whatever another page left running.
      link.send(wanted ? startMessage() : stopMessage());
      enter(link.late() ? MODE.stalled : MODE.service);
      if (statusTimer === null) pollStatus();
    })();
  }

  function answerCame(stats) {
    if (SERVICE_KEEPS_CLOCK.has(mode) || mode === MODE.closing) serviceStats = stats;
    if (mode === MODE.service) reportSoon();
  }

  // An answer is late (the socket stays, the service's clock may go on), or
  // the answers are on time again.
  function answerLate(late) {
    if (late && mode === MODE.service) enter(MODE.stalled);
    else if (!late && mode === MODE.stalled) enter(MODE.service);
  }

  function givingUp() {
    if (SERVICE_KEEPS_CLOCK.has(mode)) enter(MODE.closing);
  }

  // The socket's close event: the service has stopped whatever it sent for
  // this page. Only now does the page's own clock take over.
  function socketClosed() {
    if (mode === MODE.taken || mode === MODE.own) return;
    serviceStats = null;
    enter(MODE.own);
    if (wanted) pump.start();
  }

  // Another page owns the output now: this one stops at once, sends nothing,
  // and says no goodbye (the new owner goes on with the same universes).
  function outputTaken() {
    wanted = false;
    serviceStats = null;
    pump.stop();
    onWire = new Map();
    output.addressPrioritySent = new Map();
    enter(MODE.taken);
  }

  function retake(running) {
    if (mode !== MODE.taken) return;
    wanted = !!running;
    enter(MODE.reclaiming);
    link.retake();
  }

  // --- Operations --------------------------------------------------------

  function init(msg) {
    cid = cidBytes(msg.cid);
    output.sacnEngines = Array.from({ length: PAGE_UNIVERSES }, () => createSacnEngine(cid));
    pump = createFramePump({
      jobs: frameJobs,
      sendAll: (jobs) => sendAll(jobs, () => source),
      onTick: reportSoon,
      timers,
      now,
    });
    // Mode "frame": never the socket, always the page's own clock.
    if ((msg.mode || "auto") === "auto") {
      link = createOutputLink({
        socketUrl: msg.socketUrl,
        cid,
        makeSocket: options.makeSocket,
        timers,
        now,
        onOwner: socketOwned,
        onAnswer: answerCame,
        onLate: answerLate,
        onGivingUp: givingUp,
        onClosed: socketClosed,
        onTaken: outputTaken,
      });
    }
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
    if (msg.priority !== undefined) output.priority = msg.priority;
    if (msg.addressPriorities) output.addressPriorities = new Map(msg.addressPriorities);
    if (SERVICE_KEEPS_CLOCK.has(mode)) {
      const message = updateMessage(msg, ipv4Parts);
      if (message) link.send(message);
    }
  }

  function setFps(value) {
    pump.setFps(value);
    fps = pump.stats().fps;
    if (SERVICE_KEEPS_CLOCK.has(mode)) link.send(updateMessage({ fps }, ipv4Parts));
  }

  function start() {
    wanted = true;
    if (SERVICE_KEEPS_CLOCK.has(mode)) link.send(startMessage());
    else if (mode === MODE.own) {
      // Started output sends every universe's per-address priorities at once.
      if (!pump.isRunning()) output.addressPrioritySent = new Map();
      pump.start();
    }
  }

  // Resolves once the terminating packets have left, whoever sends them.
  async function stopOutput() {
    wanted = false;
    // A handover ends with the stop (or, with the socket closed meanwhile, in `own`).
    if (mode === MODE.handover) await handing;
    else if (SERVICE_KEEPS_CLOCK.has(mode)) return link.send(stopMessage());
    if (mode === MODE.own) await terminateOwn();
  }

  async function burst(times) {
    if (mode === MODE.handover) await handing;
    if (SERVICE_KEEPS_CLOCK.has(mode)) await link.send(burstMessage(times));
    else if (mode === MODE.own) await pump.burst(times);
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
      else if (msg.op === "retake") retake(msg.running);
    },
    mode: () => mode,
  };
}
