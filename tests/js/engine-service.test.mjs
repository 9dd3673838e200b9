// The output engine while the service keeps the clock: over the output socket
// it hands the service its levels and settings and sends no packets itself;
// only once the socket's close event has come does it fall back to its own
// clock and /send-frame; when another page took the output it sends nothing
// at all. Orders of late answers, closes and reconnects on fake sockets and
// a fake clock, with one rule checked throughout: no /send-frame while a
// socket whose claim was answered has not closed.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { CLOSE_TAKEN } from "../../assets/js/worker/level-messages.js";
import { MODE } from "../../assets/js/worker/engine.js";
import { SILENCE_LIMIT_MS } from "../../assets/js/worker/output-link.js";
import { OUTPUT_TIME_LIMIT_MS } from "../../assets/js/shared/post.js";
import { flush, jsonReply, outputPage, reportingEngine } from "./helpers.mjs";

const OWN_CID = "0f1e2d3c-4b5a-4697-8877-a6b5c4d3e2f1";
const CID_BYTES = [0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x46, 0x97, 0x88, 0x77, 0xa6, 0xb5, 0xc4, 0xd3, 0xe2, 0xf1];
const NO_SERVICE = "Místní program neodpověděl.";

// The kind byte of each level message, and a status answer.
const KIND = { 1: "claim", 2: "update", 3: "start", 4: "stop", 5: "burst", 6: "status" };
const answerOf = (fields = {}) =>
  JSON.stringify({ owner: true, framesPerSecond: 44, packetsPerSecond: 88, failedPerSecond: 0, lastError: "", lastLabel: "sACN universe 1", running: true, ...fields });

function harness({ hold = () => false } = {}) {
  const h = { posted: [], sockets: [], broken: [] };
  // A socket whose claim was answered and whose close event has not come:
  // the service's clock may run for this page.
  const serviceMayRun = () => h.sockets.some((ws) => ws.owned && !ws.closed);
  outputPage({
    answer: async (url, body) => {
      if (serviceMayRun()) h.broken.push(`/send-frame at ${h.clock.now()} beside the service's clock`);
      h.posted.push(body);
      if (hold()) await new Promise((resolve) => (h.release = resolve));
      return jsonReply(200, body.map(() => ({ status: 200, reply: { sent: true } })));
    },
  });
  const makeSocket = (url) => {
    const ws = {
      url,
      sent: [],
      answered: 0,
      closeCalls: 0,
      send(bytes) {
        this.sent.push(Uint8Array.from(bytes));
      },
      close() {
        this.closeCalls += 1;
      },
      kinds() {
        return this.sent.map((m) => KIND[m[1]]);
      },
      // The service answers every message not yet answered.
      answerAll(fields) {
        while (this.answered < this.sent.length) {
          this.answered += 1;
          if (this.answered === 1) this.owned = true;
          this.onmessage({ data: answerOf(fields) });
        }
      },
      closeEvent(code = 1006) {
        this.closed = true;
        this.onclose({ code });
      },
    };
    h.sockets.push(ws);
    return ws;
  };
  Object.assign(h, reportingEngine({ makeSocket }));
  h.engine.receive({ op: "init", cid: OWN_CID, socketUrl: "ws://desk/output", mode: "auto" });
  const routes = Array.from({ length: 99 }, (_, i) => ({ protocol: "sacn", out: i + 1 }));
  h.engine.receive({ op: "update", routes, active: [1, 2], targets: [], source: { ok: true, source: "" } });
  h.last = () => h.reports[h.reports.length - 1];
  h.ws = () => h.sockets[h.sockets.length - 1];
  return h;
}

// The sections of an update message: tag -> body.
function sectionsOf(message) {
  const found = new Map();
  const view = new DataView(message.buffer, message.byteOffset, message.byteLength);
  for (let at = 2; at < message.length; ) {
    const length = view.getUint32(at + 1);
    found.set(message[at], message.subarray(at + 5, at + 5 + length));
    at += 5 + length;
  }
  return found;
}

async function own(h, ws = h.ws()) {
  ws.onopen();
  ws.answerAll();
  await flush();
  ws.answerAll();
  await flush();
  return ws;
}

// The sequence number of universe 1's packets in a /send-frame body.
const sequencesOf = (bodies) => bodies.flat().filter((b) => b.ip === "239.255.0.1").map((b) => Buffer.from(b.packet, "base64")[111]);

