// The output engine as the worker runs it, over a fake service and a fake
// clock: what each frame holds when universes join and leave the output,
// terminating packets on STOP, universe discovery every 10 s, and reports.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { OUTPUT_TIME_LIMIT_MS } from "../../assets/js/shared/post.js";
import { flush, jsonReply, outputPage, reportingEngine, restoreTimers, useFakeTimers } from "./helpers.mjs";

const OWN_CID = "0f1e2d3c-4b5a-4697-8877-a6b5c4d3e2f1";

// One engine in frame mode; `frames` holds every /send-frame body as a list
// of {group, universe, sequence, options, kind, priority, values}, `bodies`
// the bodies as sent.
function harness({ stall = () => false } = {}) {
  const frames = [];
  const bodies = [];
  outputPage({
    answer: async (url, body) => {
      bodies.push(body);
      frames.push(
        body.map((item) => {
          const packet = Buffer.from(item.packet, "base64");
          if (packet.length === 530) return { kind: "artnet", universe: packet.readUInt16LE(14), sequence: packet[12], ips: item.ips };
          const discovery = packet.length !== 638;
          const priorities = !discovery && packet[125] === 0xdd;
          return {
            group: item.ip,
            kind: discovery ? "discovery" : priorities ? "priorities" : "data",
            priority: discovery ? null : packet[108],
            values: discovery ? null : packet.subarray(126),
            universe: discovery ? null : packet.readUInt16BE(113),
            sequence: discovery ? null : packet[111],
            options: discovery ? null : packet[112],
            cid: packet.subarray(22, 38).toString("hex"),
            listed: discovery ? [...Array((packet.length - 120) / 2).keys()].map((i) => packet.readUInt16BE(120 + 2 * i)) : null,
          };
        }),
      );
      if (stall()) await new Promise(() => {});
      return jsonReply(200, body.map(() => ({ status: 200, reply: { sent: true } })));
    },
  });
  const { engine, clock, reports, done } = reportingEngine();
  engine.receive({ op: "init", cid: OWN_CID, mode: "frame" });
  const routes = Array.from({ length: 99 }, (_, i) => ({ protocol: "sacn", out: i + 1 }));
  engine.receive({ op: "update", routes, active: [], targets: [], source: { ok: true, source: "" } });
  return { engine, clock, frames, bodies, reports, done, routes };
}

const summary = (frame) =>
  frame.map((p) => {
    if (p.kind === "artnet") return `A${p.universe}/${p.sequence}`;
    if (p.kind === "priorities") return `P${p.universe}/${p.sequence}`;
    return p.kind === "data" ? `${p.universe}/${p.sequence}${p.options ? "T" : ""}` : `D${p.listed}`;
  });

