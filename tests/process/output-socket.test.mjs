// The output socket of the real binary: level messages over a real WebSocket,
// the packets the service builds from them checked byte for byte by real UDP
// listeners in the namespace; the socket's upgrade, its breaks and its limits.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { PAGE_ORIGIN, request, sleep, startDesk, stopDesk, udpListen } from "../lib/desk.mjs";
import { artDmx } from "../lib/packets.mjs";
import { clientFrame, openSocket } from "../lib/websocket.mjs";
import { artnetPacket } from "../../assets/js/worker/artnet.js";
import { sacnPacket } from "../../assets/js/worker/sacn.js";
import { burstMessage, claimMessage, statusMessage, updateMessage } from "../../assets/js/worker/level-messages.js";

const foreign = "Požadavek z cizí stránky se nepřijímá.";
const CID = Array.from({ length: 16 }, (_, i) => (i * 11 + 7) & 0xff);
const ipv4Parts = (text) => text.split(".").map(Number);
const slotsOf = (seed) => Uint8Array.from({ length: 512 }, (_, i) => (i * seed + 3) & 0xff);
const sequenceOf = (d) => d.data[111];

const stateHome = fs.mkdtempSync(path.join(os.tmpdir(), "desk-state-"));
const logText = () => {
  try {
    return fs.readFileSync(path.join(stateHome, "orvanteel", "desk.log"), "utf8");
  } catch {
    return "";
  }
};

let desk;
before(async () => (desk = await startDesk({ env: { XDG_STATE_HOME: stateHome } })));
after(async () => {
  await stopDesk(desk);
  fs.rmSync(stateHome, { recursive: true, force: true });
});

async function healthy() {
  const reply = await request("GET", "/health");
  assert.equal(reply.status, 200);
}

async function say(socket, message) {
  socket.sendBinary(message);
  return socket.result();
}

async function claimed() {
  const socket = await openSocket();
  assert.equal((await say(socket, claimMessage(CID))).owner, true);
  return socket;
}

// The service's answer to a level message: its counters.
function assertCounters(answer) {
  for (const key of ["framesSent", "packetsSent", "packetsFailed"]) assert.equal(typeof answer[key], "number", key);
  assert.equal(typeof answer.running, "boolean");
}

describe("messages", () => {
  test("messages sent ahead are answered one by one, in the order sent", async () => {
    const sacn = await udpListen(5568, { group: "239.255.0.60" });
    const socket = await claimed();
    try {
      const routes = Array.from({ length: 99 }, (_, i) => ({ protocol: "sacn", out: i + 1 }));
      const levels = slotsOf(5);
      await say(socket, updateMessage({ levels: [[60, levels]], routes, active: [60] }, ipv4Parts));
      const before = await say(socket, statusMessage());
      const count = 20;
      for (let n = 0; n < count; n++) socket.sendBinary(burstMessage(1));
      for (let n = 1; n <= count; n++) {
        const answer = await socket.result();
        assert.equal(answer.framesSent - before.framesSent, n, `answer ${n}`);
      }
      const got = await sacn.waitFor(count);
      for (const d of got) assert.deepEqual([...d.data], [...sacnPacket(60, levels, sequenceOf(d), 100, CID)]);
    } finally {
      socket.close();
      await sacn.close();
    }
  });

  test("the service's frames, other sockets and /send-frame at once: every datagram arrives whole", async () => {
    const artnet = await udpListen(6454, { address: "127.0.0.4" });
    const posted = await udpListen(6463);
    const sacnUniverses = Array.from({ length: 10 }, (_, i) => 70 + i);
    const sacn = await udpListen(5568, { group: sacnUniverses.map((u) => `239.255.0.${u}`) });
    const owner = await claimed();
    const others = await Promise.all([openSocket(), openSocket()]);
    try {
      // Page universes 1 to 10 on Art-Net 0 to 9, 11 to 20 on sACN 70 to 79.
      const routes = Array.from({ length: 99 }, (_, i) =>
        i < 10 ? { protocol: "artnet", out: i } : { protocol: "sacn", out: 60 + i },
      );
      const universes = Array.from({ length: 20 }, (_, i) => i + 1);
      const levels = universes.map((u) => [u, slotsOf(u)]);
      await say(owner, updateMessage({ levels, routes, active: universes, targets: ["127.0.0.4"] }, ipv4Parts));
      const frames = 10;
      const perFrame = 20;
      const bursts = (async () => {
        for (let f = 0; f < frames; f++) assert.equal((await say(owner, burstMessage(1))).lastError, "");
      })();
      const statuses = others.map(async (socket) => {
        for (let f = 0; f < frames; f++) assertCounters(await say(socket, statusMessage()));
      });
      const posts = (async () => {
        for (let f = 0; f < frames; f++) {
          const body = Array.from({ length: perFrame }, (_, p) => ({
            ip: "127.0.0.1", port: 6463, packet: artDmx((200 + f + p) & 0xff).toString("base64"),
          }));
          const reply = await request("POST", "/send-frame", { body: JSON.stringify(body) });
          assert.equal(reply.status, 200);
        }
      })();
      await Promise.all([bursts, ...statuses, posts]);
      const fromClock = await artnet.waitFor(frames * 10, 10000);
      const multicast = await sacn.waitFor(frames * 10, 10000);
      const fromPosts = await posted.waitFor(frames * perFrame, 10000);
      for (const d of fromClock) {
        const out = d.data.readUInt16LE(14);
        assert.deepEqual([...d.data], [...artnetPacket(out, slotsOf(out + 1), d.data[12])], `Art-Net ${out}`);
      }
      for (const d of multicast) {
        const universe = d.data.readUInt16BE(113);
        assert.deepEqual([...d.data], [...sacnPacket(universe, slotsOf(universe - 59), sequenceOf(d), 100, CID)]);
      }
      const sorted = (list) => list.map((d) => d.data.toString("hex")).sort();
      const sent = Array.from({ length: frames }, (_, f) =>
        Array.from({ length: perFrame }, (_, p) => artDmx((200 + f + p) & 0xff).toString("hex")),
      ).flat();
      assert.deepEqual(sorted(fromPosts), sent.sort());
    } finally {
      owner.close();
      for (const socket of others) socket.close();
      await artnet.close();
      await posted.close();
      await sacn.close();
    }
  });
});

