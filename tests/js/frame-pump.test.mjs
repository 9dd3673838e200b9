// The frame pump with a fake clock and fake timers: due times, the service's
// rule for late frames (the cases of tests/fixtures/rules.json, which the
// service's clock passes too), counters, labels, bursts and stops.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { createFramePump } from "../../assets/js/worker/frame-pump.js";
import { fakeTimers, flush, rules } from "./helpers.mjs";

function deferred() {
  let resolve;
  const promise = new Promise((r) => (resolve = r));
  return { promise, resolve };
}

// A pump wired to a scripted send. `answer(job)` gives the result (or a
// promise of it); every sent job is recorded, every report kept; `make(n)`
// gives the jobs of the n-th frame.
function harness({ answer = () => ({ ok: true }), make = () => [] } = {}) {
  const clock = fakeTimers();
  const h = { clock, sent: [], reports: [], batches: [], answer, make, built: 0 };
  h.pump = createFramePump({
    jobs: () => {
      h.built += 1;
      return h.make(h.built);
    },
    sendAll: async (jobs) => {
      h.batches.push(jobs.length);
      const results = [];
      for (const job of jobs) {
        h.sent.push(job);
        results.push(await h.answer(job));
      }
      return results;
    },
    onTick: (stats) => h.reports.push({ ...stats }),
    ...clock.options,
  });
  return h;
}

const job = (label, extra = {}) => ({ packet: [label], sequence: 1, label, ...extra });

// Timers whose waits end only at the listed moments: a wait for a deadline
// ends at the first of them at or after it; when none is left, the clock is
// held. A frame takes no time.
function wakeClock(start, wakes) {
  let now = start;
  let waiting = null;
  let nextId = 1;
  const left = [...wakes];
  return {
    now: () => now,
    timers: {
      after(fn, ms) {
        waiting = { id: nextId++, fn, deadline: now + ms };
        return waiting.id;
      },
      cancel(id) {
        if (waiting && waiting.id === id) waiting = null;
      },
    },
    async run() {
      for (;;) {
        await flush();
        if (!waiting) return;
        while (left.length && left[0] < waiting.deadline) left.shift();
        if (!left.length) return;
        now = left.shift();
        const { fn } = waiting;
        waiting = null;
        fn();
      }
    },
  };
}

describe("frame pump: the late-frame rule shared with the service", () => {
  for (const c of rules.lateFrames.cases) {
    test(c.name, async () => {
      const clock = wakeClock(c.start, c.wakes);
      const sent = [];
      const pump = createFramePump({
        jobs: () => (sent.push(clock.now()), [job("a")]),
        sendAll: async (jobs) => jobs.map(() => ({ ok: true })),
        timers: clock.timers,
        now: clock.now,
      });
      pump.setFps(c.fps);
      pump.start();
      await clock.run();
      pump.stop();
      assert.deepEqual(sent, c.sent);
      assert.equal(pump.stats().framesSkipped, c.skipped);
    });
  }
});

