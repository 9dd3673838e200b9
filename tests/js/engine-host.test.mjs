// The page's side of the output engine with a recording stand-in for the
// worker: only changes are sent, a worker that never loads is replaced by the
// engine on the page, and the goodbye beacons when the page goes away.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { createEngineHost } from "../../assets/js/page/engine-host.js";
import { networkSource } from "../../assets/js/page/network.js";
import { state } from "../../assets/js/page/state.js";
import { SACN_PORT } from "../../assets/js/shared/constants.js";
import { E131_STREAM_TERMINATED, sacnMulticast, sacnPacket } from "../../assets/js/worker/sacn.js";
import { fakeTimers, flush, outputPage } from "./helpers.mjs";

const CID = "0f1e2d3c-4b5a-4697-8877-a6b5c4d3e2f1";

function recordingWorker() {
  const worker = {
    posted: [],
    terminated: false,
    postMessage: (msg) => worker.posted.push(msg),
    terminate: () => (worker.terminated = true),
  };
  return worker;
}

function setup({ makeWorker } = {}) {
  outputPage();
  const clock = fakeTimers();
  const worker = recordingWorker();
  const shown = [];
  const host = createEngineHost({
    state,
    sourceOf: networkSource,
    onStats: (s) => shown.push(s),
    clock: clock.options.timers,
    now: clock.now,
    cid: CID,
    socketUrl: "ws://127.0.0.1:47621/output",
    makeWorker: makeWorker || (() => worker),
  });
  const updates = () => worker.posted.filter((m) => m.op === "update");
  return { clock, worker, host, shown, updates };
}