describe("the upgrade", () => {
  test("a foreign Origin or Host gets the 403 of the page-only routes and no upgrade", async () => {
    const cases = [
      [{ Origin: "http://evil.example" }, foreign],
      [{ Origin: "null" }, foreign],
      [{ Origin: `${PAGE_ORIGIN}.evil.example` }, foreign],
      [{ Host: "evil.example:47621" }, "Požadavek nepatří tomuto programu."],
    ];
    for (const [headers, message] of cases) {
      const reply = await openSocket({ headers });
      assert.equal(reply.status, 403, JSON.stringify(headers));
      assert.equal(reply.headers.upgrade, undefined);
      assert.equal(reply.body.toString(), `${JSON.stringify({ error: message })}\n`);
    }
  });

  test("an upgrade without its key or with another version is refused, and the service goes on", async () => {
    for (const headers of [{ "Sec-WebSocket-Key": null }, { "Sec-WebSocket-Version": "8" }]) {
      const reply = await openSocket({ headers });
      assert.ok(reply.status === 400 || reply.status === 426, `${JSON.stringify(headers)}: ${reply.status}`);
    }
    await healthy();
  });

  test("the page's origin by either name, and a native client without Origin, are let in", async () => {
    for (const headers of [{}, { Origin: "http://localhost:47621", Host: "localhost:47621" }, { Origin: null }]) {
      const socket = await openSocket({ headers });
      assert.equal(socket.head.status, 101);
      socket.close();
    }
  });

  test("a plain GET without the upgrade is told to upgrade, other methods get 405", async () => {
    const plain = await request("GET", "/output");
    assert.equal(plain.status, 426);
    assert.equal(plain.body.toString(), '{"error":"Výstup se otevírá jako WebSocket."}\n');
    const post = await request("POST", "/output", { body: "" });
    assert.equal(post.status, 405);
  });
});

describe("broken messages close that socket only", () => {
  const claim = Buffer.from(claimMessage(CID));
  const cases = [
    ["a text message", (s) => s.sendText("{}"), "text message", 1007],
    ["an unknown version", (s) => s.sendBinary(Buffer.from([3, 1])), "unknown version", 1008],
    // Version 1 was the packet frame of older clients; it is refused like any other.
    ["version 1", (s) => s.sendBinary(Buffer.from([1, 0, 0, 0, 0, 1, 0, 1])), "unknown version", 1008],
    ["a claim cut short", (s) => s.sendBinary(claim.subarray(0, claim.length - 1)), "claim without its 16-byte CID", 1008],
    ["bytes after a message without body", (s) => s.sendBinary(Buffer.from([2, 6, 0])),
      "bytes after a message without body", 1008],
    // The service refuses it on its header and closes with the rest of the
    // megabyte unread, so the close frame may be lost to the reset that follows.
    ["more than 1 MiB", (s) => s.sendBinary(Buffer.alloc(1024 * 1024 + 1)), "message over the limit", 1009, "or reset"],
    // Refused on its header, before any of the claimed bytes is read.
    ["a frame header claiming 2^40 bytes", (s) => s.sendRaw(Buffer.from([0x82, 0xff, 0, 0, 1, 0, 0, 0, 0, 0, 1, 2, 3, 4])),
      "message over the limit", 1009],
  ];
  for (const [name, send, reason, code, orReset] of cases) {
    test(name, async () => {
      const bystander = await openSocket();
      const socket = await openSocket();
      try {
        send(socket);
        assert.equal(await socket.next(), null);
        const closing = await socket.ended;
        if (!(orReset && closing === null)) assert.equal(closing?.code, code);
        await healthy();
        // Another socket goes on working.
        assertCounters(await say(bystander, statusMessage()));
        const deadline = Date.now() + 5000;
        while (!logText().includes(reason) && Date.now() < deadline) await sleep(50);
        assert.match(logText(), new RegExp(`output socket closed: ${reason}`));
      } finally {
        socket.close();
        bystander.close();
      }
    });
  }

  test("the log names the reason but never the packet bytes", () => {
    assert.doesNotMatch(logText(), /Art-Net|\\x|[^\x20-\x7e\n\u00c0-\u017f]/);
  });
});

