// The service's own output, driven by level messages over the real output
// socket: the packets it builds are checked byte for byte against the page's
// builders by real UDP listeners; one owner at a time, one numbering on the
// wire, and the terminating packets whenever the output ends.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { request, sleep, startDesk, stopDesk, udpListen } from "../lib/desk.mjs";
import { openSocket } from "../lib/websocket.mjs";
import { artnetPacket } from "../../assets/js/worker/artnet.js";
import { discoveryPacket, sacnPacket } from "../../assets/js/worker/sacn.js";
import {
  CLOSE_TAKEN,
  burstMessage,
  claimMessage,
  startMessage,
  statusMessage,
  stopMessage,
  updateMessage,
} from "../../assets/js/worker/level-messages.js";

const CID = Array.from({ length: 16 }, (_, i) => (i * 17 + 5) & 0xff);
const ipv4Parts = (text) => text.split(".").map(Number);
const slotsOf = (seed) => Uint8Array.from({ length: 512 }, (_, i) => (i * seed + 1) & 0xff);
const isTerminated = (d) => (d.data[112] & 0x40) !== 0;
const sequenceOf = (d) => d.data[111];

// Routes page universe n to sACN universe n, unless `routes` says otherwise.
function routesWith(routes = {}) {
  return Array.from({ length: 99 }, (_, i) => routes[i + 1] || { protocol: "sacn", out: i + 1 });
}

async function claimed(cid = CID) {
  const socket = await openSocket();
  socket.sendBinary(claimMessage(cid));
  const answer = await socket.result();
  assert.equal(answer.owner, true);
  return socket;
}

async function say(socket, message) {
  socket.sendBinary(message);
  return socket.result();
}

// Every packet after the first continues the one before it: 1..255, then 1.
function assertNumberedOnward(datagrams, what) {
  for (let i = 1; i < datagrams.length; i++) {
    const want = (sequenceOf(datagrams[i - 1]) % 255) + 1;
    assert.equal(sequenceOf(datagrams[i]), want, `${what}: packet ${i} of ${datagrams.length}`);
  }
}

let desk;
before(async () => (desk = await startDesk()));
after(async () => stopDesk(desk));

