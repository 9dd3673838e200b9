// Loads page scripts the way the browser does, one after another into one
// global scope, inside a vm context that holds only the globals a test gives
// it. Top-level const/let of one script are visible to the later ones, as on
// the page; use evaluate() to read them from a test.
import fs from "node:fs";
import path from "node:path";
import vm from "node:vm";
import { fileURLToPath } from "node:url";

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");

export function loadScripts(files, extraGlobals = {}) {
  const context = vm.createContext({ ...extraGlobals });
  for (const file of files) {
    const filename = path.resolve(repoRoot, file);
    vm.runInContext(fs.readFileSync(filename, "utf8"), context, { filename });
  }
  return context;
}

// Runs an expression in the page's global scope (reaches const/let too).
export function evaluate(context, code) {
  return vm.runInContext(code, context);
}

// Values made inside the context have the context's own prototypes; this
// turns arrays and typed arrays into plain ones for deepStrictEqual.
export function plain(value) {
  if (ArrayBuffer.isView(value)) return Array.from(value);
  return JSON.parse(JSON.stringify(value));
}

// Lets every pending promise callback run (those of the context too).
export function flush() {
  return new Promise((resolve) => setImmediate(resolve));
}

// A fake monotonic clock with timers. Give `globals` to loadScripts; advance()
// moves time forward, firing due timers in time order and letting the
// promises they start settle after each one.
export function fakeTimers(start = 1000) {
  let now = start;
  let nextId = 1;
  const timers = new Map();
  const add = (fn, ms, repeat) => {
    const id = nextId++;
    const delay = Math.max(0, Number(ms) || 0);
    timers.set(id, { fn, ms: delay, at: now + delay, repeat });
    return id;
  };
  const clear = (id) => timers.delete(id);
  const clock = {
    globals: {
      setTimeout: (fn, ms) => add(fn, ms, false),
      setInterval: (fn, ms) => add(fn, ms, true),
      clearTimeout: clear,
      clearInterval: clear,
      performance: { now: () => now },
    },
    now: () => now,
    pending: () => [...timers.values()].map(({ ms, at, repeat }) => ({ ms, at, repeat })),
    async advance(ms) {
      const end = now + ms;
      for (;;) {
        let due = null;
        for (const [id, timer] of timers) {
          if (timer.at <= end && (!due || timer.at < due[1].at)) due = [id, timer];
        }
        if (!due) break;
        const [id, timer] = due;
        now = timer.at;
        if (timer.repeat) timer.at += Math.max(1, timer.ms);
        else timers.delete(id);
        timer.fn();
        await flush();
      }
      now = end;
      await flush();
    },
  };
  return clock;
}