describe("limits", () => {
  test("a message must be whole within 15 s of its first byte, else the socket is closed with 1008", async () => {
    // 520 bytes of payload: 8 bytes of header (length 16 bits, mask), then the payload.
    const bytes = clientFrame(0x2, Buffer.from(updateMessage({ levels: [[1, slotsOf(1)]] }, ipv4Parts)));
    const payloadTrickle = await openSocket();
    const headerTrickle = await openSocket();
    const pinged = await openSocket();
    try {
      const started = Date.now();
      const closedAfter = (client) => client.ended.then((closing) => ({ closing, ms: Date.now() - started }));
      const ends = [closedAfter(payloadTrickle), closedAfter(headerTrickle)];
      // One byte a second after the first ones: the whole message would take minutes.
      const trickle = async (client, from) => {
        client.sendRaw(bytes.subarray(0, from));
        for (let at = from; at < bytes.length && !client.socket.destroyed; at++) {
          await sleep(1000);
          client.sendRaw(bytes.subarray(at, at + 1));
        }
      };
      trickle(payloadTrickle, 20);
      trickle(headerTrickle, 1);
      // A ping between messages is no message: it starts no clock.
      pinged.sendRaw(clientFrame(0x9, "ping"));
      for (const { closing, ms } of await Promise.all(ends)) {
        assert.equal(closing?.code, 1008);
        assert.ok(ms > 14000 && ms < 22000, `closed after ${ms} ms`);
      }
      assert.match(logText(), /output socket closed: message not complete within 15 s/);
      assertCounters(await say(pinged, statusMessage()));
    } finally {
      for (const client of [payloadTrickle, headerTrickle, pinged]) client.close();
    }
  });

  test("at most 8 output sockets at once: the ninth upgrade gets the 503, a closed one makes room", async () => {
    // Sockets of the tests before may take a moment to be counted out.
    const openWhenRoom = async () => {
      const deadline = Date.now() + 5000;
      for (;;) {
        const next = await openSocket();
        if (next.status !== 503 || Date.now() > deadline) return next;
        await sleep(100);
      }
    };
    const sockets = [];
    try {
      for (let i = 0; i < 8; i++) sockets.push(await openWhenRoom());
      const refused = await openSocket();
      assert.equal(refused.status, 503);
      assert.equal(refused.body.toString(), '{"error":"Program je přetížený, zkus to znovu."}\n');
      assert.match(refused.headers.connection ?? "", /close/i);
      await healthy();
      sockets.shift().close();
      const next = await openWhenRoom();
      assert.equal(next.head?.status, 101);
      sockets.push(next);
      for (const socket of sockets) assertCounters(await say(socket, statusMessage()));
    } finally {
      for (const socket of sockets) socket.close();
      await sleep(500); // room for the tests after
    }
  });
});

test("an idle socket outlives the HTTP idle limit on pings; a peer that answers none is closed", async () => {
  const idle = await openSocket();
  const silent = await openSocket();
  // This one never answers the service's pings.
  silent.socket.removeAllListeners("data");
  try {
    const started = Date.now();
    const silentEnded = silent.ended.then(() => Date.now() - started);
    // Past the HTTP front's 30 s idle limit.
    await sleep(36000);
    assert.ok(idle.pings >= 1, "the service pinged the idle socket");
    assertCounters(await say(idle, statusMessage()));
    const silentAfter = await Promise.race([silentEnded, sleep(30000).then(() => null)]);
    assert.ok(silentAfter !== null && silentAfter < 60000, `silent peer closed after ${silentAfter} ms`);
  } finally {
    idle.close();
    silent.close();
  }
});

test("messages keep the service alive like heartbeats; when they stop, it ends", async () => {
  await stopDesk(desk);
  desk = await startDesk({ keepAlive: false, env: { XDG_STATE_HOME: stateHome } });
  const socket = await openSocket();
  try {
    // Ten seconds of one message a second: past the 6 s idle limit.
    for (let n = 0; n < 10; n++) {
      assertCounters(await say(socket, statusMessage()));
      await sleep(1000);
    }
    assert.equal(desk.proc.exitCode, null);
    const code = await Promise.race([desk.exited, sleep(15000).then(() => "still running")]);
    assert.equal(code, 0);
  } finally {
    socket.close();
  }
});
