// The page's hold on the output socket, on fake sockets and a fake clock:
// the claim first, one answer per message, a late answer that keeps the
// socket, a long silence that closes it, and nothing ended before the
// socket's close event.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { CLOSE_TAKEN, startMessage, statusMessage, stopMessage } from "../../assets/js/worker/level-messages.js";
import { SILENCE_LIMIT_MS, createOutputLink } from "../../assets/js/worker/output-link.js";
import { OUTPUT_TIME_LIMIT_MS } from "../../assets/js/shared/post.js";
import { fakeTimers, flush } from "./helpers.mjs";

const CID = Array.from({ length: 16 }, (_, i) => 0xa0 + i);

// Sockets the test drives: what the page sent, and the service's side.
function fakeSockets() {
  const made = [];
  const makeSocket = (url) => {
    const ws = {
      url,
      sent: [],
      closeCalls: 0,
      send(bytes) {
        this.sent.push(Array.from(bytes));
      },
      close() {
        this.closeCalls += 1;
      },
      open() {
        this.onopen();
      },
      answer(fields = {}) {
        this.onmessage({ data: JSON.stringify({ owner: true, framesPerSecond: 0, packetsPerSecond: 0, ...fields }) });
      },
      closeEvent(code = 1006) {
        this.onclose({ code });
      },
    };
    made.push(ws);
    return ws;
  };
  return { made, makeSocket };
}

// A link on a fake clock whose events are recorded in order.
function harness() {
  const clock = fakeTimers();
  const { made, makeSocket } = fakeSockets();
  const events = [];
  const link = createOutputLink({
    socketUrl: "ws://desk/output",
    cid: CID,
    makeSocket,
    ...clock.options,
    onOwner: (s) => events.push(`owner ${s.framesPerSecond}`),
    onAnswer: (s) => events.push(`answer ${s.framesPerSecond}`),
    onLate: (late) => events.push(late ? "late" : "on time"),
    onGivingUp: () => events.push("giving up"),
    onClosed: () => events.push("closed"),
    onTaken: () => events.push("taken"),
  });
  return { clock, made, link, events };
}

async function owned(h) {
  const ws = h.made.at(-1);
  ws.open();
  ws.answer();
  await flush();
  h.events.length = 0;
  return ws;
}

describe("output link", () => {
  test("claims on open, then carries messages one answer each", async () => {
    const h = harness();
    const ws = h.made[0];
    assert.equal(ws.url, "ws://desk/output");
    ws.open();
    assert.deepEqual(ws.sent, [[2, 1, ...CID]]);
    ws.answer({ framesPerSecond: 3 });
    await flush();
    assert.deepEqual(h.events, ["answer 3", "owner 3"]);
    const answered = h.link.send(startMessage());
    assert.deepEqual(ws.sent[1], [2, 3]);
    assert.equal(h.link.unanswered(), 1);
    ws.answer({ framesPerSecond: 40 });
    assert.equal((await answered).framesPerSecond, 40);
    assert.equal(h.link.unanswered(), 0);
    assert.deepEqual(h.events.slice(2), ["answer 40"]);
  });

  test("an answer later than the limit is late; the socket stays, and the answers clear it", async () => {
    const h = harness();
    const ws = await owned(h);
    h.link.send(statusMessage());
    await h.clock.advance(OUTPUT_TIME_LIMIT_MS - 1);
    assert.deepEqual(h.events, []);
    h.link.send(stopMessage()); // a second message waits behind the first
    await h.clock.advance(1);
    assert.deepEqual(h.events, ["late"]);
    assert.equal(h.link.late(), true);
    await h.clock.advance(3000);
    assert.equal(ws.closeCalls, 0, "a few seconds of silence keep the socket");
    ws.answer({ framesPerSecond: 1 });
    assert.deepEqual(h.events, ["late", "answer 1"], "the second message is late too");
    ws.answer({ framesPerSecond: 2 });
    assert.deepEqual(h.events, ["late", "answer 1", "on time", "answer 2"]);
    // On time again: the next silence is late after the whole limit once more.
    h.link.send(statusMessage());
    await h.clock.advance(OUTPUT_TIME_LIMIT_MS - 1);
    assert.equal(h.link.late(), false);
    ws.answer();
    await h.clock.advance(OUTPUT_TIME_LIMIT_MS);
    assert.deepEqual(h.events.slice(4), ["answer 0"]);
  });

  test("after the silence limit the page closes the socket, and only the close event ends it", async () => {
    const h = harness();
    const ws = await owned(h);
    const pending = h.link.send(statusMessage());
    const unanswered = h.link.send(statusMessage());
    await h.clock.advance(SILENCE_LIMIT_MS - 1);
    assert.equal(ws.closeCalls, 0);
    await h.clock.advance(1);
    assert.equal(ws.closeCalls, 1);
    assert.deepEqual(h.events, ["late", "giving up"]);
    assert.equal(await h.link.send(startMessage()), null, "nothing more goes out while it closes");
    assert.equal(ws.sent.length, 3);
    ws.answer(); // the service woke up meanwhile: too late
    assert.equal((await pending).owner, true, "a late answer still answers its message");
    await h.clock.advance(5000);
    assert.deepEqual(h.events, ["late", "giving up", "answer 0"]);
    assert.equal(h.made.length, 1, "no new socket before the close event");
    ws.closeEvent(1000);
    assert.equal(await unanswered, null, "the message never answered settles at the close event");
    assert.deepEqual(h.events.slice(3), ["closed"]);
    await h.clock.advance(1000);
    assert.equal(h.made.length, 2, "tried again a second after the close event");
  });

  test("an error is followed by the close event, which alone ends the socket", async () => {
    const h = harness();
    const ws = await owned(h);
    const pending = h.link.send(statusMessage());
    ws.onerror({});
    assert.deepEqual(h.events, []);
    ws.closeEvent(1006);
    assert.equal(await pending, null);
    assert.deepEqual(h.events, ["closed"]);
  });

  test("taken by another page: no retry until retake claims again", async () => {
    const h = harness();
    const ws = await owned(h);
    const pending = h.link.send(statusMessage());
    ws.closeEvent(CLOSE_TAKEN);
    assert.equal(await pending, null);
    assert.deepEqual(h.events, ["taken"], "not closed: the page must not fall back");
    await h.clock.advance(30000);
    assert.equal(h.made.length, 1, "no reconnection");
    h.link.retake();
    assert.equal(h.made.length, 2);
    h.made[1].open();
    assert.deepEqual(h.made[1].sent, [[2, 1, ...CID]]);
    h.made[1].answer();
    await flush();
    assert.deepEqual(h.events.slice(1), ["answer 0", "owner 0"]);
  });

  test("a closed socket is tried again after 1 s, then twice as long each time up to 10 s, and from 1 s once owned", async () => {
    const h = harness();
    const waits = [];
    for (let i = 0; i < 6; i++) {
      const from = h.clock.now();
      h.made.at(-1).closeEvent(1006);
      const count = h.made.length;
      while (h.made.length === count) await h.clock.advance(100);
      waits.push(h.clock.now() - from);
    }
    assert.deepEqual(waits, [1000, 2000, 4000, 8000, 10000, 10000]);
    await owned(h);
    h.made.at(-1).closeEvent(1006);
    await h.clock.advance(1000);
    assert.equal(h.made.length, 8);
  });
});