describe("output engine with the service's clock", () => {
  test("once the socket is its own, the service gets the whole state and the page's clock stops", async () => {
    const h = harness();
    h.engine.receive({ op: "fps", value: 44 });
    h.engine.receive({ op: "start" });
    await h.clock.advance(30);
    assert.ok(h.posted.length >= 1, "/send-frame while the socket is not open");
    const ws = await own(h);
    assert.deepEqual([...ws.sent[0]], [2, 1, ...CID_BYTES], "the claim first, with the installation's CID");
    assert.deepEqual(ws.kinds().slice(1, 3), ["update", "start"]);
    const update = ws.sent[1];
    // levels of all 99 universes come first: 99 entries of 513 bytes
    assert.deepEqual([...update.subarray(2, 7)], [1, 0, 0, 0xc6, 0x63]);
    // The service numbers on from the page's last packet of each universe it sent.
    const next = h.posted.length + 1;
    assert.deepEqual([...sectionsOf(update).get(7)], [1, 1, next, 2, 1, next]);
    // The sACN priorities as they stand: the default, and no per-address streams.
    assert.deepEqual([...sectionsOf(update).get(8)], [100]);
    assert.equal(sectionsOf(update).get(9).length, 0);
    const posted = h.posted.length;
    await h.clock.advance(1000);
    assert.equal(h.posted.length, posted, "no frame of the page's own any more");
    assert.ok(ws.kinds().includes("status"), "the counters are asked for");
    ws.answerAll();
    await h.clock.advance(200);
    ws.answerAll();
    assert.equal(h.last().path, "socket");
    assert.equal(h.last().framesPerSecond, 44);
    assert.deepEqual(h.last().goodbye, [], "the service says goodbye, not the page");
    assert.deepEqual(h.broken, []);
  });

  test("changes, stop and burst become level messages; stop and burst answer once the service did", async () => {
    const h = harness();
    const ws = await own(h);
    const before = ws.sent.length;
    h.engine.receive({ op: "update", levels: [[1, new Uint8Array(512).fill(7)]] });
    h.engine.receive({ op: "fps", value: 30 });
    h.engine.receive({ op: "burst", times: 4, id: 8 });
    h.engine.receive({ op: "stop", id: 9 });
    assert.deepEqual(ws.kinds().slice(before), ["update", "update", "burst", "stop"]);
    assert.deepEqual([...ws.sent[before + 2]], [2, 5, 4]);
    await flush();
    assert.deepEqual(h.done, []);
    ws.answerAll();
    await flush();
    assert.deepEqual(h.done, [8, 9]);
    assert.equal(h.posted.length, 0, "nothing went by HTTP");
  });

  test("the counters are asked for every 100 ms, one question at a time", async () => {
    const h = harness();
    const ws = await own(h);
    const statuses = () => ws.kinds().filter((k) => k === "status").length;
    const before = statuses();
    await h.clock.advance(1000);
    ws.answerAll();
    assert.equal(statuses() - before, 1, "no second question while the first waits");
    for (let i = 0; i < 10; i++) {
      await h.clock.advance(100);
      ws.answerAll();
    }
    assert.ok(statuses() - before >= 10, `questions in a second: ${statuses() - before}`);
  });

  test("taken by another page: stops at once, no fallback, no goodbye; retake claims again", async () => {
    const h = harness();
    h.engine.receive({ op: "start" });
    const ws = await own(h);
    const posted = h.posted.length; // the page's own frames before the socket opened
    ws.closeEvent(CLOSE_TAKEN);
    await h.clock.advance(3000);
    assert.equal(h.posted.length, posted, "no /send-frame, no terminating packets");
    assert.equal(h.sockets.length, 1, "no reconnection");
    assert.equal(h.last().taken, true);
    assert.equal(h.last().running, false);
    assert.deepEqual(h.last().goodbye, []);
    h.engine.receive({ op: "start" });
    await h.clock.advance(100);
    assert.equal(h.posted.length, posted, "START while taken sends nothing");
    h.engine.receive({ op: "retake", running: true });
    assert.equal(h.engine.mode(), MODE.reclaiming);
    await h.clock.advance(100);
    assert.equal(h.posted.length, posted, "nothing while the claim waits for its answer");
    const again = await own(h);
    assert.deepEqual(again.kinds().slice(0, 3), ["claim", "update", "start"]);
    assert.equal(sectionsOf(again.sent[1]).get(7), undefined, "the page numbered nothing since it handed over");
    assert.notEqual(h.last().taken, true);
  });
});

