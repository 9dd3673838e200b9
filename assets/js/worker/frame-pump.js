// The frame pump: the page's own frame clock while the service does not keep
// it. Asks for the jobs of each frame, hands them to `sendAll`, keeps the
// counters the status panel shows. No document or window here: it runs in a
// worker too.

import { OUTPUT_DEFAULT_FPS, outputFps } from "../shared/frame-rate.js";
import { SEND_FAILED } from "../shared/texts.js";

const OUTPUT_STAMP_WINDOW_MS = 1000;

// The service's rule for late frames (src/output/clock.cpp; both are tested
// on tests/fixtures/rules.json): a wake this many frames late still sends
// the frames it missed, at once, so that a busy machine keeps the rate;
// further behind, the machine stalled and the missed frames are skipped.
export const CATCH_UP_FRAMES = 2;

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
  };
}

// Options: `jobs()` gives the jobs of a frame, `sendAll(jobs)` resolves with
// one result per job, `onTick(stats)` after every frame and stop; `timers`
// ({after, cancel}) and `now()` default to the global timers and clock. The
// page passes its worker clock so that a hidden tab keeps its frame rate.
export function createFramePump(options) {
  const jobs = options.jobs;
  const sendAll = options.sendAll;
  const onTick = typeof options.onTick === "function" ? options.onTick : () => {};
  const timers = options.timers || { after: (fn, ms) => setTimeout(fn, ms), cancel: (id) => clearTimeout(id) };
  const now = typeof options.now === "function" ? options.now : () => performance.now();
  let running = false;
  let fps = OUTPUT_DEFAULT_FPS;
  let packetsSent = 0;
  let packetsFailed = 0;
  let framesSent = 0;
  let framesSkipped = 0;
  let lastError = "";
  let lastLabel = "";
  let unanswered = false; // the last frame's request got no answer
  const stamps = stampWindow(); // successful packets
  const failures = stampWindow(); // failed packets
  const frames = stampWindow(); // finished frames
  let timer = null;
  let origin = 0; // due time of frame 0 of this run
  let number = 0; // the frame the clock waits for
  let inProgress = null; // settles when the frame being sent is done

  function stats() {
    const at = now();
    return {
      running,
      fps,
      packetsSent,
      lastError,
      lastLabel,
      unanswered,
      // the last second: finished frames, sent and failed packets
      framesPerSecond: frames.count(at),
      packetsPerSecond: stamps.count(at),
      failedPerSecond: failures.count(at),
      framesSent,
      framesSkipped,
      packetsFailed,
    };
  }

  // Applies one job's result; `labels` collects the labels of this frame.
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
    if (job && job.label) labels.push(String(job.label));
    stamps.add(now());
  }

  async function sendFrame() {
    try {
      const list = Array.from(jobs() || []);
      const labels = [];
      if (list.length) {
        const results = (await sendAll(list)) || [];
        list.forEach((job, i) => apply(job, results[i], labels));
        unanswered = results.some((result) => result && result.unanswered);
      }
      if (labels.length) lastLabel = labels.join(", ");
      else if (!list.length) lastLabel = "";
      framesSent += 1;
      frames.add(now());
      onTick(stats());
    } catch (err) {
      // A throwing job source or send function ends this frame without a
      // report; the next one tries again.
    }
  }

  // One frame now, after the one in progress.
  async function frameInTurn() {
    while (inProgress) await inProgress;
    inProgress = sendFrame();
    await inProgress;
    inProgress = null;
    wake();
  }

  // Looks at the clock, as the service's clock thread does after every wait
  // and every frame: sends the frame whose time has come, or waits for it.
  function wake() {
    if (timer !== null) timers.cancel(timer);
    timer = null;
    if (!running || inProgress) return;
    const at = now();
    const due = origin + (number * 1000) / fps;
    if (at < due) {
      timer = timers.after(wake, due - at);
      return;
    }
    const latest = Math.floor(((at - origin) * fps) / 1000);
    if (latest > number + CATCH_UP_FRAMES) {
      framesSkipped += latest - number;
      number = latest;
    }
    number += 1;
    frameInTurn();
  }

  // Frame `first` of a new run is due now.
  function restart(first) {
    origin = now();
    number = first;
    wake();
  }

  return {
    // The next frame one new period from now.
    setFps(value) {
      const next = outputFps(value);
      if (next === fps) return;
      fps = next;
      if (running) restart(1);
    },
    // The first frame at once, then one per period.
    start() {
      running = true;
      restart(0);
    },
    // No frame starts after this; one in progress completes.
    stop() {
      running = false;
      wake();
      onTick(stats());
    },
    // `times` frames now, each after the one in progress, running or not.
    async burst(times) {
      const n = Number(times);
      const count = Number.isFinite(n) && n >= 1 ? Math.ceil(n) : 1;
      for (let i = 0; i < count; i++) await frameInTurn();
    },
    // Resolves once no frame is in progress.
    async idle() {
      while (inProgress) await inProgress;
    },
    isRunning() {
      return running;
    },
    stats,
  };
}
