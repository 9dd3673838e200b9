// The frame pump: asks for the jobs of the moment, hands them to the send
// function (one by one, or all at once through `sendAll`), keeps the counters
// the status panel shows. No document or window here: it runs in a worker too.

import { SEND_FAILED } from "./texts.js";

const OUTPUT_DEFAULT_FPS = 40;
const OUTPUT_MAX_FPS = 44;
const OUTPUT_MIN_INTERVAL_MS = 20;
const OUTPUT_STAMP_WINDOW_MS = 1000;

export function outputFps(value) {
  const n = Number(value);
  if (!Number.isFinite(n)) return OUTPUT_DEFAULT_FPS;
  return Math.min(OUTPUT_MAX_FPS, Math.max(1, Math.round(n)));
}

export function outputInterval(fps) {
  return Math.max(OUTPUT_MIN_INTERVAL_MS, Math.round(1000 / fps));
}

// Options: `send(job)` or `sendAll(jobs)`, `onTick(stats)`; `timers`
// ({every, cancel}) and `now()` default to the global timers and clock. The
// page passes its worker clock so that a hidden tab keeps its frame rate.
export function createOutputController(options) {
  const opts = options || {};
  const send = opts.send;
  const sendAll = typeof opts.sendAll === "function" ? opts.sendAll : null;
  const onTick = typeof opts.onTick === "function" ? opts.onTick : () => {};
  const timers = opts.timers || { every: (fn, ms) => setInterval(fn, ms), cancel: (id) => clearInterval(id) };
  const now = typeof opts.now === "function" ? opts.now : () => performance.now();
  let jobSource = () => [];
  let timer = null;
  let running = false;
  let fps = OUTPUT_DEFAULT_FPS;
  let packetsSent = 0;
  let lastError = "";
  let lastPacket = null;
  let lastSequence = 0;
  let lastLabel = "";
  let stamps = [];
  let pumping = false;
  let pumpDone = null; // settles when the pump in progress ends

  function stats() {
    return {
      running,
      fps,
      actualFps: stamps.length,
      packetsSent,
      lastError,
      lastPacket,
      lastSequence,
      lastLabel,
    };
  }

  function arm() {
    if (timer !== null) {
      timers.cancel(timer);
      timer = null;
    }
    if (!running) return;
    timer = timers.every(() => {
      if (running) pump(false);
    }, outputInterval(fps));
  }

  // Applies one job's result; `labels` collects the labels of this batch.
  function apply(job, result, labels) {
    if (!result || result.ok !== true) {
      const text = result && result.error;
      lastError = text ? String(text) : SEND_FAILED;
      return;
    }
    lastError = "";
    packetsSent += 1;
    lastPacket = job && job.packet !== undefined ? job.packet : null;
    lastSequence = job && job.sequence !== undefined ? job.sequence : 0;
    if (job && job.label) labels.push(String(job.label));
    const at = now();
    stamps.push(at);
    while (stamps.length && at - stamps[0] > OUTPUT_STAMP_WINDOW_MS) stamps.shift();
  }

  async function sendBatch(batch, labels) {
    if (sendAll && batch.length) {
      const results = await sendAll(batch);
      for (let i = 0; i < batch.length; i++) {
        apply(batch[i], results ? results[i] : undefined, labels);
      }
      return;
    }
    for (const job of batch) apply(job, await send(job), labels);
  }

  async function runPump() {
    pumping = true;
    let finished;
    pumpDone = new Promise((resolve) => (finished = resolve));
    try {
      const list = jobSource();
      const batch = Array.isArray(list) ? list : Array.from(list || []);
      const labels = [];
      await sendBatch(batch, labels);
      if (labels.length) lastLabel = labels.join(", ");
      else if (!batch.length) lastLabel = "";
      onTick(stats());
    } catch (err) {
      // A throwing job source or send function ends this pump without a
      // report; the next tick tries again.
    } finally {
      pumping = false;
      finished();
    }
  }

  // A tick (or start) is dropped while a pump runs; a burst pump waits its turn.
  async function pump(waitTurn) {
    if (pumping && !waitTurn) return;
    while (pumping) await pumpDone;
    await runPump();
  }

  return {
    setJobs(next) {
      jobSource = typeof next === "function" ? next : () => [];
    },
    setFps(value) {
      fps = outputFps(value);
      arm();
    },
    start() {
      running = true;
      arm();
      pump(false);
    },
    stop() {
      running = false;
      arm();
      onTick(stats());
    },
    async burst(times) {
      const n = Number(times);
      const count = Number.isFinite(n) && n >= 1 ? Math.ceil(n) : 1;
      for (let i = 0; i < count; i++) await pump(true);
    },
    isRunning() {
      return running;
    },
    stats,
  };
}
