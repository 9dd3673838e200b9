// A page that goes away lets go of the output at once: a close frame of any
// code (a browser sends 1001 when a tab reloads or closes), a dropped TCP
// connection, and the socket's place is free again straight away.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startDesk, stopDesk, udpListen } from "../lib/desk.mjs";
import { openSocket } from "../lib/websocket.mjs";
import { claimMessage, startMessage, updateMessage } from "../../assets/js/worker/level-messages.js";

const CID = Array.from({ length: 16 }, (_, i) => (i * 29 + 3) & 0xff);
const ipv4Parts = (text) => text.split(".").map(Number);
const isData = (d) => d.data.length === 638;
const isTerminated = (d) => (d.data[112] & 0x40) !== 0;
const routes = Array.from({ length: 99 }, (_, i) => ({ protocol: "sacn", out: i + 1 }));

let desk;
before(async () => (desk = await startDesk()));
after(async () => stopDesk(desk));

async function claimed() {
  const socket = await openSocket();
  assert.equal(socket.status, undefined, `upgrade refused: ${socket.status} ${socket.body}`);
  socket.sendBinary(claimMessage(CID));
  assert.equal((await socket.result()).owner, true);
  return socket;
}

async function say(socket, message) {
  socket.sendBinary(message);
  return socket.result();
}

// Resolves once `ms` pass without a datagram on `listener` (bounded by `limitMs`).
async function silence(listener, ms, limitMs = 5000) {
  const deadline = Date.now() + limitMs;
  let count = listener.datagrams.length;
  let quietSince = Date.now();
  while (Date.now() - quietSince < ms) {
    if (Date.now() > deadline) throw new Error(`still sending after ${limitMs} ms`);
    await new Promise((resolve) => setTimeout(resolve, 10));
    if (listener.datagrams.length !== count) {
      count = listener.datagrams.length;
      quietSince = Date.now();
    }
  }
}

describe("the owner's close ends the output at once", () => {
  for (const [code, why] of [
    [1000, "normal closure"],
    [1001, "going away: a tab reloads or closes"],
    [4321, "an application's own code"],
  ]) {
    test(`close frame ${code} (${why}): data stops, three terminating packets, nothing after`, async () => {
      const universe = 40 + (code % 7);
      const sacn = await udpListen(5568, { group: `239.255.0.${universe}` });
      try {
        const socket = await claimed();
        await say(socket, updateMessage({ routes, active: [universe], fps: 40 }, ipv4Parts));
        await say(socket, startMessage());
        await sacn.waitFor(5);
        const sentBefore = sacn.datagrams.filter(isData).length;
        const closed = socket.closeWith(code, "bye");
        // The service answers the close (after stopping its output), then the connection ends.
        assert.deepEqual(await closed, { code, reason: "" });
        await silence(sacn, 300);
        const data = sacn.datagrams.filter(isData);
        const after = data.slice(sentBefore);
        const terminated = after.filter(isTerminated);
        assert.equal(terminated.length, 3, "three terminating packets");
        assert.ok(after.slice(-3).every(isTerminated), "the terminating packets come last");
        // A frame already due as the close is read may still leave, and the one it catches up.
        assert.ok(after.length - 3 <= 2, `${after.length - 3} data packets after the close`);
      } finally {
        await sacn.close();
      }
    });
  }
});

describe("a closed socket's place is free at once", () => {
  test("nine clean open-and-close cycles in a row all get their socket", async () => {
    for (let n = 0; n < 9; n++) {
      const socket = await claimed();
      await socket.closeWith(n % 2 ? 1000 : 1001);
    }
    // More than the open sockets allowed at once, so a leaked place would show here.
    const held = [];
    try {
      for (let n = 0; n < 8; n++) held.push(await claimed());
    } finally {
      for (const socket of held) socket.close();
    }
  });
});
