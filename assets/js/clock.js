// The page's clock. Browsers slow the timers of a hidden tab to about one tick
// a second (a minute, after a while), which would starve the frame pump and
// let the service's heartbeat watchdog end the desk under an open page.
// Dedicated workers keep their timers, so this file runs twice: as a worker it
// keeps the timers and posts their ticks; as a page script it offers
// deskSetInterval/deskSetTimeout (and their clear functions) on top of it,
// falling back to the window's own timers when no worker can be made.

const deskInWorker = typeof importScripts === "function" && typeof document === "undefined";

if (deskInWorker) {
  // Worker side: {op: "start", id, ms, repeat} starts a timer, {op: "stop", id}
  // ends it; every tick posts {id}.
  const workerTimers = new Map();
  self.onmessage = (event) => {
    const msg = event.data || {};
    const id = msg.id;
    if (msg.op === "start") {
      if (workerTimers.has(id)) clearTimeout(workerTimers.get(id));
      const handle = msg.repeat
        ? setInterval(() => self.postMessage({ id }), msg.ms)
        : setTimeout(() => {
            workerTimers.delete(id);
            self.postMessage({ id });
          }, msg.ms);
      workerTimers.set(id, handle);
    } else if (msg.op === "stop" && workerTimers.has(id)) {
      // One id space in the worker: clearTimeout ends intervals as well.
      clearTimeout(workerTimers.get(id));
      workerTimers.delete(id);
    }
  };
}

// Page side. Every timer lives here as {fn, ms, repeat, native}; `native` is
// the window timer's handle while the window runs it instead of the worker.
const deskClock = {
  timers: new Map(),
  nextId: 1,
  worker: null,
  url: typeof document !== "undefined" && document.currentScript ? document.currentScript.src : "js/clock.js",
};

function deskClockWorker() {
  if (deskInWorker || deskClock.worker === false) return null;
  if (deskClock.worker) return deskClock.worker;
  try {
    if (typeof Worker !== "function") throw new Error("no workers");
    const worker = new Worker(deskClock.url);
    worker.onmessage = (event) => deskClockTick(event.data && event.data.id);
    // A worker that cannot load its script hands every timer to the window.
    worker.onerror = () => deskClockFallBack();
    deskClock.worker = worker;
  } catch (err) {
    deskClock.worker = false;
  }
  return deskClock.worker || null;
}

function deskClockFallBack() {
  const worker = deskClock.worker;
  deskClock.worker = false;
  if (worker) {
    try {
      worker.terminate();
    } catch (err) {
      // already gone
    }
  }
  for (const [id, timer] of deskClock.timers) {
    if (timer.native === null) deskClockRunNative(id, timer);
  }
}

function deskClockRunNative(id, timer) {
  timer.native = timer.repeat
    ? setInterval(() => deskClockTick(id), timer.ms)
    : setTimeout(() => deskClockTick(id), timer.ms);
}

function deskClockTick(id) {
  const timer = deskClock.timers.get(id);
  if (!timer) return; // cleared while its tick was on the way
  if (!timer.repeat) deskClock.timers.delete(id);
  timer.fn();
}

function deskClockStart(fn, ms, repeat) {
  const id = deskClock.nextId++;
  const delay = Math.max(0, Number(ms) || 0);
  const timer = { fn: typeof fn === "function" ? fn : () => {}, ms: delay, repeat, native: null };
  deskClock.timers.set(id, timer);
  const worker = deskClockWorker();
  if (worker) worker.postMessage({ op: "start", id, ms: delay, repeat });
  else deskClockRunNative(id, timer);
  return id;
}

function deskClockStop(id) {
  const timer = deskClock.timers.get(id);
  if (!timer) return;
  deskClock.timers.delete(id);
  if (timer.native !== null) {
    if (timer.repeat) clearInterval(timer.native);
    else clearTimeout(timer.native);
  } else if (deskClock.worker) {
    deskClock.worker.postMessage({ op: "stop", id });
  }
}

function deskSetInterval(fn, ms) {
  return deskClockStart(fn, ms, true);
}

function deskClearInterval(id) {
  deskClockStop(id);
}

function deskSetTimeout(fn, ms) {
  return deskClockStart(fn, ms, false);
}

function deskClearTimeout(id) {
  deskClockStop(id);
}