describe("the service builds the packets", () => {
  test("a burst sends the page's levels as the page's builders would, byte for byte", async () => {
    const sacn = await udpListen(5568, { group: "239.255.0.7" });
    const artnet = await udpListen(6454, { address: "127.0.0.2" });
    const socket = await claimed();
    try {
      const one = slotsOf(3);
      const two = slotsOf(5);
      await say(
        socket,
        updateMessage(
          {
            levels: [
              [1, one],
              [2, two],
            ],
            routes: routesWith({ 1: { protocol: "sacn", out: 7 }, 2: { protocol: "artnet", out: 259 } }),
            active: [1, 2],
            targets: ["127.0.0.2"],
            source: { ok: true, source: "" },
          },
          ipv4Parts,
        ),
      );
      const answer = await say(socket, burstMessage(2));
      assert.equal(answer.framesSent, 2);
      assert.equal(answer.packetsSent, 4);
      assert.equal(answer.running, false);
      assert.equal(answer.lastError, "");
      assert.equal(answer.lastLabel, "sACN universe 7, Art-Net universe 259 → 1");
      const e131 = await sacn.waitFor(2);
      const artDmx = await artnet.waitFor(2);
      for (const n of [1, 2]) {
        assert.deepEqual([...e131[n - 1].data], [...sacnPacket(7, one, n, 100, CID)], `E1.31 packet ${n}`);
        assert.deepEqual([...artDmx[n - 1].data], [...artnetPacket(259, two, n)], `ArtDmx packet ${n}`);
      }
      await sleep(100);
      assert.equal(sacn.datagrams.length, 2, "stopped: nothing more");
    } finally {
      socket.close();
      await sacn.close();
      await artnet.close();
    }
  });

  test("a frame's datagrams leave together: one that cannot go fails alone", async () => {
    const sacn = await udpListen(5568, { group: ["239.255.0.8", "239.255.0.9"] });
    const socket = await claimed();
    try {
      const levels = slotsOf(7);
      // This namespace has no route to 10.0.0.0/8: the Art-Net universe
      // between the two sACN ones goes nowhere.
      await say(
        socket,
        updateMessage(
          {
            levels: [
              [1, levels],
              [2, levels],
              [3, levels],
            ],
            routes: routesWith({ 1: { protocol: "sacn", out: 8 }, 2: { protocol: "artnet", out: 4 }, 3: { protocol: "sacn", out: 9 } }),
            active: [1, 2, 3],
            targets: ["10.0.0.1"],
            source: { ok: true, source: "" },
          },
          ipv4Parts,
        ),
      );
      const before = await say(socket, statusMessage());
      const answer = await say(socket, burstMessage(3));
      // The counts run on from the earlier tests.
      assert.equal(answer.framesSent - before.framesSent, 3);
      assert.equal(answer.packetsSent - before.packetsSent, 6);
      assert.equal(answer.packetsFailed - before.packetsFailed, 3);
      // The last frame names what left; its last job (sACN 9) left, so no error stands.
      assert.equal(answer.lastLabel, "sACN universe 8, sACN universe 9");
      assert.equal(answer.lastError, "");
      const got = await sacn.waitFor(6);
      await sleep(100);
      assert.equal(got.length, 6);
      const universes = got.map((d) => d.data.readUInt16BE(113));
      assert.deepEqual(universes.sort(), [8, 8, 8, 9, 9, 9]);
      for (const d of got) assert.deepEqual([...d.data], [...sacnPacket(d.data.readUInt16BE(113), levels, sequenceOf(d), 100, CID)]);
    } finally {
      socket.close();
      await sacn.close();
    }
  });

  test("running: discovery first, every frame numbered on, and a stop says goodbye three times", async () => {
    const sacn = await udpListen(5568, { group: ["239.255.0.11", "239.255.250.214"] });
    const socket = await claimed();
    try {
      const levels = slotsOf(7);
      await say(socket, updateMessage({ levels: [[11, levels]], routes: routesWith(), active: [11], fps: 44 }, ipv4Parts));
      await say(socket, startMessage());
      await sleep(500);
      const status = await say(socket, statusMessage());
      assert.equal(status.running, true);
      assert.equal(status.fps, 44);
      assert.ok(status.framesPerSecond >= 15, `frames in the last second: ${status.framesPerSecond}`);
      const answer = await say(socket, stopMessage());
      assert.equal(answer.running, false);
      await sleep(200);
      const all = [...sacn.datagrams];
      const discovery = all.filter((d) => d.data.length !== 638);
      const data = all.filter((d) => d.data.length === 638);
      assert.deepEqual([...discovery[0].data], [...discoveryPacket([11], 0, 0, CID)], "universe discovery of the output");
      assert.equal(all.indexOf(discovery[0]), 0, "announced before the first data");
      assert.ok(data.length >= 15);
      assertNumberedOnward(data, "universe 11");
      const tail = data.slice(-3);
      assert.ok(tail.every(isTerminated), "the last three carry Stream_Terminated");
      assert.ok(!data.slice(0, -3).some(isTerminated));
      assert.deepEqual([...tail[2].data.subarray(126)], [...levels], "with the last levels");
      const count = sacn.datagrams.length;
      await sleep(150);
      assert.equal(sacn.datagrams.length, count, "nothing after the goodbye");
    } finally {
      socket.close();
      await sacn.close();
    }
  });
  test("a page that sent by its own clock hands its numbering over, and the service numbers on from it", async () => {
    const sacn = await udpListen(5568, { group: "239.255.0.31" });
    const artnet = await udpListen(6454, { address: "127.0.0.3" });
    const socket = await claimed();
    try {
      const change = {
        routes: routesWith({ 32: { protocol: "artnet", out: 32 } }),
        active: [31, 32],
        targets: ["127.0.0.3"],
        numbering: [
          [31, 1, 200],
          [32, 255, 9],
        ],
      };
      await say(socket, updateMessage(change, ipv4Parts));
      await say(socket, burstMessage(2));
      const e131 = await sacn.waitFor(2);
      const artDmx = await artnet.waitFor(2);
      assert.deepEqual(e131.map(sequenceOf), [200, 201]);
      assert.deepEqual(artDmx.map((d) => d.data[12]), [255, 1]);
    } finally {
      socket.close();
      await sacn.close();
      await artnet.close();
    }
  });

  test("the clock's packets pass the relay's policy: a source that is not this computer's address is refused", async () => {
    const sacn = await udpListen(5568, { group: "239.255.0.61" });
    const socket = await claimed();
    const notLocal = "Tato IP není adresou tohoto počítače.";
    try {
      const levels = slotsOf(11);
      await say(socket, updateMessage({ levels: [[61, levels]], routes: routesWith(), active: [61] }, ipv4Parts));
      // [source, sent, the error it leaves]; the system's choice last, for the tests after.
      const cases = [
        ["10.99.99.99", false, notLocal],
        ["127.0.0.1", true, ""],
        ["", true, ""],
      ];
      for (const [source, sent, error] of cases) {
        await say(socket, updateMessage({ source: { ok: true, source } }, ipv4Parts));
        const before = await say(socket, statusMessage());
        const heard = sacn.datagrams.length;
        const answer = await say(socket, burstMessage(1));
        assert.equal(answer.packetsSent - before.packetsSent, sent ? 1 : 0, source);
        assert.equal(answer.packetsFailed - before.packetsFailed, sent ? 0 : 1, source);
        assert.equal(answer.lastError, error, source);
        if (sent) {
          const [d] = (await sacn.waitFor(heard + 1)).slice(heard);
          assert.deepEqual([...d.data], [...sacnPacket(61, levels, sequenceOf(d), 100, CID)], source);
        } else {
          await sleep(100);
          assert.equal(sacn.datagrams.length, heard, `${source}: nothing on the wire`);
        }
      }
    } finally {
      socket.close();
      await sacn.close();
    }
  });
});

