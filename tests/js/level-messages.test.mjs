// The output socket's level messages as the page writes them, against
// annotated bytes (the layout of docs/output-socket.md), and the page's hold
// on the socket: claim first, one answer per message, the output taken away.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import {
  CLOSE_TAKEN,
  burstMessage,
  claimMessage,
  decodeStatus,
  startMessage,
  statusMessage,
  stopMessage,
  updateMessage,
} from "../../assets/js/worker/level-messages.js";
import { LINK_CLOSED, LINK_OWNER, LINK_TAKEN, createOutputLink } from "../../assets/js/worker/output-link.js";

const ipv4Parts = (text) => {
  const parts = String(text).split(".").map(Number);
  return parts.length === 4 && parts.every((p) => Number.isInteger(p) && p >= 0 && p <= 255) ? parts : null;
};
const CID = Array.from({ length: 16 }, (_, i) => 0xa0 + i);

describe("level messages", () => {
  test("claim, start, stop, status and burst", () => {
    assert.deepEqual([...claimMessage(CID)], [0x02, 0x01, ...CID]);
    assert.deepEqual([...startMessage()], [0x02, 0x03]);
    assert.deepEqual([...stopMessage()], [0x02, 0x04]);
    assert.deepEqual([...statusMessage()], [0x02, 0x06]);
    const bursts = [
      [4, 4],
      [0, 1],
      [undefined, 1],
      [2.2, 3],
      [1000, 255],
    ];
    for (const [asked, sent] of bursts) assert.deepEqual([...burstMessage(asked)], [0x02, 0x05, sent], String(asked));
    assert.throws(() => claimMessage([1, 2, 3]), RangeError);
  });

  test("an update with every section, in the documented order", () => {
    const slots = new Uint8Array(512);
    slots[0] = 0xff;
    slots[511] = 0x11;
    const message = updateMessage(
      {
        levels: [[3, slots]],
        routes: [
          { protocol: "sacn", out: 300 },
          { protocol: "artnet", out: 7 },
          { protocol: "sacn", out: 1.5 }, // no whole number: the service refuses it
        ],
        active: [3, 1],
        targets: ["10.0.0.5"],
        source: { ok: true, source: "192.168.1.20" },
        fps: 44,
        numbering: [[3, 200, 17]],
      },
      ipv4Parts,
    );
    const want = [
      0x02, 0x02, // version 2, update
      0x01, 0x00, 0x00, 0x02, 0x01, 0x03, ...slots, // levels: 513 bytes, universe 3
      0x02, 0x00, 0x00, 0x00, 0x0f, // routes: 15 bytes
      0x02, 0x00, 0x00, 0x01, 0x2c, // universe 1: sACN 300
      0x01, 0x00, 0x00, 0x00, 0x07, // universe 2: Art-Net 7
      0x02, 0xff, 0xff, 0xff, 0xff, // universe 3: sACN, unusable number
      0x03, 0x00, 0x00, 0x00, 0x02, 0x03, 0x01, // active: 3, then 1
      0x04, 0x00, 0x00, 0x00, 0x04, 10, 0, 0, 5, // targets
      0x05, 0x00, 0x00, 0x00, 0x05, 0x01, 192, 168, 1, 20, // source: this address
      0x06, 0x00, 0x00, 0x00, 0x01, 44, // rate
      0x07, 0x00, 0x00, 0x00, 0x03, 3, 200, 17, // numbering: universe 3 goes on at ArtDmx 200, E1.31 17
    ];
    assert.deepEqual([...message], want);
  });

  test("source: the system's choice, an address, or a setting that is not valid", () => {
    const cases = [
      [{ ok: true, source: "" }, [0, 0, 0, 0, 0]],
      [{ ok: true, source: "10.1.2.3" }, [1, 10, 1, 2, 3]],
      [{ ok: false, error: "IP tohoto počítače a maska musí být IPv4." }, [2, 0, 0, 0, 0]],
    ];
    for (const [source, body] of cases) {
      assert.deepEqual([...updateMessage({ source }, ipv4Parts)], [2, 2, 5, 0, 0, 0, 5, ...body], JSON.stringify(source));
    }
    assert.equal(updateMessage({}, ipv4Parts), null, "nothing to say");
    assert.deepEqual([...updateMessage({ active: [] }, ipv4Parts)], [2, 2, 3, 0, 0, 0, 0], "nothing active is a change");
  });

  test("the service's answer is read only when it is one", () => {
    const answer = '{"failedPerSecond":0,"framesPerSecond":40,"owner":true,"packetsPerSecond":80,"running":true}';
    assert.equal(decodeStatus(answer).framesPerSecond, 40);
    for (const text of ["", "[]", '{"errors":[],"frame":1,"sent":1}', '{"owner":1,"framesPerSecond":1,"packetsPerSecond":1}']) {
      assert.equal(decodeStatus(text), null, text);
    }
  });
});