describe("frame pump", () => {
  test("setFps converts, rounds halves up and limits to 1..44; the next frame is due one period later", async () => {
    const cases = [
      [40, 40],
      [0, 1],
      [-5, 1],
      [0.4, 1],
      [0.5, 1],
      [44.4, 44],
      [44.5, 44],
      [100, 44],
      ["abc", 40],
      [NaN, 40],
      [Infinity, 40],
      ["", 1],
      [16, 16],
      [3, 3],
      ["20", 20],
    ];
    const h = harness();
    h.pump.start();
    await flush();
    for (const [value, fps] of cases) {
      h.pump.setFps(value);
      assert.equal(h.pump.stats().fps, fps, `setFps(${String(value)})`);
      const due = h.clock.pending().map((t) => t.at - h.clock.now());
      assert.equal(due.length, 1, `one timer at setFps(${String(value)})`);
      assert.ok(Math.abs(due[0] - 1000 / fps) < 1e-9, `due ${due[0]} at setFps(${String(value)})`);
    }
    h.pump.stop();
    assert.deepEqual(h.clock.pending(), [], "stop cancels the timer");
  });

  test("frames are due at start + n × 1000/fps: 44 frames a second at 44, not 43.5", async () => {
    for (const [fps, seconds] of [
      [44, 10],
      [40, 3],
      [7, 3],
    ]) {
      const h = harness({ make: () => [job("a")] });
      h.pump.setFps(fps);
      h.pump.start();
      await flush();
      await h.clock.advance(seconds * 1000);
      // the first frame at start, then one per period
      assert.equal(h.built, fps * seconds + 1, `${fps} fps over ${seconds} s`);
      assert.equal(h.pump.stats().framesSkipped, 0);
      h.pump.stop();
    }
  });

  test("a frame longer than a period: when it is answered the clock goes on as after a late wake", async () => {
    let slow = null;
    const h = harness({ answer: () => (slow ? slow.promise : { ok: true }), make: () => [job("a")] });
    h.pump.setFps(40);
    slow = deferred();
    h.pump.start();
    await h.clock.advance(110); // frames due at 25, 50, 75 and 100 ms fall into the frame
    assert.equal(h.built, 1, "one frame at a time");
    slow.resolve({ ok: true });
    slow = null;
    await flush();
    // four frames behind: 1 to 3 are skipped, 4 goes at once
    assert.equal(h.built, 2);
    assert.equal(h.pump.stats().framesSkipped, 3);
    await h.clock.advance(14);
    assert.equal(h.built, 2);
    await h.clock.advance(1); // frame 5 on its time
    assert.equal(h.built, 3);
    h.pump.stop();
  });

  test("figures of the last second: frames, sent and failed packets, and the totals", async () => {
    let fail = false;
    const h = harness({ answer: () => (fail ? { ok: false, error: "x" } : { ok: true }), make: () => [job("a"), job("b")] });
    h.pump.setFps(10);
    h.pump.start();
    await flush();
    await h.clock.advance(999);
    let s = h.pump.stats();
    assert.deepEqual([s.framesPerSecond, s.packetsPerSecond, s.failedPerSecond], [10, 20, 0]);
    fail = true;
    await h.clock.advance(500);
    s = h.pump.stats();
    assert.deepEqual([s.framesPerSecond, s.packetsPerSecond, s.failedPerSecond], [10, 10, 10]);
    assert.deepEqual([s.framesSent, s.packetsSent, s.packetsFailed], [15, 20, 10]);
    h.pump.stop();
    await h.clock.advance(2000);
    s = h.pump.stats();
    assert.deepEqual([s.framesPerSecond, s.packetsPerSecond, s.failedPerSecond], [0, 0, 0], "nothing sent: the last second is empty");
  });

  test("a stopped pump arms no timer; start sends at once, then every period", async () => {
    const h = harness({ make: () => [job("a")] });
    h.pump.setFps(40);
    assert.deepEqual(h.clock.pending(), []);
    assert.equal(h.pump.isRunning(), false);
    h.pump.start();
    await flush();
    assert.equal(h.built, 1, "first frame before the first tick");
    assert.equal(h.sent.length, 1);
    await h.clock.advance(24);
    assert.equal(h.built, 1);
    await h.clock.advance(1);
    assert.equal(h.built, 2);
    await h.clock.advance(250);
    assert.equal(h.built, 12);
    assert.equal(h.pump.isRunning(), true);
    h.pump.stop();
  });

  test("results: counters and the last error rules", async () => {
    const ok = { ok: true };
    const frames = [
      [job("a", { result: ok })],
      // fails without text, then with text
      [job("b", { result: { ok: false } })],
      [job("c", { result: { ok: false, error: "Cílová IP není IPv4." } })],
      // a failure followed by a success leaves no error
      [job("d", { result: { ok: false, error: "x" } }), job("e", { result: ok })],
      // a success followed by a failure keeps the failure, empty error text counts as none
      [job("f", { result: ok }), job("g", { result: { ok: false, error: "" } })],
      [job("h", { result: { ok: "yes" } })], // only ok === true counts
      [job("i", { result: undefined })],
    ];
    const h = harness({ answer: (j) => j.result, make: (n) => frames[n - 1] });
    const expect = [
      { packetsSent: 1, lastError: "", lastLabel: "a" },
      { packetsSent: 1, lastError: "Socket paket neodeslal.", lastLabel: "a" },
      { packetsSent: 1, lastError: "Cílová IP není IPv4.", lastLabel: "a" },
      { packetsSent: 2, lastError: "", lastLabel: "e" },
      { packetsSent: 3, lastError: "Socket paket neodeslal.", lastLabel: "f" },
      { packetsSent: 3, lastError: "Socket paket neodeslal.", lastLabel: "f" },
      { packetsSent: 3, lastError: "Socket paket neodeslal.", lastLabel: "f" },
    ];
    await h.pump.burst(expect.length);
    assert.equal(h.reports.length, expect.length);
    expect.forEach((want, i) => {
      const { packetsSent, lastError, lastLabel } = h.reports[i];
      assert.deepEqual({ packetsSent, lastError, lastLabel }, want, `frame ${i + 1}`);
    });
  });

  test("a frame whose request the service did not answer says so until a frame is answered", async () => {
    const unanswered = { ok: false, error: "Místní program neodpověděl.", unanswered: true };
    const frames = [
      [job("a")],
      [{ wait: true, result: { ok: false, error: "Čekám na Art-Net uzel." } }, job("b", { result: unanswered })],
      [job("c", { result: unanswered }), { wait: true, result: { ok: false, error: "Čekám na Art-Net uzel." } }],
      [job("d")],
    ];
    const h = harness({ answer: (j) => j.result || { ok: true }, make: (n) => frames[n - 1] });
    await h.pump.burst(frames.length);
    assert.deepEqual(
      h.reports.map((r) => r.unanswered),
      [false, true, true, false],
    );
  });

  test("labels: joined in frame order; an empty frame empties them; unlabelled or failed frames keep them", async () => {
    const frames = [
      [job("sACN universe 1"), job("sACN universe 2")],
      [job("x", { fail: true })],
      [{ packet: [0], sequence: 1 }, { packet: [0], sequence: 2, label: "" }],
      [],
      [job("A"), job("B", { fail: true }), job("C")],
    ];
    const h = harness({ answer: (j) => ({ ok: !j.fail }), make: (n) => frames[n - 1] });
    await h.pump.burst(frames.length);
    assert.deepEqual(
      h.reports.map((r) => r.lastLabel),
      ["sACN universe 1, sACN universe 2", "sACN universe 1, sACN universe 2", "sACN universe 1, sACN universe 2", "", "A, C"],
    );
    assert.deepEqual(h.batches, [2, 1, 2, 3], "one call per frame with jobs");
  });

  test("stop during a frame: no more frames, one report from stop and one when the frame ends", async () => {
    const gate = deferred();
    const h = harness({ answer: () => gate.promise, make: () => [job("a"), job("b")] });
    h.pump.start();
    await flush();
    h.pump.stop();
    assert.equal(h.reports.length, 1);
    assert.equal(h.reports[0].running, false);
    gate.resolve({ ok: true });
    await flush();
    await flush();
    assert.equal(h.sent.length, 2, "the frame finishes its jobs");
    assert.equal(h.reports.length, 2);
    assert.equal(h.reports[1].running, false);
    assert.equal(h.reports[1].lastLabel, "a, b");
    await h.clock.advance(1000);
    assert.equal(h.built, 1);
    assert.deepEqual(h.clock.pending(), []);
  });

  test("burst counts: 4 runs four frames and leaves a stopped pump stopped", async () => {
    const cases = [
      [4, 4],
      [undefined, 1],
      [0, 1],
      [-3, 1],
      [2.1, 3],
      ["2", 2],
    ];
    for (const [times, frames] of cases) {
      const h = harness({ make: () => [job("a")] });
      await h.pump.burst(times);
      assert.equal(h.built, frames, `burst(${String(times)})`);
      assert.equal(h.reports.length, frames);
      assert.equal(h.pump.isRunning(), false);
      assert.deepEqual(h.clock.pending(), []);
    }
  });

  test("burst during a waiting clock frame sends four frames built after the call", async () => {
    const gates = [];
    let level = "lit";
    const h = harness({
      answer: () => {
        const gate = deferred();
        gates.push(gate);
        return gate.promise;
      },
      make: () => [job(level)],
    });
    h.pump.setFps(1);
    h.pump.start();
    await flush();
    assert.equal(h.built, 1);
    level = "dark";
    let done = false;
    const burst = h.pump.burst(4).then(() => (done = true));
    for (let i = 0; i < 5; i++) {
      assert.equal(done, false, `burst finished after ${i} sends`);
      await h.clock.advance(20); // no clock frame falls due at 1 frame per second
      gates.at(-1).resolve({ ok: true });
      await flush();
      await flush();
    }
    await burst;
    assert.ok(done);
    assert.deepEqual(
      h.sent.map((j) => j.label),
      ["lit", "dark", "dark", "dark", "dark"],
    );
    assert.equal(h.pump.isRunning(), true, "burst leaves a running pump running");
    h.pump.stop();
  });

  test("a throwing job source or send ends that frame without a report; the next frame runs", async () => {
    const frames = [
      () => {
        throw new Error("jobs broke");
      },
      () => [job("x", { boom: true })],
      () => [job("fine")],
    ];
    const h = harness({
      answer: (j) => {
        if (j.boom) throw new Error("send broke");
        return { ok: true };
      },
      make: (n) => frames[n - 1](),
    });
    await h.pump.burst(3);
    assert.equal(h.reports.length, 1);
    assert.equal(h.reports[0].lastLabel, "fine");
  });

  test("missing results count as failures without text", async () => {
    const clock = fakeTimers();
    const reports = [];
    const pump = createFramePump({
      ...clock.options,
      jobs: () => [job("a"), job("b")],
      sendAll: async () => [{ ok: true }],
      onTick: (s) => reports.push({ ...s }),
    });
    await pump.burst(1);
    assert.equal(reports[0].packetsSent, 1);
    assert.equal(reports[0].lastError, "Socket paket neodeslal.");
    assert.equal(reports[0].lastLabel, "a");
  });

  test("stats are a fresh object with the listed fields", () => {
    const h = harness();
    const a = h.pump.stats();
    assert.notEqual(a, h.pump.stats());
    assert.deepEqual({ ...a }, {
      running: false,
      fps: 40,
      packetsSent: 0,
      lastError: "",
      lastLabel: "",
      unanswered: false,
      framesPerSecond: 0,
      packetsPerSecond: 0,
      failedPerSecond: 0,
      framesSent: 0,
      framesSkipped: 0,
      packetsFailed: 0,
    });
  });

  test("every wait and its end go through the given timers", async () => {
    const clock = fakeTimers();
    const calls = [];
    const timers = {
      after: (fn, ms) => {
        calls.push(["set", ms]);
        return clock.options.timers.after(fn, ms);
      },
      cancel: (id) => {
        calls.push(["clear", id]);
        clock.options.timers.cancel(id);
      },
    };
    const pump = createFramePump({ jobs: () => [], sendAll: async () => [], timers, now: clock.now });
    pump.start();
    await flush();
    pump.setFps(20);
    pump.stop();
    assert.deepEqual(calls.map((c) => c[0]), ["set", "clear", "set", "clear"]);
    assert.deepEqual([calls[0][1], calls[2][1]], [25, 50]);
    // setting the rate in force again keeps the waiting timer
    pump.start();
    await flush();
    pump.setFps(20);
    assert.deepEqual(calls.slice(4).map((c) => c[0]), ["set"]);
    pump.stop();
  });
});