describe("one owner", () => {
  test("the newest claim closes the older owner with 4000 and carries the numbering on", async () => {
    const sacn = await udpListen(5568, { group: "239.255.0.21" });
    const first = await claimed();
    const state = { routes: routesWith(), active: [21], levels: [[21, slotsOf(2)]], fps: 40 };
    try {
      await say(first, updateMessage(state, ipv4Parts));
      await say(first, startMessage());
      await sleep(300);
      const second = await claimed();
      try {
        const closed = await first.ended;
        assert.deepEqual(closed, { code: CLOSE_TAKEN, reason: "output taken by another page" });
        // The new owner says the same; the universe goes on without a goodbye.
        await say(second, updateMessage(state, ipv4Parts));
        await say(second, startMessage());
        await sleep(300);
        await say(second, stopMessage());
        const data = sacn.datagrams.filter((d) => d.data.length === 638);
        assert.ok(!data.slice(0, -3).some(isTerminated), "no goodbye at the change of owner");
        assertNumberedOnward(data, "universe 21 across the owners");
      } finally {
        second.close();
      }
    } finally {
      first.close();
      await sacn.close();
    }
  });

  test("a socket that has not claimed changes nothing", async () => {
    const owner = await claimed();
    const other = await openSocket();
    try {
      const before = await say(owner, statusMessage());
      const answer = await say(other, startMessage());
      assert.equal(answer.owner, false);
      assert.equal(answer.running, false);
      assert.equal((await say(owner, statusMessage())).framesSent, before.framesSent);
    } finally {
      owner.close();
      other.close();
    }
  });

  test("the owner's socket closing without a successor stops the output with its goodbye", async () => {
    const sacn = await udpListen(5568, { group: "239.255.0.31" });
    const socket = await claimed();
    await say(socket, updateMessage({ routes: routesWith(), active: [31] }, ipv4Parts));
    await say(socket, startMessage());
    await sleep(200);
    socket.close();
    try {
      await sleep(300);
      const data = sacn.datagrams.filter((d) => d.data.length === 638);
      assert.ok(data.length >= 5);
      assert.ok(data.slice(-3).every(isTerminated), "three terminating packets last");
      assertNumberedOnward(data, "universe 31");
      const count = sacn.datagrams.length;
      await sleep(150);
      assert.equal(sacn.datagrams.length, count);
    } finally {
      await sacn.close();
    }
  });

  test("broken level messages close the socket with 1008 naming the field", async () => {
    const socket = await openSocket();
    socket.sendBinary(Buffer.from([2, 2, 6, 0, 0, 0, 1, 45]));
    assert.deepEqual(await socket.ended, { code: 1008, reason: "rate not 1 to 44" });
    assert.equal((await request("GET", "/health")).status, 200);
  });
});

describe("the service ending", () => {
  test("quit: the terminating packets leave before the process ends", async () => {
    const sacn = await udpListen(5568, { group: "239.255.0.41" });
    const socket = await claimed();
    try {
      await say(socket, updateMessage({ routes: routesWith(), active: [41] }, ipv4Parts));
      await say(socket, startMessage());
      await sleep(200);
      const reply = await request("POST", "/quit");
      assert.equal(reply.status, 200);
      const code = await desk.exited;
      assert.equal(code, 0);
      await sleep(100);
      const data = sacn.datagrams.filter((d) => d.data.length === 638);
      assert.ok(data.slice(-3).every(isTerminated), "goodbye before the end");
      assertNumberedOnward(data, "universe 41");
    } finally {
      socket.close();
      await sacn.close();
    }
  });

  test("no heartbeat for the watchdog's time: the output goes on until then, and says goodbye before the end", async () => {
    // The quit above ended this file's desk; this one gets no heartbeat but the socket's.
    desk = await startDesk({ keepAlive: false });
    const sacn = await udpListen(5568, { group: "239.255.0.51" });
    const socket = await claimed();
    try {
      await say(socket, updateMessage({ routes: routesWith(), active: [51] }, ipv4Parts));
      await say(socket, startMessage());
      const silentFrom = performance.now();
      assert.equal(await Promise.race([desk.exited, sleep(12000).then(() => "still running")]), 0);
      const data = sacn.datagrams.filter((d) => d.data.length === 638);
      const late = data.filter((d) => d.at > silentFrom + 4000);
      assert.ok(late.length > 20, `frames sent while the page was silent: ${late.length}`);
      assert.ok(data.slice(-3).every(isTerminated), "goodbye before the end");
      assertNumberedOnward(data, "universe 51");
    } finally {
      socket.close();
      await sacn.close();
    }
  });
});
