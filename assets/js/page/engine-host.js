// The page's side of the output engine: an object with the frame pump's
// operations (start, stop, burst, setFps, isRunning, stats) that hands the
// work to the engine worker. Every sync it compares the page state the output
// reads (levels of the active universes, routes, active set, Art-Net targets,
// source address, sACN priorities) with what the engine last got and sends
// only the changes.
// Without a worker the same engine runs on the page.

import { createEngine } from "../worker/engine.js";
import { artnetTargets, TERMINATING_PACKETS } from "../worker/jobs.js";
import { jobRequest } from "../shared/post.js";
import { sacnNumberedAhead } from "../worker/sacn.js";
import { OUTPUT_DEFAULT_FPS, outputFps } from "../shared/frame-rate.js";
import { addressPriorities, packetPriority } from "../shared/sacn-priority.js";
import { OUTPUT_TAKEN } from "../shared/texts.js";

const WORKER_URL = new URL("../engine-worker.js", import.meta.url);
export const SYNC_MS = 20;
// A stop or burst the engine has not answered by then counts as done.
const ANSWER_LIMIT_MS = 1500;
// What one beacon may carry (browsers queue at most 64 KiB of them).
const BEACON_BYTES = 60000;

// Options: `state` (buffers, routes, active, discovered; for the sACN
// priorities fixtures, liveId, sacnPriority, onlyTested), `sourceOf()`,
// `onStats(stats)`, `clock` ({every, after, cancel}), `now()`, `cid`, `socketUrl`,
// `mode` ("frame": never the output socket, always the page's own clock),
// `makeWorker()` (gives the worker or throws),
// `beacon(url, text)` (navigator.sendBeacon).
export function createEngineHost(options) {
  const { state, sourceOf } = options;
  const onStats = options.onStats || (() => {});
  const clock = options.clock;
  const now = options.now || (() => performance.now());
  const makeWorker = options.makeWorker || (() => new Worker(WORKER_URL, { type: "module" }));
  let running = false;
  let fps = OUTPUT_DEFAULT_FPS;
  let last = { running: false, fps, lastLabel: "", lastError: "" };
  let goodbye = []; // the first terminating packet of each sACN output on the wire
  let reportedAt = 0; // when `last` came, on the page's clock
  let nextId = 1;
  const waiting = new Map(); // id -> resolve
  const sent = { levels: new Map(), routes: "", active: "", targets: "", source: "", priority: "", addressPriorities: null };
  let post = null;
  let worker = null;
  let heard = false; // the worker has answered: it loaded
  let taken = false; // another page owns the output
  let resume = false; // running when the output was taken, or started since

  function received(msg) {
    if (!msg || typeof msg !== "object") return;
    if (msg.type === "stats") {
      ({ goodbye = [], ...last } = msg.stats || {});
      reportedAt = now();
      // Lost to another page: this one stops at once, and may take it back.
      if (last.taken && !taken) {
        resume = running;
        running = false;
      }
      taken = !!last.taken;
      onStats(stats());
    } else if (msg.type === "done") {
      const resolve = waiting.get(msg.id);
      waiting.delete(msg.id);
      if (resolve) resolve();
    }
  }

  function inPage() {
    const engine = createEngine({ report: received, timers: clock });
    return (msg) => engine.receive(msg);
  }

  // The first message of every engine; the page state follows with the next sync.
  function initMessage() {
    return { op: "init", cid: options.cid, socketUrl: options.socketUrl, mode: options.mode };
  }

  // A worker that cannot start leaves the work to the page: the engine is made
  // here and everything it had is sent again.
  function fallBack() {
    worker = null;
    post = inPage();
    post(initMessage());
    sent.levels.clear();
    sent.routes = sent.active = sent.targets = sent.source = sent.priority = "";
    sent.addressPriorities = null;
    sync();
    post({ op: "fps", value: fps });
    if (running) post({ op: "start" });
    for (const resolve of waiting.values()) resolve();
    waiting.clear();
  }

  try {
    worker = makeWorker();
    worker.onmessage = (event) => {
      heard = true;
      received(event.data);
    };
    // Only a worker that never loaded is replaced; a fault inside a running
    // one must not start a second engine beside it.
    worker.onerror = (event) => {
      if (heard) return;
      if (event && typeof event.preventDefault === "function") event.preventDefault();
      worker.terminate();
      fallBack();
    };
    post = (msg) => worker.postMessage(msg);
    post(initMessage());
  } catch (err) {
    post = inPage();
    post(initMessage());
  }

  function sameLevels(a, b) {
    for (let i = 0; i < 512; i++) if (a[i] !== b[i]) return false;
    return true;
  }

  // Two sets of [universe, 512 per-address priorities], entry by entry.
  function sameEntries(a, b) {
    if (!a || a.length !== b.length) return false;
    return a.every(([universe, values], i) => universe === b[i][0] && sameLevels(values, b[i][1]));
  }

  // Sends what changed since the last sync, in one message.
  function sync() {
    const msg = { op: "update" };
    let changed = false;
    const levels = [];
    for (const universe of state.active) {
      const buffer = state.buffers[universe - 1];
      if (!buffer) continue;
      const known = sent.levels.get(universe);
      if (known && sameLevels(known, buffer.slots)) continue;
      const copy = Uint8Array.from(buffer.slots.subarray(0, 512));
      sent.levels.set(universe, copy);
      levels.push([universe, copy]);
    }
    if (levels.length) {
      msg.levels = levels;
      changed = true;
    }
    const fields = {
      routes: () => state.routes.map((r) => ({ protocol: r.protocol, out: r.out })),
      active: () => Array.from(state.active),
      targets: () => artnetTargets(state.discovered),
      source: () => sourceOf(),
      priority: () => packetPriority(state),
    };
    for (const [name, read] of Object.entries(fields)) {
      const value = read();
      const text = JSON.stringify(value);
      if (text === sent[name]) continue;
      sent[name] = text;
      msg[name] = value;
      changed = true;
    }
    // The whole set whenever one entry changed: the set replaces the last.
    const entries = addressPriorities(state);
    if (!sameEntries(sent.addressPriorities, entries)) {
      sent.addressPriorities = entries;
      msg.addressPriorities = entries;
      changed = true;
    }
    if (changed) post(msg);
  }

  // A message the engine answers; resolves on its answer or after the limit.
  function ask(msg) {
    const id = nextId++;
    return new Promise((resolve) => {
      const timer = clock.after(() => {
        waiting.delete(id);
        resolve();
      }, ANSWER_LIMIT_MS);
      waiting.set(id, () => {
        clock.cancel(timer);
        resolve();
      });
      post({ ...msg, id });
    });
  }

  // The page's own flag says whether output runs, unless the service does
  // not answer: then nothing is being sent, whatever the page wants.
  function stats() {
    const s = { ...last, running: running && !last.stalled, fps };
    if (taken) s.lastError = OUTPUT_TAKEN;
    return s;
  }

  // The terminating packets of every sACN output on the wire, from the first
  // of each that the engine made for its last report: the page may be gone
  // before the engine gets to send its own. Frames may have left since that
  // report; the numbers skip ahead by as many and one more, so that receivers
  // do not take these for old packets (they drop those up to 20 behind).
  function goodbyeBodies() {
    const source = sourceOf();
    const bodies = [];
    const since = Math.min(Math.ceil(((now() - reportedAt) * fps) / 1000) + 1, 15);
    for (const job of goodbye) {
      for (let i = 0; i < TERMINATING_PACKETS; i++) {
        const checked = jobRequest({ ...job, packet: sacnNumberedAhead(job.packet, since + i) }, () => source);
        if (checked.body) bodies.push(checked.body);
      }
    }
    return bodies;
  }

  const syncTimer = clock.every(sync, SYNC_MS);

  return {
    setFps(value) {
      fps = outputFps(value);
      post({ op: "fps", value: fps });
    },
    start() {
      if (taken) {
        // Nothing goes out until the page takes the output back.
        resume = true;
        onStats(stats());
        return;
      }
      running = true;
      sync();
      post({ op: "start" });
      onStats(stats());
    },
    // Resolves once the terminating packets have been sent.
    stop() {
      running = false;
      resume = false;
      sync();
      onStats(stats());
      return ask({ op: "stop" });
    },
    burst(times) {
      sync();
      return ask({ op: "burst", times });
    },
    isRunning() {
      return running;
    },
    // Claims the output back from the page that took it; output runs again
    // if it ran when it was taken or was started since.
    retake() {
      if (!taken) return;
      running = resume;
      sync();
      post({ op: "retake", running });
      onStats(stats());
    },
    stats,
    sync,
    // Ends this engine for good (its worker too); the page makes another.
    close() {
      running = false;
      post({ op: "leave" }); // an engine on the page has timers of its own
      clock.cancel(syncTimer);
      if (worker) worker.terminate();
      worker = null;
      post = () => {};
    },
    // The page is going away: the engine stops, and the terminating packets
    // also leave as beacons, as many as the browser takes. A page kept for
    // going back can START again.
    leave(beacon = options.beacon) {
      running = false;
      const bodies = goodbyeBodies();
      post({ op: "leave" });
      if (typeof beacon !== "function") return;
      let chunk = [];
      let size = 2;
      const flush = () => {
        if (chunk.length) beacon("/send-frame", JSON.stringify(chunk));
        chunk = [];
        size = 2;
      };
      for (const body of bodies) {
        const length = JSON.stringify(body).length + 1;
        if (size + length > BEACON_BYTES) flush();
        chunk.push(body);
        size += length;
      }
      flush();
    },
  };
}