describe("engine host", () => {
  test("the engine is made first; each sync sends only what changed, levels only of active universes", async () => {
    const { clock, worker, host, updates } = setup();
    assert.deepEqual(worker.posted[0], {
      op: "init",
      cid: "0f1e2d3c-4b5a-4697-8877-a6b5c4d3e2f1",
      socketUrl: "ws://127.0.0.1:47621/output",
      mode: undefined,
    });
    await clock.advance(20);
    const [first] = updates();
    assert.deepEqual(Object.keys(first).sort(), ["active", "addressPriorities", "op", "priority", "routes", "source", "targets"]);
    assert.deepEqual([first.priority, first.addressPriorities], [100, []]);
    assert.equal(first.routes.length, 99);
    await clock.advance(100);
    assert.equal(updates().length, 1, "nothing changed, nothing sent");

    state.active.add(2);
    state.buffers[1].setChannel(3, 77);
    state.buffers[5].setChannel(1, 1); // not active: not sent
    state.discovered = [{ protocol: "Art-Net", ip: "10.0.0.4" }];
    await clock.advance(20);
    const second = updates()[1];
    assert.deepEqual(second.active, [2]);
    assert.deepEqual(second.targets, ["10.0.0.4"]);
    assert.deepEqual(second.levels.map(([u, slots]) => [u, slots[2], slots.length]), [[2, 77, 512]]);
    assert.equal(second.routes, undefined);

    state.buffers[1].setChannel(3, 77); // the same level again
    state.discovered = [{ protocol: "Art-Net", ip: "10.0.0.4" }, { protocol: "sACN", ip: "10.0.0.5" }];
    await clock.advance(20);
    assert.equal(updates().length, 2, "equal levels and targets are not sent again");

    state.routes[1] = { protocol: "sacn", out: 9 };
    host.start();
    const ops = worker.posted.slice(-2).map((m) => m.op);
    assert.deepEqual(ops, ["update", "start"], "start sends the changes first");
    assert.equal(host.isRunning(), true);
  });

  test("the sACN priorities follow the settings and the fixture under test, sent only when they change", async () => {
    const { clock, updates } = setup();
    state.routes[0] = { protocol: "sacn", out: 1 };
    state.active.add(1);
    state.fixtures = [{ id: 3, patch: { universe_number: 1, start_address: 5, footprint: 2 } }];
    await clock.advance(20);
    // What each step sends: [priority, per-address entries as [universe, addresses not 0]]
    const sentNow = async () => {
      const before = updates().length;
      await clock.advance(20);
      const msg = updates()[before];
      if (!msg) return "nothing";
      const entries = msg.addressPriorities?.map(([u, bytes]) => [u, [...bytes.keys()].filter((i) => bytes[i]).map((i) => [i + 1, bytes[i]])]);
      return [msg.priority, entries];
    };
    const steps = [
      ["option on", () => (state.onlyTested = true), [1, [[1, []]]]],
      ["a fixture under test", () => (state.liveId = 3), [undefined, [[1, [[5, 100], [6, 100]]]]]],
      ["nothing changed", () => {}, "nothing"],
      ["another priority", () => (state.sacnPriority = 200), [undefined, [[1, [[5, 200], [6, 200]]]]]],
      ["option off", () => (state.onlyTested = false), [200, []]],
    ];
    for (const [name, change, want] of steps) {
      change();
      assert.deepEqual(await sentNow(), want, name);
    }
  });

  test("stop and burst are answered by the engine, or count as done after 1.5 s", async () => {
    const { clock, worker, host } = setup();
    let stopped = false;
    host.stop().then(() => (stopped = true));
    const ask = worker.posted.at(-1);
    assert.equal(ask.op, "stop");
    worker.onmessage({ data: { type: "stats", stats: { lastLabel: "x", running: true, fps: 40 } } });
    assert.equal(host.stats().running, false, "the page's own flag wins");
    worker.onmessage({ data: { type: "done", id: ask.id } });
    await flush();
    assert.equal(stopped, true);
    let burst = false;
    host.burst(4).then(() => (burst = true));
    assert.deepEqual({ ...worker.posted.at(-1), id: 0 }, { op: "burst", times: 4, id: 0 });
    await clock.advance(1499);
    assert.equal(burst, false);
    await clock.advance(1);
    assert.equal(burst, true, "an engine that does not answer does not hang the page");
  });

  test("a service that does not answer: not shown as sending while the page wants output, until it answers", () => {
    const { worker, host, shown } = setup();
    host.start();
    worker.onmessage({ data: { type: "stats", stats: { running: false, stalled: true, lastError: "Místní program neodpověděl." } } });
    assert.deepEqual([shown.at(-1).running, shown.at(-1).lastError], [false, "Místní program neodpověděl."]);
    assert.equal(host.isRunning(), true, "the page still wants output: it resumes by itself");
    worker.onmessage({ data: { type: "stats", stats: { running: true, lastError: "" } } });
    assert.deepEqual([shown.at(-1).running, shown.at(-1).lastError], [true, ""]);
  });

  test("a worker that never loads is replaced by the engine on the page, which gets everything again", async () => {
    const { clock, worker, host, shown } = setup();
    state.active.add(1);
    host.setFps(30);
    host.start();
    worker.onerror({ preventDefault() {} });
    assert.equal(worker.terminated, true);
    await flush();
    // The engine on the page reports as the worker would.
    assert.ok(shown.length >= 1);
    assert.equal(host.stats().running, true);
    host.stop();
    await clock.advance(0);
  });

  test("a fault in a worker that has answered starts no second engine", () => {
    const { worker } = setup();
    worker.onmessage({ data: { type: "stats", stats: {} } });
    worker.onerror({ preventDefault() {} });
    assert.equal(worker.terminated, false);
  });

  test("leaving: three terminating packets per universe on the wire as beacons under 60 kB, numbered ahead", async () => {
    const { clock, worker, host } = setup();
    const onWire = Array.from({ length: 99 }, (_, i) => [i + 1, i + 1, 255 - (i % 3)]);
    for (const [u] of onWire) state.buffers[u - 1].setChannel(1, u);
    // The engine's report: the first terminating packet of each output, numbered next.
    const goodbye = onWire.map(([u, out, next]) => ({
      ip: sacnMulticast(out),
      port: SACN_PORT,
      multicast: true,
      packet: sacnPacket(out, state.buffers[u - 1].slots, next, 100, CID, E131_STREAM_TERMINATED),
    }));
    worker.onmessage({ data: { type: "stats", stats: { onWire, goodbye } } });
    const beacons = [];
    await clock.advance(30); // a frame may have left since the report
    host.leave((url, text) => beacons.push([url, text]));
    assert.equal(worker.posted.at(-1).op, "leave");
    assert.ok(beacons.length > 1);
    const packets = [];
    for (const [url, text] of beacons) {
      assert.equal(url, "/send-frame");
      assert.ok(text.length <= 60000, `beacon of ${text.length} bytes`);
      for (const body of JSON.parse(text)) packets.push([body.ip, Buffer.from(body.packet, "base64")]);
    }
    assert.equal(packets.length, 3 * 99);
    const first = packets.slice(0, 3);
    assert.deepEqual(first.map(([ip]) => ip), Array(3).fill("239.255.0.1"));
    // next 255; in 30 ms at 40 fps up to two frames may have left, and one
    // more for safety: 255 + 3 wraps to 3

    assert.deepEqual(first.map(([, p]) => [p[111], p[112], p.readUInt16BE(113), p[126]]), [
      [3, 0x40, 1, 1],
      [4, 0x40, 1, 1],
      [5, 0x40, 1, 1],
    ]);
    assert.deepEqual([...first[0][1].subarray(22, 26)], [0x0f, 0x1e, 0x2d, 0x3c], "the page's CID");
  });
});

test("without workers the engine runs on the page and sends by /send-frame", async () => {
  const { clock, host, shown } = setup({
    makeWorker: () => {
      throw new Error("no workers here");
    },
  });
  const { requests } = outputPage({
    answer: (url, body) => ({ status: 200, text: JSON.stringify(body.map(() => ({ status: 200, reply: {} }))) }),
  });
  state.routes[0] = { protocol: "sacn", out: 1 };
  state.active.add(1);
  await host.burst(1);
  await clock.advance(0);
  assert.deepEqual(requests.map((r) => [r.url, r.body.length]), [["/send-frame", 1]]);
  assert.equal(host.stats().packetsSent, 1);
  assert.ok(shown.length >= 1);
});
