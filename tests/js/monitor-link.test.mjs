// The page's side of the monitor socket on a fake socket and a fake clock:
// what it sends and when, opening again after a close, the messages it hands
// on, and a page hidden for over a minute hearing nothing.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { fakeTimers } from "./helpers.mjs";
import { HIDDEN_PAUSE_MS, REOPEN_MS, createMonitorLink } from "../../assets/js/page/monitor-link.js";

// A stand-in WebSocket: records what the page sends (decoded), opens and
// closes when the test says.
function fakeSockets() {
  const made = [];
  const make = (url) => {
    const socket = {
      url,
      sent: [],
      closed: false,
      send(bytes) {
        assert.ok(bytes instanceof Uint8Array, "binary messages only");
        socket.sent.push(JSON.parse(new TextDecoder().decode(bytes)));
      },
      close() {
        socket.closed = true;
      },
      open: () => socket.onopen(),
      push: (data) => socket.onmessage({ data }),
      drop: () => socket.onclose({ code: 1006 }),
    };
    made.push(socket);
    return socket;
  };
  return { made, make, last: () => made[made.length - 1] };
}

function link(extra = {}) {
  const clock = fakeTimers();
  const sockets = fakeSockets();
  const messages = [];
  const connection = [];
  const made = createMonitorLink({
    url: "ws://127.0.0.1:47621/monitor",
    clock: clock.options.timers,
    makeSocket: sockets.make,
    onMessage: (m) => messages.push(m),
    onConnection: (open) => connection.push(open),
    ...extra,
  });
  return { clock, sockets, messages, connection, link: made };
}

const watch = (sacn, artnet, chosen = null) => ({ watch: { sacn, artnet }, chosen });
const NOTHING = watch([], []);

describe("sending", () => {
  test("nothing before the socket opens; on open the watch as it stands; then each change once", () => {
    const { sockets, link: l, connection } = link();
    l.watch(watch([1], [0]));
    const socket = sockets.last();
    assert.equal(socket.url, "ws://127.0.0.1:47621/monitor");
    assert.deepEqual(socket.sent, []);
    socket.open();
    assert.deepEqual(connection, [true]);
    l.watch(watch([1], [0]));
    l.watch(watch([1], [0], { protocol: "sacn", number: 1 }));
    l.watch(watch([1], [0], { protocol: "sacn", number: 1 }));
    assert.deepEqual(socket.sent, [watch([1], [0]), watch([1], [0], { protocol: "sacn", number: 1 })]);
  });

  test("a closed socket opens again after 2 s and sends the watch again", async () => {
    const { clock, sockets, link: l, connection } = link();
    l.watch(watch([5], []));
    sockets.last().open();
    sockets.last().drop();
    assert.deepEqual(connection, [true, false]);
    await clock.advance(REOPEN_MS - 1);
    assert.equal(sockets.made.length, 1);
    await clock.advance(1);
    assert.equal(sockets.made.length, 2);
    // An upgrade that fails closes without opening: tried again, not reported again.
    sockets.last().drop();
    await clock.advance(REOPEN_MS);
    sockets.last().open();
    assert.deepEqual(sockets.last().sent, [watch([5], [])]);
    assert.deepEqual(connection, [true, false, true]);
  });

  test("close() ends the socket and opens no other", async () => {
    const { clock, sockets, link: l } = link();
    sockets.last().open();
    l.close();
    assert.equal(sockets.last().closed, true);
    sockets.last().drop();
    await clock.advance(10 * REOPEN_MS);
    assert.equal(sockets.made.length, 1);
  });
});

describe("messages of the service", () => {
  test("JSON objects with a type are handed on; other text and binary data are not", () => {
    const { sockets, messages } = link();
    const socket = sockets.last();
    socket.open();
    for (const data of ['{"type":"watching","sacn":[1],"refused":[]}', "{", '{"levels":"AA=="}', "[1]", new ArrayBuffer(2)]) {
      socket.push(data);
    }
    assert.deepEqual(messages, [{ type: "watching", sacn: [1], refused: [] }]);
  });
});

describe("a hidden page", () => {
  test("hidden for a minute hears nothing; shown again hears what it wants", async () => {
    const { clock, sockets, link: l } = link();
    const socket = sockets.last();
    socket.open();
    l.watch(watch([1, 2], [0], { protocol: "sacn", number: 2 }));
    l.setVisible(false);
    await clock.advance(HIDDEN_PAUSE_MS - 1);
    assert.equal(socket.sent.length, 1);
    await clock.advance(1);
    assert.deepEqual(socket.sent.at(-1), NOTHING);
    assert.equal(l.isPaused(), true);
    // Changes while paused wait for the page to be shown.
    l.watch(watch([1, 2, 3], [0]));
    assert.equal(socket.sent.length, 2);
    l.setVisible(true);
    assert.deepEqual(socket.sent.at(-1), watch([1, 2, 3], [0]));
    assert.equal(l.isPaused(), false);
  });

  test("shown again within the minute: nothing is left, nothing sent", async () => {
    const { clock, sockets, link: l } = link();
    sockets.last().open();
    l.watch(watch([1], []));
    l.setVisible(false);
    await clock.advance(HIDDEN_PAUSE_MS / 2);
    l.setVisible(true);
    l.setVisible(false); // the minute starts again
    await clock.advance(HIDDEN_PAUSE_MS - 1);
    assert.deepEqual(sockets.last().sent, [watch([1], [])]);
    await clock.advance(1);
    assert.deepEqual(sockets.last().sent.at(-1), NOTHING);
  });

  test("a socket opened while paused sends the empty watch", async () => {
    const { clock, sockets, link: l } = link();
    l.watch(watch([1], []));
    l.setVisible(false);
    await clock.advance(HIDDEN_PAUSE_MS);
    sockets.last().open();
    assert.deepEqual(sockets.last().sent, [NOTHING]);
  });
});
