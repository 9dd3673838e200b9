// The frame pump with a fake clock and fake timers, once with the one-by-one
// send function and once with sendAll: both must leave the same counters.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { createFramePump } from "../../assets/js/worker/frame-pump.js";
import { fakeTimers, flush } from "./helpers.mjs";

function deferred() {
  let resolve;
  const promise = new Promise((r) => (resolve = r));
  return { promise, resolve };
}

// A pump wired to a scripted send. `answer(job)` gives the result (or a
// promise of it); every sent job is recorded, every report kept.
function harness(mode, { answer = () => ({ ok: true }) } = {}) {
  const clock = fakeTimers();
  const h = { clock, sent: [], reports: [], batches: [], answer, built: 0 };
  const send = async (job) => {
    h.sent.push(job);
    return h.answer(job);
  };
  const options = { send, onTick: (stats) => h.reports.push({ ...stats }), ...clock.options };
  if (mode === "sendAll") {
    options.send = () => assert.fail("send must not be used when sendAll is given");
    options.sendAll = async (jobs) => {
      h.batches.push(jobs.length);
      const results = [];
      for (const job of jobs) results.push(await send(job));
      return results;
    };
  }
  h.pump = createFramePump(options);
  // Job source: `make()` gives this pump's list; counts how often it ran.
  h.jobs = (make) =>
    h.pump.setJobs(() => {
      h.built += 1;
      return make(h.built);
    });
  h.intervals = () => clock.pending().filter((t) => t.repeat).map((t) => t.ms);
  return h;
}

const job = (label, extra = {}) => ({ packet: [label], sequence: 1, label, ...extra });