// A socket the test drives: what the page sent, and the service's side.
function fakeSockets() {
  const made = [];
  const makeSocket = (url) => {
    const ws = {
      url,
      sent: [],
      closed: false,
      send(bytes) {
        this.sent.push([...bytes]);
      },
      close() {
        this.closed = true;
      },
      open() {
        this.onopen();
      },
      answer(fields = {}) {
        this.onmessage({ data: JSON.stringify({ owner: true, framesPerSecond: 0, packetsPerSecond: 0, ...fields }) });
      },
      shut(code) {
        this.onclose({ code });
      },
    };
    made.push(ws);
    return ws;
  };
  return { made, makeSocket };
}

function manualTimers() {
  const due = new Map();
  let next = 1;
  return {
    after(fn, ms) {
      due.set(next, { fn, ms });
      return next++;
    },
    cancel(id) {
      due.delete(id);
    },
    run(ms) {
      for (const [id, entry] of [...due]) {
        if (entry.ms === ms) {
          due.delete(id);
          entry.fn();
        }
      }
    },
    pending: () => [...due.values()].map((e) => e.ms),
  };
}

const settle = () => new Promise((resolve) => setImmediate(resolve));

describe("output link", () => {
  test("claims on open, then carries messages one answer each", async () => {
    const { made, makeSocket } = fakeSockets();
    const events = [];
    const link = createOutputLink({
      socketUrl: "ws://desk/output",
      cid: CID,
      makeSocket,
      timers: manualTimers(),
      onOwner: () => events.push("owner"),
      onStatus: (s) => events.push("status " + s.framesPerSecond),
    });
    const ws = made[0];
    assert.equal(link.state(), LINK_CLOSED);
    assert.equal(await link.send(startMessage()), null, "nothing goes before the claim is answered");
    ws.open();
    assert.deepEqual(ws.sent, [[2, 1, ...CID]]);
    ws.answer();
    await settle();
    assert.equal(link.state(), LINK_OWNER);
    assert.deepEqual(events, ["status 0", "owner"]);
    const answered = link.send(startMessage());
    assert.deepEqual(ws.sent[1], [2, 3]);
    ws.answer({ framesPerSecond: 40 });
    assert.equal((await answered).framesPerSecond, 40);
    assert.deepEqual(events, ["status 0", "owner", "status 40"]);
  });

  test("taken by another page: stays closed, no retry, until retake claims again", async () => {
    const { made, makeSocket } = fakeSockets();
    const timers = manualTimers();
    const events = [];
    const link = createOutputLink({
      socketUrl: "ws://desk/output",
      cid: CID,
      makeSocket,
      timers,
      onOwner: () => events.push("owner"),
      onDrop: () => events.push("drop"),
      onTaken: () => events.push("taken"),
    });
    made[0].open();
    made[0].answer();
    await settle();
    const pending = link.send(statusMessage());
    made[0].shut(CLOSE_TAKEN);
    assert.equal(await pending, null);
    assert.equal(link.state(), LINK_TAKEN);
    assert.deepEqual(events, ["owner", "taken"], "no drop: the page must not fall back");
    assert.deepEqual(timers.pending(), [], "no reconnection");
    link.retake();
    assert.equal(made.length, 2);
    made[1].open();
    assert.deepEqual(made[1].sent, [[2, 1, ...CID]]);
    made[1].answer();
    await settle();
    assert.equal(link.state(), LINK_OWNER);
  });

  test("a dropped socket is reported and tried again; an unanswered message drops it", async () => {
    const { made, makeSocket } = fakeSockets();
    const timers = manualTimers();
    const events = [];
    const link = createOutputLink({ socketUrl: "u", cid: CID, makeSocket, timers, onDrop: () => events.push("drop") });
    made[0].open();
    made[0].answer();
    await settle();
    const pending = link.send(stopMessage());
    timers.run(2000); // no answer in time
    assert.equal(await pending, null);
    assert.ok(made[0].closed);
    assert.deepEqual(events, ["drop"]);
    assert.equal(link.state(), LINK_CLOSED);
    timers.run(1000);
    assert.equal(made.length, 2, "tried again after 1 s");
    made[1].shut(1006);
    timers.run(2000);
    assert.equal(made.length, 3, "then after 2 s");
    assert.deepEqual(events, ["drop"], "a socket never owned drops silently");
  });
});
