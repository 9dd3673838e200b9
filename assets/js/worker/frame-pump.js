// The frame pump: asks for the jobs of the moment, hands them to the send
// function (one by one, or all at once through `sendAll`), keeps the counters
// the status panel shows. No document or window here: it runs in a worker too.

import { OUTPUT_DEFAULT_FPS, outputFps } from "../shared/frame-rate.js";
import { SEND_FAILED } from "../shared/texts.js";

const OUTPUT_STAMP_WINDOW_MS = 1000;

// The exact frame period: due times are counted from the start, so the
// long-run rate is the set rate (a whole-ms interval gives 43.5 at 44).
export function outputInterval(fps) {
  return 1000 / fps;
}

// Times of the last second, oldest first. `head` skips the stale ones; the
// array is compacted now and then instead of shifted on every add (a frame of
// 99 universes at 44 fps adds over 4000 a second).
function stampWindow() {
  let list = [];
  let head = 0;
  const firstFresh = (at) => {
    let i = head;
    while (i < list.length && at - list[i] > OUTPUT_STAMP_WINDOW_MS) i += 1;
    return i;
  };
  return {
    add(at) {
      list.push(at);
      head = firstFresh(at);
      if (head > 1024 && head * 2 > list.length) {
        list = list.slice(head);
        head = 0;
      }
    },
    // Stamps within the last second before `at`.
    count(at) {
      return list.length - firstFresh(at);
    },
    // The count as of the latest stamp (old stamps leave only as new come).
    held() {
      return list.length - head;
    },
  };
}

// Options: `send(job)` or `sendAll(jobs)`, `onTick(stats)`; `timers`
// ({after, cancel}) and `now()` default to the global timers and clock. The
// page passes its worker clock so that a hidden tab keeps its frame rate.
export function createFramePump(options) {
  const opts = options || {};
  const send = opts.send;
  const sendAll = typeof opts.sendAll === "function" ? opts.sendAll : null;
  const onTick = typeof opts.onTick === "function" ? opts.onTick : () => {};
  const timers = opts.timers || { after: (fn, ms) => setTimeout(fn, ms), cancel: (id) => clearTimeout(id) };
  const now = typeof opts.now === "function" ? opts.now : () => performance.now();
  let jobSource = () => [];
  let timer = null;
  let running = false;
  let fps = OUTPUT_DEFAULT_FPS;
  let packetsSent = 0;
  let packetsFailed = 0;
  let framesSent = 0;
  let framesSkipped = 0;
  let lastError = "";
  let lastPacket = null;
  let lastSequence = 0;
  let lastLabel = "";
  const stamps = stampWindow(); // successful packets
  const failures = stampWindow(); // failed packets
  const frames = stampWindow(); // finished pumps
  let pumping = false;
  let pumpDone = null; // settles when the pump in progress ends
  let startedAt = 0; // due time of frame 0 of this run
  let frameNumber = 0; // the frame the timer waits for

  function stats() {
    const at = now();
    return {
      running,
      fps,
      actualFps: stamps.held(),
      packetsSent,
      lastError,
      lastPacket,
      lastSequence,
      lastLabel,
      // the last second: finished frames, sent and failed packets
      framesPerSecond: frames.count(at),
      packetsPerSecond: stamps.count(at),
      failedPerSecond: failures.count(at),
      framesSent,
      framesSkipped,
      packetsFailed,
    };
  }

  // Waits for the next due time, start + n × 1000/fps. Frames whose time has
  // passed (a pump ran long, the machine stalled) are skipped, not sent late
  // in a burst.
  function schedule() {
    const at = now();
    const period = outputInterval(fps);
    frameNumber += 1;
    const behind = Math.floor((at - startedAt) / period) + 1;
    if (behind > frameNumber) {
      framesSkipped += behind - frameNumber;
      frameNumber = behind;
    }
    timer = timers.after(tick, Math.max(0, startedAt + frameNumber * period - at));
  }

  function tick() {
    timer = null;
    if (!running) return;
    if (pumping) framesSkipped += 1;
    else pump(false);
    schedule();
  }

  function arm() {
    if (timer !== null) {
      timers.cancel(timer);
      timer = null;
    }
    if (!running) return;
    startedAt = now();
    frameNumber = 0;
    schedule();
  }

  // Applies one job's result; `labels` collects the labels of this batch.
  function apply(job, result, labels) {
    if (!result || result.ok !== true) {
      const text = result && result.error;
      lastError = text ? String(text) : SEND_FAILED;
      packetsFailed += 1;
      failures.add(now());
      return;
    }
    lastError = "";
    packetsSent += 1;
    lastPacket = job && job.packet !== undefined ? job.packet : null;
    lastSequence = job && job.sequence !== undefined ? job.sequence : 0;
    if (job && job.label) labels.push(String(job.label));
    stamps.add(now());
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
      framesSent += 1;
      frames.add(now());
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
      const next = outputFps(value);
      if (next === fps && timer !== null) return;
      fps = next;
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
