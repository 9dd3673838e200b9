// Small helpers of the page's unit tests: plain values for comparisons,
// settling promises, and a fake clock with timers.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { createArtNetEngine } from "../../assets/js/worker/artnet.js";
import { createDmxBuffer } from "../../assets/js/shared/buffer.js";
import { PAGE_UNIVERSES } from "../../assets/js/shared/constants.js";
import { createSacnEngine } from "../../assets/js/worker/sacn.js";
import { createEngine } from "../../assets/js/worker/engine.js";
import { artnetTargets } from "../../assets/js/worker/jobs.js";
import { resetState, state } from "../../assets/js/page/state.js";

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");

// Turns arrays, typed arrays and records into plain JSON values for
// deepStrictEqual.
export function plain(value) {
  if (ArrayBuffer.isView(value)) return Array.from(value);
  return JSON.parse(JSON.stringify(value));
}

// Lets every pending promise callback run.
export function flush() {
  return new Promise((resolve) => setImmediate(resolve));
}

// A fake monotonic clock with timers: `globals` holds the timer functions,
// `options` the timers and clock for an output controller, `now()` the time.
// advance() moves time forward, firing due timers in time order and letting
// pending promises settle before each one (they may arm the next).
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
    // The timers and clock to give an output controller.
    options: {
      timers: { every: (fn, ms) => add(fn, ms, true), after: (fn, ms) => add(fn, ms, false), cancel: clear },
      now: () => now,
    },
    now: () => now,
    pending: () => [...timers.values()].map(({ ms, at, repeat }) => ({ ms, at, repeat })),
    async advance(ms) {
      const end = now + ms;
      for (;;) {
        await flush();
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
      }
      now = end;
      await flush();
    },
  };
  return clock;
}

// A stand-in element: what the page's drawing code touches of one.
export function fakeElement(tag, fields = {}) {
  const el = {
    tagName: tag.toUpperCase(),
    children: [],
    textContent: "",
    className: "",
    hidden: false,
    dataset: {},
    style: {},
    rows: [],
    classList: { add() {}, remove() {} },
    draws: 0, // calls that put children in
    addEventListener() {},
    append(...items) {
      el.draws += 1;
      el.children.push(...items);
    },
    replaceChildren(...items) {
      el.draws += 1;
      el.children = [...items];
    },
    ...fields,
  };
  return el;
}

// Puts a fake document (the given elements by id) and a fake service in
// place of the page's: `answer(url, body, init)` gives {status, text} or
// throws to play an unreachable service. Every request is recorded.
export function fakePage({ elements = {}, answer = () => ({ status: 200, text: '{"sent":true}\n' }) } = {}) {
  const requests = [];
  globalThis.document = {
    getElementById: (id) => elements[id] || null,
    createElement: (tag) => fakeElement(tag),
  };
  globalThis.fetch = async (url, init = {}) => {
    const body = typeof init.body === "string" ? JSON.parse(init.body) : undefined;
    requests.push({ url, init, body, raw: init.body });
    const reply = await answer(url, body, init);
    return {
      status: reply.status,
      ok: reply.status >= 200 && reply.status <= 299,
      text: async () => reply.text,
      json: async () => JSON.parse(reply.text),
    };
  };
  return { requests, elements };
}

export const jsonReply = (status, value) => ({ status, text: JSON.stringify(value) + "\n" });

// Puts the timer functions of a fake clock in place of the global ones, for
// page code that takes its timers from the page clock; restoreTimers() puts
// the real ones back.
const realTimers = { setTimeout, setInterval, clearTimeout, clearInterval };
export function useFakeTimers(clock) {
  const { setTimeout, setInterval, clearTimeout, clearInterval } = clock.globals;
  Object.assign(globalThis, { setTimeout, setInterval, clearTimeout, clearInterval });
}
export function restoreTimers() {
  Object.assign(globalThis, realTimers);
}

// The packet engines of every page universe, as the engine keeps them beside
// the levels and routes it is sent; fresh with each outputPage().
let engines = null;

// The page state with those engines and the Art-Net targets of its nodes, as
// the engine host hands them over: buildJobs(withEngines(state)) makes the
// jobs the engine would make of it.
export function withEngines(page) {
  return { ...page, targets: artnetTargets(page.discovered), artnetEngines: engines.artnet, sacnEngines: engines.sacn };
}

// The shared rules of tests/fixtures/rules.json.
export const rules = JSON.parse(fs.readFileSync(path.join(repoRoot, "tests/fixtures/rules.json"), "utf8"));

// The page state the output reads, fresh: buffers (and engines) for every page
// universe, the default routes and empty address fields, over a fake
// document with a status panel and a fake service (see fakePage).
export function outputPage({ answer, fields = {} } = {}) {
  resetState();
  const fake = fakePage({ answer, elements: { status: fakeElement("dl"), ...fields } });
  state.buffers = Array.from({ length: PAGE_UNIVERSES }, () => createDmxBuffer());
  engines = {
    artnet: Array.from({ length: PAGE_UNIVERSES }, () => createArtNetEngine()),
    sacn: Array.from({ length: PAGE_UNIVERSES }, () => createSacnEngine()),
  };
  state.routes = Array.from({ length: PAGE_UNIVERSES }, (_, i) => ({ protocol: "artnet", out: i }));
  state.localInput = fakeElement("input", { value: "" });
  state.maskInput = fakeElement("input", { value: "" });
  return fake;
}

// An output engine on a fake clock that collects what it reports: the stats
// of every report and the ids of finished stops and bursts.
export function reportingEngine(options = {}) {
  const clock = fakeTimers();
  const reports = [];
  const done = [];
  const engine = createEngine({
    report: (msg) => (msg.type === "done" ? done.push(msg.id) : reports.push(msg.stats)),
    timers: clock.options.timers,
    now: clock.now,
    ...options,
  });
  return { engine, clock, reports, done };
}