describe("output engine", () => {
  test("STOP: three terminating packets per sACN universe after the last data, numbered on", async () => {
    const h = harness();
    h.engine.receive({ op: "update", active: [1, 2], levels: [[1, new Uint8Array(512).fill(9)]] });
    h.engine.receive({ op: "fps", value: 40 });
    h.engine.receive({ op: "start" });
    await flush();
    await h.clock.advance(50);
    h.engine.receive({ op: "stop", id: 5 });
    await h.clock.advance(0);
    assert.deepEqual(h.frames.map(summary), [
      ["D1,2", "1/1", "2/1"],
      ["1/2", "2/2"],
      ["1/3", "2/3"],
      ["1/4T", "1/5T", "1/6T", "2/4T", "2/5T", "2/6T"],
    ]);
    assert.deepEqual(h.done, [5]);
    assert.ok(h.frames.flat().every((p) => p.cid === OWN_CID.replace(/-/g, "")), "the given CID everywhere");
    await h.clock.advance(1000);
    assert.equal(h.frames.length, 4, "nothing after the stop");
    h.engine.receive({ op: "stop", id: 6 });
    await h.clock.advance(0);
    assert.equal(h.frames.length, 4, "a second stop has nothing left to end");
    assert.deepEqual(h.done, [5, 6]);
  });

  test("a universe that leaves the active set or changes its output is terminated; Art-Net just stops", async () => {
    const h = harness();
    h.engine.receive({ op: "update", active: [1, 2, 3], targets: ["10.0.0.9"] });
    h.routes[2] = { protocol: "artnet", out: 5 };
    h.engine.receive({ op: "update", routes: h.routes.map((r) => ({ ...r })) });
    await h.engine.receive({ op: "burst", times: 1, id: 1 });
    await flush();
    h.engine.receive({ op: "update", active: [2] });
    h.engine.receive({ op: "burst", times: 1, id: 2 });
    await flush();
    h.routes[1] = { protocol: "sacn", out: 40 };
    h.engine.receive({ op: "update", routes: h.routes.map((r) => ({ ...r })) });
    h.engine.receive({ op: "burst", times: 1, id: 3 });
    await flush();
    assert.deepEqual(h.frames.map(summary), [
      ["1/1", "2/1", "A5/1"],
      ["2/2", "1/2T", "1/3T", "1/4T"],
      ["40/3", "2/4T", "2/5T", "2/6T"],
    ]);
  });

  test("universe discovery at start and every 10 s while running, listing the sACN outputs", async () => {
    const h = harness();
    h.routes[1] = { protocol: "sacn", out: 300 };
    h.routes[2] = { protocol: "artnet", out: 2 };
    h.engine.receive({ op: "update", routes: h.routes, active: [3, 2, 1], targets: ["10.0.0.9"] });
    h.engine.receive({ op: "fps", value: 1 });
    h.engine.receive({ op: "start" });
    await flush();
    await h.clock.advance(25000);
    const announcements = h.frames.flat().filter((p) => p.kind === "discovery");
    assert.equal(announcements.length, 3, "at 0, 10 and 20 s");
    for (const p of announcements) {
      assert.equal(p.group, "239.255.250.214");
      assert.deepEqual(p.listed, [1, 300]);
      assert.equal(p.cid, OWN_CID.replace(/-/g, ""));
    }
    const seconds = h.frames.map((f, i) => (f.some((p) => p.kind === "discovery") ? i : -1)).filter((i) => i >= 0);
    assert.deepEqual(seconds, [0, 10, 20]);
    h.engine.receive({ op: "stop", id: 1 });
    await h.clock.advance(30000);
    // a burst while stopped announces nothing
    h.engine.receive({ op: "burst", times: 1, id: 2 });
    await flush();
    assert.equal(h.frames.flat().filter((p) => p.kind === "discovery").length, 3);
  });

  test("a hanging request: the service's silence is reported at the time limit, and the frames go on", async () => {
    let stalled = true;
    const h = harness({ stall: () => stalled });
    // the request's time limit runs on the global timers
    useFakeTimers(h.clock);
    try {
      h.engine.receive({ op: "update", active: [1] });
      h.engine.receive({ op: "start" });
      await flush();
      await h.clock.advance(OUTPUT_TIME_LIMIT_MS - 1);
      assert.equal(h.frames.length, 1, "no new frame while the first one waits");
      assert.equal(h.reports.at(-1).stalled, undefined);
      await h.clock.advance(1);
      const silent = h.reports.at(-1);
      assert.deepEqual([silent.lastError, silent.stalled], ["Místní program neodpověděl.", true], "reported at the time limit");
      assert.equal(h.frames.length, 2, "the next frame at once, and it waits too");
      stalled = false;
      await h.clock.advance(OUTPUT_TIME_LIMIT_MS + 200);
      assert.ok(h.frames.length >= 5, `frames after the stall: ${h.frames.length}`);
      await h.clock.advance(1000);
      const after = h.reports.at(-1);
      assert.deepEqual([after.lastError, after.stalled], ["", undefined]);
      assert.equal(after.failedPerSecond, 0);
      assert.ok(after.framesPerSecond >= 39 && after.framesPerSecond <= 41, `frames per second ${after.framesPerSecond}`);
      assert.equal(after.path, "http");
      assert.ok(after.packetsFailed >= 2, "the failed frame counts its packets");
    } finally {
      restoreTimers();
    }
  });

  test("reports come at most every 100 ms, with what is on the wire for the page's goodbye", async () => {
    const h = harness();
    h.engine.receive({ op: "update", active: [4] });
    h.engine.receive({ op: "fps", value: 44 });
    h.engine.receive({ op: "start" });
    await flush();
    await h.clock.advance(1000);
    assert.ok(h.reports.length >= 9 && h.reports.length <= 11, `reports in a second: ${h.reports.length}`);
    const [[universe, out, next]] = h.reports.at(-1).onWire;
    assert.deepEqual([universe, out], [4, 4]);
    assert.ok(next >= 40 && next <= h.frames.length + 1, `next sequence ${next} after ${h.frames.length} frames`);
  });

  test("a report holds the first terminating packet of each sACN output on the wire: the bytes the engine sends next", async () => {
    const h = harness();
    h.engine.receive({ op: "update", active: [2, 7], levels: [[7, new Uint8Array(512).fill(5)]] });
    h.engine.receive({ op: "burst", times: 2, id: 1 });
    await h.clock.advance(0);
    const { goodbye, onWire } = h.reports.at(-1);
    assert.deepEqual(onWire, [[2, 2, 3], [7, 7, 3]]);
    // The outputs leave: the next frame terminates them.
    h.engine.receive({ op: "update", active: [] });
    h.engine.receive({ op: "burst", times: 1, id: 2 });
    await h.clock.advance(0);
    const ends = h.bodies.at(-1);
    assert.equal(ends.length, 6);
    assert.deepEqual(
      goodbye.map((job) => [job.ip, job.port, job.multicast, Buffer.from(job.packet).toString("base64")]),
      [ends[0], ends[3]].map((body) => [body.ip, body.port, body.multicast, body.packet]),
    );
    assert.equal(goodbye[1].packet[126], 5, "with the last levels");
  });

  test("per-address priorities: right before their universe's data when it starts, changes or joins, then once a second; terminating packets end both streams", async () => {
    const h = harness();
    const first = new Uint8Array(512).fill(150, 9, 15);
    const second = new Uint8Array(512).fill(150, 19, 25);
    // Universe 2 has no entry: it sends no per-address priorities.
    h.engine.receive({ op: "update", active: [1, 2], priority: 1, addressPriorities: [[1, first]] });
    h.engine.receive({ op: "fps", value: 10 });
    h.engine.receive({ op: "start" });
    await flush();
    await h.clock.advance(2550);
    const framesWith = (from, what) => h.frames.slice(from).flatMap((f, i) => (summary(f).some((p) => p.startsWith(what)) ? [i] : []));
    assert.deepEqual(summary(h.frames[0]), ["D1,2", "P1/1", "1/2", "2/1"], "at start, before the data, in its numbering");
    assert.deepEqual(summary(h.frames[1]), ["1/3", "2/2"]);
    assert.deepEqual(framesWith(0, "P1"), [0, 10, 20], "then once a second, not every frame");
    assert.deepEqual(Array.from(h.frames[0][1].values), Array.from(first));
    assert.ok(
      h.frames.flat().every((p) => p.kind === "discovery" || p.priority === 1),
      "the packet priority in every data and per-address packet",
    );

    // A changed entry goes out in the next frame.
    let from = h.frames.length;
    h.engine.receive({ op: "update", addressPriorities: [[1, second]] });
    await h.clock.advance(100);
    assert.deepEqual(framesWith(from, "P1"), [0]);
    assert.deepEqual(Array.from(h.frames[from].find((p) => p.kind === "priorities").values), Array.from(second));

    // A universe that leaves ends with its three terminating packets and no
    // per-address packet after them; back again, it sends them at once.
    from = h.frames.length;
    h.engine.receive({ op: "update", active: [2] });
    await h.clock.advance(100);
    const left = summary(h.frames[from]);
    assert.deepEqual(left.slice(1).map((p) => p.replace(/\/\d+/, "/")), ["1/T", "1/T", "1/T"]);
    await h.clock.advance(1500);
    assert.deepEqual(framesWith(from, "P1"), []);
    h.engine.receive({ op: "update", active: [1, 2] });
    from = h.frames.length;
    await h.clock.advance(100);
    assert.deepEqual(summary(h.frames[from]).slice(0, 2).map((p) => p.replace(/\/\d+$/, "")), ["P1", "1"]);

    // STOP: the terminating packets, with the packet priority, and nothing after.
    from = h.frames.length;
    h.engine.receive({ op: "stop", id: 1 });
    await h.clock.advance(500);
    const ends = h.frames.slice(from).flat();
    assert.deepEqual(ends.map((p) => [p.universe, p.options, p.priority]), [1, 1, 1, 2, 2, 2].map((u) => [u, 0x40, 1]));
    // A burst follows the same rule; output started within the second after
    // it carries them again in its first frame.
    from = h.frames.length;
    h.engine.receive({ op: "burst", times: 2, id: 2 });
    await h.clock.advance(0);
    h.engine.receive({ op: "start" });
    await h.clock.advance(50);
    assert.deepEqual(framesWith(from, "P1"), [0, 2]);
    h.engine.receive({ op: "stop", id: 3 });
    await h.clock.advance(0);
  });
});