for (const mode of ["one by one", "sendAll"]) {
  describe(`frame pump, ${mode}`, () => {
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
      const h = harness(mode);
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
        const h = harness(mode);
        h.jobs(() => [job("a")]);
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

    test("a pump longer than a period skips the frames it covers instead of sending them late", async () => {
      let slow = null;
      const h = harness(mode, { answer: () => (slow ? slow.promise : { ok: true }) });
      h.jobs(() => [job("a")]);
      h.pump.setFps(40);
      slow = deferred();
      h.pump.start();
      await h.clock.advance(110); // frames due at 25, 50, 75 and 100 ms fall into the pump
      slow.resolve({ ok: true });
      slow = null;
      await flush();
      assert.equal(h.built, 1);
      assert.equal(h.pump.stats().framesSkipped, 4);
      await h.clock.advance(15); // the frame due at 125 ms comes on time
      assert.equal(h.built, 2);
      h.pump.stop();
    });

    test("figures of the last second: frames, sent and failed packets, and the totals", async () => {
      let fail = false;
      const h = harness(mode, { answer: () => (fail ? { ok: false, error: "x" } : { ok: true }) });
      h.jobs(() => [job("a"), job("b")]);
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

    test("a stopped pump arms no timer; start pumps at once, then every interval", async () => {
      const h = harness(mode);
      h.jobs(() => [job("a")]);
      h.pump.setFps(40);
      assert.deepEqual(h.intervals(), []);
      assert.equal(h.pump.isRunning(), false);
      h.pump.start();
      await flush();
      assert.equal(h.built, 1, "first batch before the first tick");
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

    test("results: counters, last packet and sequence, last error rules", async () => {
      const h = harness(mode, {
        answer: (j) => j.result,
      });
      const ok = { ok: true };
      h.jobs((n) =>
        [
          [job("a", { packet: [1], sequence: 5, result: ok })],
          // fails without text, then with text
          [job("b", { result: { ok: false } })],
          [job("c", { result: { ok: false, error: "Cílová IP není IPv4." } })],
          // a failure followed by a success leaves no error
          [job("d", { result: { ok: false, error: "x" } }), job("e", { packet: [2], sequence: 6, result: ok })],
          // a success followed by a failure keeps the failure, empty error text counts as none
          [job("f", { packet: [3], sequence: 7, result: ok }), job("g", { result: { ok: false, error: "" } })],
          [job("h", { result: { ok: "yes" } })], // only ok === true counts
          [job("i", { result: undefined })],
        ][n - 1],
      );
      const expect = [
        { packetsSent: 1, lastError: "", lastPacket: [1], lastSequence: 5, lastLabel: "a" },
        { packetsSent: 1, lastError: "Socket paket neodeslal.", lastPacket: [1], lastSequence: 5, lastLabel: "a" },
        { packetsSent: 1, lastError: "Cílová IP není IPv4.", lastPacket: [1], lastSequence: 5, lastLabel: "a" },
        { packetsSent: 2, lastError: "", lastPacket: [2], lastSequence: 6, lastLabel: "e" },
        { packetsSent: 3, lastError: "Socket paket neodeslal.", lastPacket: [3], lastSequence: 7, lastLabel: "f" },
        { packetsSent: 3, lastError: "Socket paket neodeslal.", lastPacket: [3], lastSequence: 7, lastLabel: "f" },
        { packetsSent: 3, lastError: "Socket paket neodeslal.", lastPacket: [3], lastSequence: 7, lastLabel: "f" },
      ];
      await h.pump.burst(expect.length);
      assert.equal(h.reports.length, expect.length);
      expect.forEach((want, i) => {
        const got = h.reports[i];
        assert.deepEqual(
          {
            packetsSent: got.packetsSent,
            lastError: got.lastError,
            lastPacket: Array.from(got.lastPacket),
            lastSequence: got.lastSequence,
            lastLabel: got.lastLabel,
          },
          want,
          `pump ${i + 1}`,
        );
      });
    });

    test("labels: joined in batch order; empty batch empties them; unlabelled or failed batches keep them", async () => {
      const h = harness(mode, { answer: (j) => ({ ok: !j.fail }) });
      const batches = [
        [job("sACN universe 1"), job("sACN universe 2")],
        [job("x", { fail: true })],
        [{ packet: [0], sequence: 1 }, { packet: [0], sequence: 2, label: "" }],
        [],
        [job("A"), job("B", { fail: true }), job("C")],
      ];
      h.jobs((n) => batches[n - 1]);
      await h.pump.burst(batches.length);
      assert.deepEqual(
        h.reports.map((r) => r.lastLabel),
        ["sACN universe 1, sACN universe 2", "sACN universe 1, sACN universe 2", "sACN universe 1, sACN universe 2", "", "A, C"],
      );
      if (mode === "sendAll") assert.deepEqual(h.batches, [2, 1, 2, 3], "one call per non-empty batch");
    });

    test("actualFps counts successes of the last 1000 ms, kept while nothing is sent", async () => {
      const h = harness(mode, { answer: (j) => ({ ok: !j.fail }) });
      let list = [job("a"), job("b"), job("c")];
      h.jobs(() => list);
      h.pump.setFps(10); // every 100 ms
      h.pump.start();
      await flush();
      assert.equal(h.pump.stats().actualFps, 3);
      await h.clock.advance(1000); // ten more pumps: stamps from t0 .. t0+1000
      assert.equal(h.pump.stats().actualFps, 33, "a stamp exactly 1000 ms old stays");
      await h.clock.advance(100);
      assert.equal(h.pump.stats().actualFps, 33, "the oldest three leave as three new come");
      list = [];
      await h.clock.advance(5000);
      assert.equal(h.pump.stats().actualFps, 33, "no sends: the count stands");
      assert.equal(h.reports.at(-1).actualFps, 33);
      assert.equal(h.reports.at(-1).lastLabel, "");
      list = [job("late", { fail: true })];
      await h.clock.advance(100);
      assert.equal(h.pump.stats().actualFps, 33, "failures leave no stamps");
      list = [job("one")];
      await h.clock.advance(100);
      assert.equal(h.pump.stats().actualFps, 1, "the next success drops every stale stamp");
      h.pump.stop();
    });

    test("ticks that fall due during a slow pump are dropped, not queued", async () => {
      const gate = deferred();
      const h = harness(mode, { answer: () => gate.promise });
      h.jobs(() => [job("a")]);
      h.pump.start();
      await h.clock.advance(200); // eight ticks while the first send waits
      assert.equal(h.built, 1);
      gate.resolve({ ok: true });
      await flush();
      assert.equal(h.reports.length, 1);
      await h.clock.advance(24);
      assert.equal(h.built, 1, "nothing catches up");
      await h.clock.advance(1);
      assert.equal(h.built, 2);
      h.pump.stop();
    });

    test("stop during a pump: no more ticks, one report from stop and one when the pump ends", async () => {
      const gate = deferred();
      const h = harness(mode, { answer: () => gate.promise });
      h.jobs(() => [job("a"), job("b")]);
      h.pump.start();
      await flush();
      h.pump.stop();
      assert.equal(h.reports.length, 1);
      assert.equal(h.reports[0].running, false);
      gate.resolve({ ok: true });
      await flush();
      await flush();
      assert.equal(h.sent.length, 2, "the pump finishes its batch");
      assert.equal(h.reports.length, 2);
      assert.equal(h.reports[1].running, false);
      assert.equal(h.reports[1].lastLabel, "a, b");
      await h.clock.advance(1000);
      assert.equal(h.built, 1);
    });

    test("burst counts: 4 runs four pumps and leaves a stopped pump stopped", async () => {
      const cases = [
        [4, 4],
        [undefined, 1],
        [0, 1],
        [-3, 1],
        [2.1, 3],
        ["2", 2],
      ];
      for (const [times, pumps] of cases) {
        const h = harness(mode);
        h.jobs(() => [job("a")]);
        await h.pump.burst(times);
        assert.equal(h.built, pumps, `burst(${String(times)})`);
        assert.equal(h.reports.length, pumps);
        assert.equal(h.pump.isRunning(), false);
        assert.deepEqual(h.intervals(), []);
      }
    });

    test("burst during a waiting timer pump sends four batches built after the call", async () => {
      const gates = [];
      const h = harness(mode, {
        answer: () => {
          const gate = deferred();
          gates.push(gate);
          return gate.promise;
        },
      });
      let level = "lit";
      h.jobs(() => [job(level)]);
      h.pump.setFps(1);
      h.pump.start();
      await flush();
      assert.equal(h.built, 1);
      level = "dark";
      let done = false;
      const burst = h.pump.burst(4).then(() => (done = true));
      for (let i = 0; i < 5; i++) {
        assert.equal(done, false, `burst finished after ${i} sends`);
        await h.clock.advance(20); // no tick falls due at 1 frame per second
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

    test("a throwing job source or send ends that pump without a report; the next pump runs", async () => {
      const h = harness(mode, {
        answer: (j) => {
          if (j.boom) throw new Error("send broke");
          return { ok: true };
        },
      });
      const batches = [
        () => {
          throw new Error("jobs broke");
        },
        () => [job("x", { boom: true })],
        () => [job("fine")],
      ];
      h.jobs((n) => batches[n - 1]());
      await h.pump.burst(3);
      assert.equal(h.reports.length, 1);
      assert.equal(h.reports[0].lastLabel, "fine");
    });

    test("stats are a fresh object with the listed fields", () => {
      const h = harness(mode);
      const a = h.pump.stats();
      assert.notEqual(a, h.pump.stats());
      assert.deepEqual({ ...a }, {
        running: false,
        fps: 40,
        actualFps: 0,
        packetsSent: 0,
        lastError: "",
        lastPacket: null,
        lastSequence: 0,
        lastLabel: "",
        framesPerSecond: 0,
        packetsPerSecond: 0,
        failedPerSecond: 0,
        framesSent: 0,
        framesSkipped: 0,
        packetsFailed: 0,
      });
    });
  });
}

describe("frame pump, sendAll specifics", () => {
  test("missing results count as failures without text", async () => {
    const clock = fakeTimers();
    const reports = [];
    const pump = createFramePump({
      ...clock.options,
      send: () => assert.fail("not used"),
      sendAll: async () => [{ ok: true }],
      onTick: (s) => reports.push({ ...s }),
    });
    pump.setJobs(() => [job("a"), job("b")]);
    await pump.burst(1);
    assert.equal(reports[0].packetsSent, 1);
    assert.equal(reports[0].lastError, "Socket paket neodeslal.");
    assert.equal(reports[0].lastLabel, "a");
  });
});

describe("frame pump ticks from the timers it is given", () => {
  test("every arm and disarm goes through the given timers", async () => {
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
    const pump = createFramePump({ send: async () => ({ ok: true }), timers, now: clock.now });
    pump.start();
    pump.setFps(20);
    pump.stop();
    assert.deepEqual(calls.map((c) => c[0]), ["set", "clear", "set", "clear"]);
    assert.equal(calls[2][1], 50);
    // setting the rate in force again keeps the running timer
    pump.start();
    pump.setFps(20);
    assert.deepEqual(calls.slice(4).map((c) => c[0]), ["set"]);
    pump.stop();
  });
});