describe("late answers, closes and reconnects", () => {
  test("a late answer: stalled within the limit, the socket stays, and the answers clear it", async () => {
    const h = harness();
    h.engine.receive({ op: "start" });
    const ws = await own(h);
    const posted = h.posted.length; // the page's first frame, before the claim was answered
    await h.clock.advance(OUTPUT_TIME_LIMIT_MS - 101); // the service answers nothing from here
    ws.answerAll();
    const silentFrom = h.clock.now();
    while (h.last().stalled !== true) await h.clock.advance(10);
    const shownAfter = h.clock.now() - silentFrom;
    assert.ok(shownAfter <= 100 + OUTPUT_TIME_LIMIT_MS, `stalled ${shownAfter} ms after the last answer`);
    assert.deepEqual([h.last().running, h.last().lastError, h.last().path], [false, NO_SERVICE, "socket"]);
    await h.clock.advance(5000);
    assert.equal(ws.closeCalls, 0);
    assert.equal(h.engine.mode(), MODE.stalled);
    ws.answerAll({ framesPerSecond: 40 });
    await flush();
    assert.equal(h.engine.mode(), MODE.service);
    assert.deepEqual([h.last().stalled, h.last().running, h.last().lastError], [undefined, true, ""]);
    assert.equal(h.sockets.length, 1, "one socket, one claim: the service's clock simply went on");
    assert.deepEqual(h.broken, []);
    assert.equal(h.posted.length, posted);
  });

  test("a service silent past the silence limit: the page closes the socket, and its own clock starts only at the close event", async () => {
    const h = harness();
    h.engine.receive({ op: "start" });
    const ws = await own(h);
    const posted = h.posted.length;
    await h.clock.advance(SILENCE_LIMIT_MS + 200);
    assert.equal(ws.closeCalls, 1);
    assert.equal(h.engine.mode(), MODE.closing);
    assert.equal(h.last().lastError, NO_SERVICE);
    h.engine.receive({ op: "update", levels: [[1, new Uint8Array(512).fill(9)]] });
    h.engine.receive({ op: "start" });
    await h.clock.advance(30000); // a browser waits up to a minute for the close handshake
    assert.equal(h.posted.length, posted, "no frame of the page's own before the close event");
    const sent = ws.sent.length;
    ws.closeEvent(1006);
    await h.clock.advance(100);
    assert.equal(ws.sent.length, sent, "nothing went over the closing socket");
    assert.equal(h.engine.mode(), MODE.own);
    assert.ok(h.posted.length >= posted + 3, "the page's own clock by /send-frame");
    assert.equal(h.last().path, "http");
    assert.equal(h.last().lastError, "");
    assert.deepEqual(h.broken, []);
  });

  test("a dropped socket: the page's own clock at once; the reconnection hands its numbering to the service", async () => {
    const h = harness();
    h.engine.receive({ op: "start" });
    const ws = await own(h);
    ws.closeEvent(1006);
    await h.clock.advance(500);
    assert.ok(h.posted.length > 5, "frames by /send-frame");
    assert.equal(h.last().path, "http");
    await h.clock.advance(500); // the link tries again after a second
    assert.equal(h.sockets.length, 2);
    const again = await own(h);
    const numbering = sectionsOf(again.sent[1]).get(7);
    const last = sequencesOf(h.posted).at(-1);
    assert.deepEqual([...numbering.subarray(0, 3)], [1, 1, last + 1], "the service numbers on from the page's last packet");
    assert.equal(again.kinds()[2], "start");
    const posted = h.posted.length;
    await h.clock.advance(1000);
    assert.equal(h.posted.length, posted);
    assert.deepEqual(h.broken, []);
  });

  test("the socket closes while it is stalled: own clock at once, with the same numbering rule", async () => {
    const h = harness();
    h.engine.receive({ op: "start" });
    const ws = await own(h);
    await h.clock.advance(2000);
    assert.equal(h.engine.mode(), MODE.stalled);
    ws.closeEvent(1006);
    await h.clock.advance(100);
    assert.equal(h.engine.mode(), MODE.own);
    assert.ok(h.posted.length >= 3);
    assert.deepEqual(h.broken, []);
  });

  test("taken while stalled: nothing more from this page", async () => {
    const h = harness();
    h.engine.receive({ op: "start" });
    const ws = await own(h);
    const posted = h.posted.length;
    await h.clock.advance(2000);
    ws.closeEvent(CLOSE_TAKEN);
    await h.clock.advance(3000);
    assert.equal(h.engine.mode(), MODE.taken);
    assert.equal(h.posted.length, posted);
  });

  test("the handover waits for the page's frame in flight; its numbers go to the service", async () => {
    let holding = false;
    const h = harness({ hold: () => holding });
    h.engine.receive({ op: "start" });
    await h.clock.advance(100);
    holding = true;
    await h.clock.advance(25); // a frame whose answer is slow
    const ws = h.ws();
    ws.onopen();
    ws.answerAll();
    await flush();
    assert.equal(h.engine.mode(), MODE.handover);
    assert.deepEqual(ws.kinds(), ["claim"], "no state, no start while the page's frame is in flight");
    holding = false;
    h.release();
    await flush();
    await flush();
    assert.deepEqual(ws.kinds(), ["claim", "update", "start"]);
    const numbering = sectionsOf(ws.sent[1]).get(7);
    assert.equal(numbering[2], sequencesOf(h.posted).at(-1) + 1);
    assert.equal(h.engine.mode(), MODE.service);
  });

  test("stopped during the handover: the page's universes get their goodbye first, then the service is stopped", async () => {
    let holding = false;
    const h = harness({ hold: () => holding });
    h.engine.receive({ op: "start" });
    await h.clock.advance(100);
    holding = true;
    await h.clock.advance(25);
    const ws = h.ws();
    ws.onopen();
    ws.answerAll();
    await flush();
    h.engine.receive({ op: "stop", id: 3 });
    holding = false;
    h.release();
    await h.clock.advance(0);
    const goodbye = h.posted.at(-1).map((b) => Buffer.from(b.packet, "base64")[112]);
    assert.deepEqual(goodbye, Array(6).fill(0x40), "three terminating packets per universe by /send-frame");
    assert.deepEqual(ws.kinds(), ["claim", "update", "stop"]);
    ws.answerAll();
    await flush();
    assert.deepEqual(h.done, [3]);
  });
});
