// The page clock in both of its roles: the worker that keeps the timers, and
// the page API on top of it (with and without a worker).
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { timerHost } from "../../assets/js/worker/clock-host.js";
import { createDeskClock } from "../../assets/js/page/clock.js";
import { fakeTimers } from "./helpers.mjs";

describe("clock worker", () => {
  function worker() {
    const clock = fakeTimers();
    const posted = [];
    const onmessage = timerHost((msg) => posted.push({ ...msg, at: clock.now() }), clock.globals);
    const send = (data) => onmessage({ data });
    return { clock, posted, send, start: clock.now() };
  }

  test("an interval posts its id every period, the first after one period", async () => {
    const w = worker();
    w.send({ op: "start", id: 3, ms: 2000, repeat: true });
    await w.clock.advance(1999);
    assert.equal(w.posted.length, 0);
    await w.clock.advance(4001);
    assert.deepEqual(w.posted.map((m) => [m.id, m.at - w.start]), [
      [3, 2000],
      [3, 4000],
      [3, 6000],
    ]);
    w.send({ op: "stop", id: 3 });
    await w.clock.advance(10000);
    assert.equal(w.posted.length, 3);
  });

  test("a timeout posts once; a stopped one never", async () => {
    const w = worker();
    w.send({ op: "start", id: 1, ms: 100, repeat: false });
    w.send({ op: "start", id: 2, ms: 100, repeat: false });
    w.send({ op: "stop", id: 2 });
    await w.clock.advance(1000);
    assert.deepEqual(w.posted.map((m) => m.id), [1]);
    assert.deepEqual(w.clock.pending(), []);
  });
});

describe("page clock", () => {
  class FakeWorker {
    static made = [];
    constructor(url) {
      this.url = url;
      this.sent = [];
      this.terminated = false;
      FakeWorker.made.push(this);
    }
    postMessage(msg) {
      this.sent.push({ ...msg });
    }
    terminate() {
      this.terminated = true;
    }
    tick(id) {
      this.onmessage({ data: { id } });
    }
  }

  function withWorker() {
    FakeWorker.made = [];
    const clock = fakeTimers();
    const page = createDeskClock({
      makeWorker: () => new FakeWorker("clock-worker.js"),
      timers: { ...clock.globals, setInterval: () => assert.fail("window timer used while the worker runs") },
    });
    return { page, clock };
  }

  test("starts one worker and relays its ticks", () => {
    const { page } = withWorker();
    const ticks = [];
    const a = page.every(() => ticks.push("a"), 25);
    const b = page.after(() => ticks.push("b"), 2000);
    assert.equal(FakeWorker.made.length, 1);
    const [worker] = FakeWorker.made;
    assert.equal(page.usesWorker(), true);
    assert.deepEqual(worker.sent, [
      { op: "start", id: a, ms: 25, repeat: true },
      { op: "start", id: b, ms: 2000, repeat: false },
    ]);
    worker.tick(a);
    worker.tick(a);
    worker.tick(b);
    worker.tick(b); // a timeout runs once even if a tick repeats
    assert.deepEqual(ticks, ["a", "a", "b"]);
    page.cancel(a);
    assert.deepEqual(worker.sent.at(-1), { op: "stop", id: a });
    worker.tick(a); // already on its way when cleared
    assert.deepEqual(ticks, ["a", "a", "b"]);
  });

  test("clearing unknown or finished timers is harmless", () => {
    const { page } = withWorker();
    page.cancel(undefined);
    page.cancel(12345);
    const id = page.after(() => {}, 5);
    FakeWorker.made[0].tick(id);
    const before = FakeWorker.made[0].sent.length;
    page.cancel(id);
    assert.equal(FakeWorker.made[0].sent.length, before, "a finished timeout needs no stop");
  });

  test("a worker that fails to load hands its timers to the window", async () => {
    FakeWorker.made = [];
    const clock = fakeTimers();
    const page = createDeskClock({ makeWorker: () => new FakeWorker("clock-worker.js"), timers: clock.globals });
    const ticks = [];
    page.every(() => ticks.push(clock.now()), 1000);
    const [worker] = FakeWorker.made;
    worker.onerror({});
    assert.ok(worker.terminated);
    assert.equal(page.usesWorker(), false);
    const start = clock.now();
    await clock.advance(2500);
    assert.deepEqual(ticks.map((t) => t - start), [1000, 2000]);
    page.after(() => ticks.push("late"), 10);
    assert.equal(FakeWorker.made.length, 1, "no second worker");
    await clock.advance(10);
    assert.equal(ticks.at(-1), "late");
  });

  test("without workers the window's timers keep the same periods", async () => {
    const clock = fakeTimers();
    const page = createDeskClock({
      makeWorker: () => {
        throw new Error("no workers");
      },
      timers: clock.globals,
    });
    const ticks = [];
    const start = clock.now();
    const beat = page.every(() => ticks.push(["beat", clock.now() - start]), 2000);
    page.after(() => ticks.push(["once", clock.now() - start]), 300);
    const never = page.after(() => ticks.push(["never"]), 500);
    page.cancel(never);
    await clock.advance(4000);
    page.cancel(beat);
    await clock.advance(4000);
    assert.deepEqual(ticks, [
      ["once", 300],
      ["beat", 2000],
      ["beat", 4000],
    ]);
    assert.deepEqual(clock.pending(), []);
  });
});
