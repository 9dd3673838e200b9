// The output engine while the service keeps the clock: over the output socket
// it hands the service its levels and settings and sends no packets itself;
// without the socket it falls back to its own clock and /send-frame; when
// another page took the output it sends nothing at all.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { CLOSE_TAKEN } from "../../assets/js/worker/level-messages.js";
import { flush, jsonReply, outputPage, reportingEngine } from "./helpers.mjs";

const OWN_CID = "0f1e2d3c-4b5a-4697-8877-a6b5c4d3e2f1";
const CID_BYTES = [0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x46, 0x97, 0x88, 0x77, 0xa6, 0xb5, 0xc4, 0xd3, 0xe2, 0xf1];

// The kind byte of each level message, and a status answer.
const KIND = { 1: "claim", 2: "update", 3: "start", 4: "stop", 5: "burst", 6: "status" };
const answerOf = (fields = {}) =>
  JSON.stringify({ owner: true, framesPerSecond: 44, packetsPerSecond: 88, failedPerSecond: 0, lastError: "", lastLabel: "sACN universe 1", running: true, ...fields });

function harness() {
  const posted = []; // /send-frame bodies
  outputPage({
    answer: async (url, body) => {
      posted.push(body);
      return jsonReply(200, body.map(() => ({ status: 200, reply: { sent: true } })));
    },
  });
  const sockets = [];
  const makeSocket = (url) => {
    const ws = {
      url,
      sent: [],
      send(bytes) {
        this.sent.push(Uint8Array.from(bytes));
      },
      close() {},
      kinds() {
        return this.sent.map((m) => KIND[m[1]]);
      },
      // The service answers every message not yet answered.
      answerAll(fields) {
        while (this.answered < this.sent.length) {
          this.answered += 1;
          this.onmessage({ data: answerOf(fields) });
        }
      },
      answered: 0,
    };
    sockets.push(ws);
    return ws;
  };
  const { engine, clock, reports, done } = reportingEngine({ makeSocket });
  engine.receive({ op: "init", cid: OWN_CID, socketUrl: "ws://desk/output", mode: "auto" });
  const routes = Array.from({ length: 99 }, (_, i) => ({ protocol: "sacn", out: i + 1 }));
  engine.receive({ op: "update", routes, active: [1, 2], targets: [], source: { ok: true, source: "" } });
  return { engine, clock, posted, sockets, reports, done, last: () => reports[reports.length - 1] };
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

async function own(h, ws = h.sockets[h.sockets.length - 1]) {
  ws.onopen();
  ws.answerAll();
  await flush();
  ws.answerAll();
  await flush();
  return ws;
}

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
    const posted = h.posted.length;
    await h.clock.advance(1000);
    assert.equal(h.posted.length, posted, "no frame of the page's own any more");
    assert.ok(ws.kinds().includes("status"), "the counters are asked for");
    ws.answerAll();
    await h.clock.advance(200);
    assert.equal(h.last().path, "socket");
    assert.equal(h.last().framesPerSecond, 44);
    assert.deepEqual(h.last().goodbye, [], "the service says goodbye, not the page");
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

  test("taken by another page: stops at once, no fallback, no goodbye; retake claims again", async () => {
    const h = harness();
    h.engine.receive({ op: "start" });
    const ws = await own(h);
    const posted = h.posted.length; // the page's own frames before the socket opened
    ws.onclose({ code: CLOSE_TAKEN });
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
    const again = await own(h);
    assert.deepEqual(again.kinds().slice(0, 3), ["claim", "update", "start"]);
    assert.equal(sectionsOf(again.sent[1]).get(7), undefined, "the page numbered nothing since it handed over");
    assert.notEqual(h.last().taken, true);
  });

  test("a dropped socket: the page's own clock takes over by /send-frame at once", async () => {
    const h = harness();
    h.engine.receive({ op: "start" });
    const ws = await own(h);
    const posted = h.posted.length;
    ws.onclose({ code: 1006 });
    await h.clock.advance(100);
    assert.ok(h.posted.length > posted);
    assert.equal(h.last().path, "http");
  });
});
