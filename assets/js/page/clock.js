// The page's clock. Browsers slow the timers of a hidden tab to about one tick
// a second (a minute, after a while), which would starve the frame pump and
// let the service's heartbeat watchdog end the desk under an open page.
// Dedicated workers keep their timers, so the page's timers run in one
// (clock-worker.js) and fall back to the window's own timers when no worker
// can be made.

const WORKER_URL = new URL("../clock-worker.js", import.meta.url);

// `makeWorker()` gives the worker or throws; `timers` are the fallback timers.
export function createDeskClock({
  makeWorker = () => new Worker(WORKER_URL, { type: "module" }),
  timers = globalThis,
} = {}) {
  // Every timer as {fn, ms, repeat, native}; `native` is the fallback
  // timer's handle while the window runs it instead of the worker.
  const all = new Map();
  let nextId = 1;
  let worker = null; // null: not made yet; false: none to be had

  function tick(id) {
    const timer = all.get(id);
    if (!timer) return; // cleared while its tick was on the way
    if (!timer.repeat) all.delete(id);
    timer.fn();
  }

  function runNative(id, timer) {
    timer.native = timer.repeat
      ? timers.setInterval(() => tick(id), timer.ms)
      : timers.setTimeout(() => tick(id), timer.ms);
  }

  function fallBack() {
    const failed = worker;
    worker = false;
    if (failed) {
      try {
        failed.terminate();
      } catch (err) {
        // already gone
      }
    }
    for (const [id, timer] of all) {
      if (timer.native === null) runNative(id, timer);
    }
  }

  function currentWorker() {
    if (worker === false) return null;
    if (worker) return worker;
    try {
      const made = makeWorker();
      made.onmessage = (event) => tick(event.data && event.data.id);
      // A worker that cannot load its script hands every timer to the window.
      made.onerror = () => fallBack();
      worker = made;
    } catch (err) {
      worker = false;
    }
    return worker || null;
  }

  function start(fn, ms, repeat) {
    const id = nextId++;
    const delay = Math.max(0, Number(ms) || 0);
    const timer = { fn: typeof fn === "function" ? fn : () => {}, ms: delay, repeat, native: null };
    all.set(id, timer);
    const w = currentWorker();
    if (w) w.postMessage({ op: "start", id, ms: delay, repeat });
    else runNative(id, timer);
    return id;
  }

  function stop(id) {
    const timer = all.get(id);
    if (!timer) return;
    all.delete(id);
    if (timer.native !== null) {
      if (timer.repeat) timers.clearInterval(timer.native);
      else timers.clearTimeout(timer.native);
    } else if (worker) {
      worker.postMessage({ op: "stop", id });
    }
  }

  return {
    every: (fn, ms) => start(fn, ms, true),
    after: (fn, ms) => start(fn, ms, false),
    cancel: stop,
    usesWorker: () => !!worker,
  };
}

// The page's one clock.
export const deskClock = createDeskClock();
