// The output socket of the real binary: frames over a real WebSocket, their
// packets checked byte for byte by real UDP listeners in the namespace.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { PAGE_ORIGIN, request, sleep, startDesk, stopDesk, udpListen } from "../lib/desk.mjs";
import { clientFrame, frameMessage, openSocket } from "../lib/websocket.mjs";

import { artDmx, e131 } from "../lib/packets.mjs";


const foreign = "Požadavek z cizí stránky se nepřijímá.";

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

describe("frames", () => {
  test("a frame reaches unicast and multicast listeners byte-identical, refusals come back per packet", async () => {
    const artnet = await udpListen(6454);
    const sacn = await udpListen(5568, { group: "239.255.0.7" });
    const socket = await openSocket();
    try {
      const [a1, a2, s1] = [artDmx(1), artDmx(2), e131(3, 7)];
      socket.sendBinary(
        frameMessage(7, [
          { protocol: 1, port: 6454, destinations: ["127.0.0.1", "127.0.0.2"], bytes: a1 },
          { protocol: 2, multicast: true, port: 5568, destinations: ["239.255.0.7"], bytes: s1 },
          // Refused by the policy, by the socket, by the packet check:
          { protocol: 1, port: 6454, destinations: ["239.255.0.3", "255.255.255.255"], bytes: a2 },
          { protocol: 2, multicast: true, port: 5568, destinations: ["224.0.0.1"], bytes: e131(4) },
          { protocol: 1, port: 6454, source: "10.99.99.99", destinations: ["10.0.0.1"], bytes: a2 },
          { protocol: 1, port: 6454, destinations: ["127.0.0.1"], bytes: e131(5) },
          { protocol: 2, multicast: true, port: 5568, destinations: ["239.255.0.7"], bytes: artDmx(6) },
          { protocol: 1, port: 0, destinations: ["127.0.0.1"], bytes: a2 },
          { protocol: 2, multicast: true, port: 5568, destinations: ["239.255.0.7"], bytes: Buffer.alloc(100) },
          // A source this computer lacks, even to loopback.
          { protocol: 1, port: 6454, source: "10.99.99.99", destinations: ["127.0.0.1"], bytes: a2 },
          // No node's address, a group of another universe, fields that make no packet:
          { protocol: 1, port: 6454, destinations: ["127.0.0.1", "224.0.0.251"], bytes: a2 },
          { protocol: 1, port: 6454, destinations: ["0.0.0.0"], bytes: a2 },
          { protocol: 2, multicast: true, port: 5568, destinations: ["239.255.0.8"], bytes: e131(4, 7) },
          { protocol: 1, port: 6454, destinations: ["127.0.0.1"], bytes: Buffer.alloc(530) },
          { protocol: 2, multicast: true, port: 5568, destinations: ["239.255.0.7"], bytes: Buffer.alloc(638) },
          { protocol: 2, multicast: true, port: 5568, destinations: ["239.255.0.0"], bytes: e131(4, 0) },
          { protocol: 1, port: 6454, source: "255.255.255.255", destinations: ["10.0.0.1"], bytes: a2 },
          // A source of this computer: sent.
          { protocol: 1, port: 6454, source: "127.0.0.1", destinations: ["127.0.0.1"], bytes: a2 },
        ]),
      );
      const result = await socket.result();
      const [packetRefused, notLocal] = ["Packet musí mít 530 bajtů Art-Net nebo 638 bajtů sACN.", "Tato IP není adresou tohoto počítače."];
      assert.deepEqual(result, {
        errors: [
          { error: "Multicast patří jen sACN.", packet: 2 },
          { error: "sACN multicast je adresa 239.255.", packet: 3 },
          { error: notLocal, packet: 4 },
          { error: packetRefused, packet: 5 },
          { error: packetRefused, packet: 6 },
          { error: "Port je 1 až 65535.", packet: 7 },
          { error: packetRefused, packet: 8 },
          { error: notLocal, packet: 9 },
          { error: "Multicast patří jen sACN.", packet: 10 },
          { error: "Na tuto IP se neposílá.", packet: 11 },
          { error: "sACN jde na skupinu 239.255 svého universa.", packet: 12 },
          { error: packetRefused, packet: 13 },
          { error: packetRefused, packet: 14 },
          { error: packetRefused, packet: 15 },
          { error: notLocal, packet: 16 },
        ],
        frame: 7,
        sent: 3,
      });
      const unicast = await artnet.waitFor(3);
      assert.deepEqual(
        unicast.map((d) => d.data),
        [a1, a1, a2],
      );
      const multicast = await sacn.waitFor(1);
      await sleep(200);
      assert.equal(multicast.length, 1);
      assert.deepEqual(multicast[0].data, s1);
      assert.equal(artnet.datagrams.length, 3);
    } finally {
      socket.close();
      await artnet.close();
      await sacn.close();
    }
  });

  test("frames are answered one by one in the order sent, with the exact result text", async () => {
    const artnet = await udpListen(6460);
    const socket = await openSocket();
    try {
      const count = 20;
      for (let n = 0; n < count; n++) {
        const bytes = artDmx(n);
        socket.sendBinary(frameMessage(1000 + n, [{ protocol: 1, port: 6460, destinations: ["127.0.0.1"], bytes }]));
      }
      for (let n = 0; n < count; n++) {
        const message = await socket.next();
        assert.equal(message.text, `{"errors":[],"frame":${1000 + n},"sent":1}`);
      }
      const got = await artnet.waitFor(count);
      assert.deepEqual(
        got.map((d) => d.data),
        Array.from({ length: count }, (_, n) => artDmx(n)),
      );
    } finally {
      socket.close();
      await artnet.close();
    }
  });

  test("sockets side by side and /send-frame at once: every datagram arrives whole", async () => {
    const artnet = await udpListen(6463);
    const sacn = await udpListen(5568, { group: "239.255.0.8" });
    const sockets = await Promise.all([openSocket(), openSocket(), openSocket()]);
    try {
      const frames = 10;
      const perFrame = 20;
      const bytesOf = (s, f, p) => (p % 2 ? e131((s * 31 + f * 7 + p) & 0xff, 8) : artDmx((s * 31 + f * 7 + p) & 0xff));
      const runs = sockets.map(async (socket, s) => {
        for (let f = 0; f < frames; f++) {
          const packets = Array.from({ length: perFrame }, (_, p) =>
            p % 2
              ? { protocol: 2, multicast: true, port: 5568, destinations: ["239.255.0.8"], bytes: bytesOf(s, f, p) }
              : { protocol: 1, port: 6463, destinations: ["127.0.0.1"], bytes: bytesOf(s, f, p) },
          );
          socket.sendBinary(frameMessage(f, packets));
          assert.deepEqual(await socket.result(), { errors: [], frame: f, sent: perFrame });
        }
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
      await Promise.all([...runs, posts]);
      const half = (sockets.length * frames * perFrame) / 2;
      const unicast = await artnet.waitFor(half + frames * perFrame, 10000);
      const multicast = await sacn.waitFor(half, 10000);
      const expected = (pick) =>
        sockets.flatMap((_, s) =>
          Array.from({ length: frames }, (_, f) =>
            Array.from({ length: perFrame }, (_, p) => p).filter(pick).map((p) => bytesOf(s, f, p).toString("hex")),
          ).flat(),
        );
      const sorted = (list) => list.map((d) => d.data.toString("hex")).sort();
      const posted = Array.from({ length: frames }, (_, f) =>
        Array.from({ length: perFrame }, (_, p) => artDmx((200 + f + p) & 0xff).toString("hex")),
      ).flat();
      assert.deepEqual(sorted(unicast), [...expected((p) => p % 2 === 0), ...posted].sort());
      assert.deepEqual(sorted(multicast), expected((p) => p % 2 === 1).sort());
    } finally {
      for (const socket of sockets) socket.close();
      await artnet.close();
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
  const header = (version, count) => {
    const bytes = Buffer.alloc(8);
    bytes[0] = version;
    bytes.writeUInt32BE(1, 2);
    bytes.writeUInt16BE(count, 6);
    return bytes;
  };
  const valid = frameMessage(1, [{ protocol: 1, port: 6454, destinations: ["127.0.0.1"], bytes: artDmx(0) }]);
  const cases = [
    ["a text message", (s) => s.sendText("{}"), "text message", 1007],
    // 1 is the packet frame, 2 the level messages.
    ["an unknown version", (s) => s.sendBinary(header(3, 1)), "unknown version", 1008],
    ["a record cut short", (s) => s.sendBinary(valid.subarray(0, valid.length - 1)), "packet bytes cut", 1008],
    ["bytes after the last record", (s) => s.sendBinary(Buffer.concat([valid, Buffer.from([0])])),
      "bytes left after the last packet", 1008],
    ["no packets", (s) => s.sendBinary(header(1, 0)), "packet count not 1 to 1024", 1008],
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
        bystander.sendBinary(frameMessage(5, [{ protocol: 1, port: 6461, destinations: ["127.0.0.1"], bytes: artDmx(1) }]));
        assert.deepEqual(await bystander.result(), { errors: [], frame: 5, sent: 1 });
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
  const frame = (n, port) => frameMessage(n, [{ protocol: 1, port, destinations: ["127.0.0.1"], bytes: artDmx(n) }]);

  test("a message must be whole within 15 s of its first byte, else the socket is closed with 1008", async () => {
    const bytes = clientFrame(0x2, frame(1, 6465)); // 8 bytes of header (length 16 bits, mask), then the payload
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
      pinged.sendBinary(frame(2, 6465));
      assert.deepEqual(await pinged.result(), { errors: [], frame: 2, sent: 1 });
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
      for (const [n, socket] of sockets.entries()) {
        socket.sendBinary(frame(n, 6466));
        assert.deepEqual(await socket.result(), { errors: [], frame: n, sent: 1 });
      }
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
    idle.sendBinary(frameMessage(9, [{ protocol: 1, port: 6462, destinations: ["127.0.0.1"], bytes: artDmx(2) }]));
    assert.deepEqual(await idle.result(), { errors: [], frame: 9, sent: 1 });
    const silentAfter = await Promise.race([silentEnded, sleep(30000).then(() => null)]);
    assert.ok(silentAfter !== null && silentAfter < 60000, `silent peer closed after ${silentAfter} ms`);
  } finally {
    idle.close();
    silent.close();
  }
});

test("frames keep the service alive like heartbeats; when they stop, it ends", async () => {
  await stopDesk(desk);
  desk = await startDesk({ keepAlive: false, env: { XDG_STATE_HOME: stateHome } });
  const socket = await openSocket();
  try {
    // Ten seconds of one frame a second: past the 6 s idle limit.
    for (let n = 0; n < 10; n++) {
      socket.sendBinary(frameMessage(n, [{ protocol: 1, port: 6464, destinations: ["127.0.0.1"], bytes: artDmx(n) }]));
      assert.equal((await socket.result()).frame, n);
      await sleep(1000);
    }
    assert.equal(desk.proc.exitCode, null);
    const code = await Promise.race([desk.exited, sleep(15000).then(() => "still running")]);
    assert.equal(code, 0);
  } finally {
    socket.close();
  }
});
