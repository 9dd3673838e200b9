// The relay of the real binary, with real UDP listeners in the same namespace
// checking every datagram byte for byte.
import assert from "node:assert/strict";
import net from "node:net";
import { after, before, describe, test } from "node:test";
import { DESK_PORT, jsonOf, request, sleep, startDesk, stopDesk, udpListen } from "../lib/desk.mjs";
import { artDmx as artDmxOf, e131 as e131Of } from "../lib/packets.mjs";
import { DISCOVERY_GROUP, SACN_PORT, sacnDiscovery } from "./discovery-lan.mjs";

const artDmx = artDmxOf(1);
const e131 = e131Of(5, 1); // universe 1: group 239.255.0.1
const b64 = (bytes) => bytes.toString("base64");

const send = (body) => request("POST", "/send", { body: typeof body === "string" ? body : JSON.stringify(body) });

let desk;
before(async () => (desk = await startDesk()));
after(() => stopDesk(desk));

describe("unicast", () => {
  test("to a list, in order, duplicates twice, texts that are no address silently skipped", async () => {
    const listener = await udpListen(6454);
    try {
      const reply = await send({
        ips: ["127.0.0.1", "not an address", "::ffff:127.0.0.2", "127.0.0.1"],
        ip: "127.0.0.9",
        port: 6454,
        packet: b64(artDmx),
      });
      assert.equal(reply.status, 200);
      assert.equal(reply.body.toString(), '{"destinations":["127.0.0.1","127.0.0.2","127.0.0.1"],"length":530,"port":6454,"sent":true}\n');
      const got = await listener.waitFor(3);
      await sleep(100);
      assert.equal(got.length, 3);
      for (const datagram of got) assert.deepEqual(datagram.data, artDmx);
    } finally {
      await listener.close();
    }
  });

  test("ip alone is the destination when ips is empty", async () => {
    const listener = await udpListen(6455);
    try {
      const reply = await send({ ip: "127.0.0.1", ips: [], port: 6455, packet: b64(e131), multicast: false });
      assert.deepEqual(jsonOf(reply), { destinations: ["127.0.0.1"], length: 638, port: 6455, sent: true });
      assert.deepEqual((await listener.waitFor(1))[0].data, e131);
    } finally {
      await listener.close();
    }
  });

  test("a destination that is no node's refuses the packet before anything is sent", async () => {
    const listener = await udpListen(6456);
    try {
      const cases = [
        [["127.0.0.1", "224.0.0.1"], "Multicast patří jen sACN."],
        [["224.0.0.251"], "Multicast patří jen sACN."],
        [["239.192.0.1", "127.0.0.1"], "Multicast patří jen sACN."],
        [["239.255.0.9"], "Multicast patří jen sACN."],
        [["127.0.0.1", "255.255.255.255"], "Broadcast se neposílá."],
        [["0.0.0.0"], "Na tuto IP se neposílá."],
        [["127.0.0.1", "240.0.0.1"], "Na tuto IP se neposílá."],
      ];
      for (const [ips, message] of cases) {
        for (const path of ["/send", "/send-frame"]) {
          const item = { ips, port: 6456, packet: b64(artDmx) };
          const reply = await request("POST", path, { body: JSON.stringify(path === "/send" ? item : [item]) });
          const answer = path === "/send" ? { status: reply.status, reply: jsonOf(reply) } : jsonOf(reply)[0];
          assert.deepEqual(answer, { status: 400, reply: { error: message } }, `${path} ${ips}`);
        }
      }
      await sleep(200);
      assert.equal(listener.datagrams.length, 0);
    } finally {
      await listener.close();
    }
  });

  test("a source must be one of this computer's unicast addresses", async () => {
    const listener = await udpListen(6456);
    try {
      for (const source of ["10.99.99.99", "255.255.255.255", "239.255.0.1", "224.0.0.1", "0.0.0.0"]) {
        for (const multicast of [false, true]) {
          const body = { ip: multicast ? "239.255.0.1" : "127.0.0.1", multicast, source, port: 6456, packet: b64(e131) };
          const reply = await send(body);
          assert.equal(reply.status, 400, JSON.stringify(body));
          assert.deepEqual(jsonOf(reply), { error: "Tato IP není adresou tohoto počítače." });
        }
      }
      await sleep(200);
      assert.equal(listener.datagrams.length, 0);
    } finally {
      await listener.close();
    }
  });

  test("a loopback destination is sent from 127.0.0.1 even when the source is one of this computer's", async () => {
    const listener = await udpListen(6457);
    try {
      const reply = await send({ ip: "127.0.0.1", source: "127.0.0.5", port: 6457, packet: b64(artDmx) });
      assert.equal(reply.status, 200);
      // Loopback is never bound to the source, so the system picks 127.0.0.1.
      assert.equal((await listener.waitFor(1))[0].from, "127.0.0.1");
    } finally {
      await listener.close();
    }
  });

  test("nothing sent gives 502 with the message chosen by the source", async () => {
    const cases = [
      [{ port: 6454, packet: b64(artDmx) }, "Socket paket neodeslal."],
      [{ ips: ["no address"], port: 6454, packet: b64(artDmx) }, "Socket paket neodeslal."],
      // This namespace has no route to 10.0.0.0/8.
      [{ ip: "10.0.0.1", port: 6454, packet: b64(artDmx) }, "Socket paket neodeslal."],
      [{ ip: "10.0.0.1", source: "127.0.0.1", port: 6454, packet: b64(artDmx) },
        "Z této IP se nepodařilo odeslat. Zkontroluj, že ji má tento počítač."],
      [{ ips: [], source: "127.0.0.1", port: 6454, packet: b64(artDmx) },
        "Z této IP se nepodařilo odeslat. Zkontroluj, že ji má tento počítač."],
    ];
    for (const [body, message] of cases) {
      const reply = await send(body);
      assert.equal(reply.status, 502, JSON.stringify(body));
      assert.deepEqual(jsonOf(reply), { error: message });
    }
  });
});

// A connection that writes requests and hands back each whole reply as text;
// a reply that does not come within 5 s fails the request.
async function connection() {
  const socket = net.connect(DESK_PORT, "127.0.0.1");
  await new Promise((resolve, reject) => socket.once("connect", resolve).once("error", reject));
  let bytes = Buffer.alloc(0);
  let waiting = null;
  socket.on("data", (chunk) => {
    bytes = Buffer.concat([bytes, chunk]);
    const end = bytes.indexOf("\r\n\r\n");
    if (!waiting || end < 0) return;
    const length = Number(/content-length: (\d+)/i.exec(bytes.subarray(0, end).toString())[1]);
    if (bytes.length < end + 4 + length) return;
    const reply = bytes.subarray(0, end + 4 + length).toString("utf8");
    bytes = bytes.subarray(end + 4 + length);
    waiting(reply);
  });
  const ask = (body) =>
    new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error("no reply within 5 s")), 5000);
      waiting = (reply) => {
        clearTimeout(timer);
        resolve(reply);
      };
      socket.write(`POST /send HTTP/1.1\r\nHost: 127.0.0.1:${DESK_PORT}\r\nContent-Type: application/json\r\nContent-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`);
    });
  return { ask, close: () => socket.destroy() };
}

describe("many at once", () => {
  test("requests that arrive together each get their own reply and datagrams, on every round of kept connections", async () => {
    const connections = await Promise.all(Array.from({ length: 24 }, connection));
    const listener = await udpListen(6460);
    // Replies of different kinds and lengths go out together; their datagrams
    // leave together, the failing ones (this namespace has no route to
    // 10.0.0.0/8) among those that arrive.
    const kinds = [
      { ips: ["127.0.0.1"], status: 200, reply: '{"destinations":["127.0.0.1"],"length":530,"port":6460,"sent":true}\n' },
      { ips: ["0.0.0.0"], status: 400, reply: '{"error":"Na tuto IP se neposílá."}\n' },
      { ips: ["10.0.0.1"], status: 502, reply: '{"error":"Socket paket neodeslal."}\n' },
      { ips: ["10.0.0.1", "127.0.0.1", "10.0.0.2"], status: 200,
        reply: '{"destinations":["127.0.0.1"],"length":530,"port":6460,"sent":true}\n' },
    ];
    try {
      for (let round = 0; round < 3; round++) {
        const asked = connections.map((_, i) => kinds[(i + round) % kinds.length]);
        // Each packet names its request in its first two levels.
        const packetOf = (i) => Buffer.concat([artDmx.subarray(0, 18), Buffer.from([round, i]), artDmx.subarray(20)]);
        const replies = await Promise.all(
          connections.map((link, i) => link.ask(JSON.stringify({ ips: asked[i].ips, port: 6460, packet: b64(packetOf(i)) }))),
        );
        replies.forEach((reply, i) => {
          assert.match(reply, new RegExp(`^HTTP/1.1 ${asked[i].status} `), `request ${i} of round ${round}`);
          assert.equal(reply.slice(reply.indexOf("\r\n\r\n") + 4), asked[i].reply, `request ${i} of round ${round}`);
        });
        const arriving = asked.flatMap((kind, i) => (kind.status === 200 ? [i] : []));
        const got = await listener.waitFor(arriving.length);
        await sleep(100);
        assert.equal(listener.datagrams.length, arriving.length, `round ${round}: one datagram per packet that went`);
        const named = got.map(({ data }) => {
          assert.deepEqual(data, packetOf(data[19]));
          return data[19];
        });
        assert.deepEqual(named.sort((x, y) => x - y), arriving, `round ${round}`);
        listener.datagrams.length = 0;
      }
    } finally {
      for (const link of connections) link.close();
      await listener.close();
    }
  });
});

describe("multicast", () => {
  test("to an sACN group, looped back to this computer", async () => {
    const listener = await udpListen(5568, { group: "239.255.0.1" });
    try {
      const reply = await send({ multicast: true, ip: "239.255.0.1", ips: ["127.0.0.1"], port: 5568, packet: b64(e131) });
      assert.equal(reply.status, 200);
      assert.equal(reply.body.toString(), '{"destination":"239.255.0.1","length":638,"port":5568,"sent":true}\n');
      assert.deepEqual((await listener.waitFor(1))[0].data, e131);
    } finally {
      await listener.close();
    }
  });

  test("from a source of this computer, in mapped form", async () => {
    const listener = await udpListen(5568, { group: "239.255.0.2" });
    try {
      const reply = await send({ multicast: true, ip: "::ffff:239.255.0.2", source: "::ffff:127.0.0.1", port: 5568, packet: b64(artDmx) });
      assert.equal(reply.status, 200);
      assert.equal(jsonOf(reply).destination, "239.255.0.2");
      const [datagram] = await listener.waitFor(1);
      assert.deepEqual(datagram.data, artDmx);
      assert.equal(datagram.from, "127.0.0.1");
    } finally {
      await listener.close();
    }
  });

  test("E1.31 data goes to its own universe's group only", async () => {
    const listener = await udpListen(5568, { group: ["239.255.0.1", "239.255.0.2", "239.255.32.1"] });
    try {
      const cases = [
        [e131Of(1, 2), "239.255.0.1", 400],
        [e131Of(1, 1), "239.255.0.2", 400],
        [e131Of(1, 0x2001), "239.255.32.1", 200],
        [e131Of(1, 2), "239.255.0.2", 200],
      ];
      for (const [packet, ip, status] of cases) {
        const reply = await send({ multicast: true, ip, port: 5568, packet: b64(packet) });
        assert.equal(reply.status, status, ip);
        if (status === 400) assert.deepEqual(jsonOf(reply), { error: "sACN jde na skupinu 239.255 svého universa." });
      }
      const got = await listener.waitFor(2);
      await sleep(200);
      assert.deepEqual(got.map((d) => d.data.readUInt16BE(113)), [0x2001, 2]);
    } finally {
      await listener.close();
    }
  });

  test("every datagram leaves with time to live 20, also on a kept socket, with a source or without", async () => {
    // Node's dgram cannot read a datagram's TTL; a small Python listener asks
    // the kernel for it with IP_RECVTTL.
    const { spawn } = await import("node:child_process");
    const script = `
import socket, struct, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("0.0.0.0", 5568))
s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, socket.inet_aton("239.255.0.3") + socket.inet_aton("127.0.0.1"))
s.setsockopt(socket.IPPROTO_IP, 12, 1)  # IP_RECVTTL
s.settimeout(5)
print("ready", flush=True)
for _ in range(4):
    data, ancillary, flags, sender = s.recvmsg(2048, 64)
    ttl = [struct.unpack("i", d)[0] for level, kind, d in ancillary if kind == 2]  # IP_TTL
    print(len(data), ttl[0], flush=True)
`;
    const listener = spawn("python3", ["-c", script], { stdio: ["ignore", "pipe", "inherit"] });
    let text = "";
    listener.stdout.on("data", (chunk) => (text += chunk));
    const exited = new Promise((resolve) => listener.once("exit", resolve));
    for (let i = 0; i < 250 && !text.includes("ready") && listener.exitCode === null; i++) await sleep(20);
    // The second of each pair goes out on the socket the first one used.
    for (const source of ["", "", "127.0.0.1", "127.0.0.1"])
      assert.equal((await send({ multicast: true, ip: "239.255.0.3", source, port: 5568, packet: b64(e131Of(5, 3)) })).status, 200);
    await exited;
    assert.deepEqual(text.trim().split("\n").slice(1), Array(4).fill("638 20"));
  });
});

describe("refusals, in the order of the checks", () => {
  const packetMessage = "Packet musí mít 530 bajtů Art-Net nebo 638 bajtů sACN.";
  const cases = [
    ["GET", undefined, 405, "Odeslání je POST."],
    ["PUT", { ip: "127.0.0.1", port: 1, packet: b64(artDmx) }, 405, "Odeslání je POST."],
    ["POST", "", 400, "Požadavek testu nejde přečíst."],
    ["POST", "[1,2]", 400, "Požadavek testu nejde přečíst."],
    ["POST", '{"port":"6454"}', 400, "Požadavek testu nejde přečíst."],
    ["POST", '{"port":6454.0}', 400, "Požadavek testu nejde přečíst."],
    ["POST", '{"port":6.454e3}', 400, "Požadavek testu nejde přečíst."],
    ["POST", '{"port":9223372036854775808}', 400, "Požadavek testu nejde přečíst."],
    ["POST", '{"multicast":"true"}', 400, "Požadavek testu nejde přečíst."],
    ["POST", '{"ips":"127.0.0.1"}', 400, "Požadavek testu nejde přečíst."],
    ["POST", '{"ip":"127.0.0.1"', 400, "Požadavek testu nejde přečíst."],
    ["POST", "null", 400, packetMessage],
    ["POST", { packet: b64(artDmx.subarray(0, 529)), port: 6454, ip: "127.0.0.1" }, 400, packetMessage],
    ["POST", { packet: b64(Buffer.concat([artDmx, Buffer.from([0])])), port: 6454, ip: "127.0.0.1" }, 400, packetMessage],
    ["POST", { packet: b64(e131).slice(0, -1), port: 5568 }, 400, packetMessage],
    ["POST", { packet: b64(artDmx) + "!", port: 6454 }, 400, packetMessage],
    ["POST", { packet: b64(artDmx), port: 0, source: "bad" }, 400, "IP tohoto počítače není IPv4."],
    ["POST", { packet: "", port: 0, source: "bad" }, 400, packetMessage],
    ["POST", { packet: b64(artDmx), source: "::1", port: 6454, ip: "127.0.0.1" }, 400, "IP tohoto počítače není IPv4."],
    ["POST", { packet: b64(artDmx), port: 0, ip: "127.0.0.1" }, 400, "Port je 1 až 65535."],
    ["POST", { packet: b64(artDmx), port: 65536, ip: "127.0.0.1" }, 400, "Port je 1 až 65535."],
    ["POST", { packet: b64(artDmx), port: -1, ip: "127.0.0.1" }, 400, "Port je 1 až 65535."],
    ["POST", { packet: b64(e131), port: 5568, multicast: true, ip: "224.0.0.1" }, 400, "sACN multicast je adresa 239.255."],
    ["POST", { packet: b64(e131), port: 5568, multicast: true, ip: "255.255.255.255" }, 400, "Broadcast se neposílá."],
    ["POST", { packet: b64(e131), port: 5568, multicast: true }, 400, "Cílová IP není IPv4."],
    // The length alone makes no packet: each field the checks read, wrong.
    ["POST", { packet: b64(Buffer.alloc(530)), port: 6454, ip: "127.0.0.1" }, 400, packetMessage],
    ["POST", { packet: b64(Buffer.alloc(638)), port: 5568, ip: "127.0.0.1" }, 400, packetMessage],
    ["POST", { packet: b64(Buffer.from(artDmx).fill(0x21, 7, 8)), port: 6454, ip: "127.0.0.1" }, 400, packetMessage],
    ["POST", { packet: b64(Buffer.from(artDmx).fill(0x50, 8, 9)), port: 6454, ip: "127.0.0.1" }, 400, packetMessage],
    ["POST", { packet: b64(Buffer.from(artDmx).fill(13, 11, 12)), port: 6454, ip: "127.0.0.1" }, 400, packetMessage],
    ["POST", { packet: b64(Buffer.from(e131).fill(0x58, 4, 5)), port: 5568, ip: "127.0.0.1" }, 400, packetMessage],
    ["POST", { packet: b64(Buffer.from(e131).fill(8, 21, 22)), port: 5568, ip: "127.0.0.1" }, 400, packetMessage],
    ["POST", { packet: b64(Buffer.from(e131).fill(1, 43, 44)), port: 5568, ip: "127.0.0.1" }, 400, packetMessage],
    ["POST", { packet: b64(Buffer.from(e131).fill(1, 117, 118)), port: 5568, ip: "127.0.0.1" }, 400, packetMessage],
    ["POST", { packet: b64(e131Of(5, 0)), port: 5568, ip: "127.0.0.1" }, 400, packetMessage],
    ["POST", { packet: b64(e131Of(5, 64000)), port: 5568, ip: "127.0.0.1" }, 400, packetMessage],
  ];
  for (const [method, body, status, message] of cases) {
    test(`${method} ${typeof body === "string" ? body.slice(0, 40) : JSON.stringify(body ?? null).slice(0, 60)}`, async () => {
      const payload = body === undefined ? undefined : typeof body === "string" ? body : JSON.stringify(body);
      const reply = await request(method, "/send", { body: payload });
      assert.equal(reply.status, status);
      assert.deepEqual(jsonOf(reply), { error: message });
    });
  }

  test("a body whose object does not end within 1 MiB is unreadable", async () => {
    const filler = "x".repeat(1024 * 1024);
    const body = JSON.stringify({ ip: "127.0.0.1", port: 6454, packet: b64(artDmx), pad: filler });
    const reply = await request("POST", "/send", { body });
    assert.equal(reply.status, 400);
    assert.deepEqual(jsonOf(reply), { error: "Požadavek testu nejde přečíst." });

    // The object ends inside the first MiB: whatever follows is not looked at.
    const listener = await udpListen(6458);
    try {
      const ok = JSON.stringify({ ip: "127.0.0.1", port: 6458, packet: b64(artDmx) }) + " ".repeat(1024 * 1024) + "{";
      assert.equal((await request("POST", "/send", { body: ok })).status, 200);
      await listener.waitFor(1);
    } finally {
      await listener.close();
    }
  });
});

describe("/send-frame", () => {
  test("handles each element as /send would, in order", async () => {
    const listener = await udpListen(5568, { group: "239.255.0.7" });
    const artnet = await udpListen(6459);
    try {
      const frame = [
        { multicast: true, ip: "239.255.0.7", port: 5568, packet: b64(e131Of(5, 7)) },
        { ips: ["127.0.0.1"], port: 6459, packet: b64(artDmx) },
        { multicast: true, ip: "224.0.0.1", port: 5568, packet: b64(e131) },
        { ips: [], port: 6459, packet: b64(artDmx) },
        "not a record",
        null,
      ];
      const reply = await request("POST", "/send-frame", { body: JSON.stringify(frame) });
      assert.equal(reply.status, 200);
      // Keys in ascending order, compact, one line feed: the same bytes as every JSON reply.
      const expected = [
        { reply: { destination: "239.255.0.7", length: 638, port: 5568, sent: true }, status: 200 },
        { reply: { destinations: ["127.0.0.1"], length: 530, port: 6459, sent: true }, status: 200 },
        { reply: { error: "sACN multicast je adresa 239.255." }, status: 400 },
        { reply: { error: "Socket paket neodeslal." }, status: 502 },
        { reply: { error: "Požadavek testu nejde přečíst." }, status: 400 },
        { reply: { error: "Packet musí mít 530 bajtů Art-Net nebo 638 bajtů sACN." }, status: 400 },
      ];
      assert.equal(reply.body.toString(), JSON.stringify(expected) + "\n");
      assert.deepEqual((await listener.waitFor(1))[0].data, e131Of(5, 7));
      assert.deepEqual((await artnet.waitFor(1))[0].data, artDmx);
    } finally {
      await listener.close();
      await artnet.close();
    }
  });

  test("a body that is not an array is refused", async () => {
    for (const body of ["{}", "", "[", '"x"']) {
      const reply = await request("POST", "/send-frame", { body });
      assert.equal(reply.status, 400, body);
      assert.deepEqual(jsonOf(reply), { error: "Požadavek testu nejde přečíst." });
    }
    assert.equal((await request("GET", "/send-frame")).status, 405);
    assert.equal((await request("POST", "/send-frame", { body: "[]" })).body.toString(), "[]\n");
  });

  test("a frame holds at most 1,024 packets", async () => {
    const frameOf = (count) => JSON.stringify(Array.from({ length: count }, () => null));
    const full = await request("POST", "/send-frame", { body: frameOf(1024) });
    assert.equal(full.status, 200);
    assert.equal(jsonOf(full).length, 1024);
    // A megabyte of zeros would otherwise be answered with many megabytes.
    const zeros = "[" + Array.from({ length: 500000 }, () => "0").join(",") + "]";
    for (const body of [frameOf(1025), zeros]) {
      const reply = await request("POST", "/send-frame", { body });
      assert.equal(reply.status, 400);
      assert.deepEqual(jsonOf(reply), { error: "Snímek má nejvýš 1024 paketů." });
    }
  });
});

describe("universe discovery", () => {
  const announcement = sacnDiscovery({ name: "Orvanteel", universes: [1, 2, 7], cid: "00112233445566778899aabbccddeeff" });
  const announce = { multicast: true, ip: DISCOVERY_GROUP, port: SACN_PORT, packet: b64(announcement) };
  const wrongPlace = "sACN Universe Discovery jde jen na 239.255.250.214, port 5568.";
  const packetMessage = "Packet musí mít 530 bajtů Art-Net nebo 638 bajtů sACN.";

  test("a universe-discovery packet goes to its group byte for byte, also within a frame", async () => {
    const listener = await udpListen(SACN_PORT, { group: DISCOVERY_GROUP });
    try {
      const reply = await send(announce);
      assert.equal(reply.body.toString(), '{"destination":"239.255.250.214","length":126,"port":5568,"sent":true}\n');
      assert.deepEqual((await listener.waitFor(1))[0].data, announcement);

      const full = sacnDiscovery({ universes: Array.from({ length: 512 }, (_, i) => 2 * i + 1), lastPage: 1 });
      const frame = [{ ...announce, packet: b64(full) }, { ...announce, packet: b64(sacnDiscovery({})) }];
      const replies = jsonOf(await request("POST", "/send-frame", { body: JSON.stringify(frame) }));
      assert.deepEqual(replies.map((item) => [item.status, item.reply.length]), [[200, 1144], [200, 120]]);
      const got = await listener.waitFor(3);
      assert.deepEqual(got[1].data, full);
    } finally {
      await listener.close();
    }
  });

  test("anywhere but its group and port it is refused", async () => {
    const cases = [
      { ...announce, ip: "239.255.0.1" },
      { ...announce, port: 6454 },
      { ...announce, multicast: false, ip: "127.0.0.1" },
      { ...announce, multicast: false, ips: ["127.0.0.1"], ip: "" },
      { ...announce, ip: "" },
    ];
    for (const body of cases) {
      const reply = await send(body);
      assert.equal(reply.status, 400, JSON.stringify(body));
      assert.deepEqual(jsonOf(reply), { error: wrongPlace });
    }
  });

  test("a list as long as DMX data (259 or 205 universes) is still universe discovery, only for its group", async () => {
    const firstUniverses = (count) => Array.from({ length: count }, (_, i) => i + 1);
    const asLongAsE131 = sacnDiscovery({ universes: firstUniverses(259) });
    const asLongAsArtDmx = sacnDiscovery({ universes: firstUniverses(205) });
    assert.deepEqual([asLongAsE131.length, asLongAsArtDmx.length], [638, 530]);
    const falling = Buffer.from(asLongAsE131);
    [falling[635], falling[637]] = [falling[637], falling[635]]; // 258 and 259 swap places
    const elsewhere = [
      { multicast: true, ip: "239.255.0.1", port: SACN_PORT },
      { multicast: false, ip: "127.0.0.1", port: SACN_PORT },
      { multicast: false, ip: "127.0.0.1", port: 6454 },
    ];
    for (const packet of [asLongAsE131, asLongAsArtDmx]) {
      for (const to of elsewhere) {
        const reply = await send({ ...to, packet: b64(packet) });
        assert.equal(reply.status, 400, `${packet.length} bytes to ${JSON.stringify(to)}`);
        assert.deepEqual(jsonOf(reply), { error: wrongPlace });
      }
    }
    const broken = await send({ ...elsewhere[0], packet: b64(falling) });
    assert.equal(broken.status, 400);
    assert.deepEqual(jsonOf(broken), { error: packetMessage });

    const listener = await udpListen(SACN_PORT, { group: DISCOVERY_GROUP });
    try {
      const reply = await send({ ...announce, packet: b64(asLongAsE131) });
      assert.equal(reply.body.toString(), '{"destination":"239.255.250.214","length":638,"port":5568,"sent":true}\n');
      assert.deepEqual((await listener.waitFor(1))[0].data, asLongAsE131);
    } finally {
      await listener.close();
    }
  });

  test("a packet that is not a well-formed universe-discovery packet is refused as any other", async () => {
    const longer = Buffer.concat([announcement, Buffer.from([0, 9])]); // lengths no longer fit
    const dataVector = Buffer.from(announcement);
    dataVector[21] = 4; // root vector of E1.31 data
    const reserved = Buffer.from(announcement);
    reserved[109] = 1;
    const cases = [
      longer,
      dataVector,
      reserved,
      sacnDiscovery({ universes: [1, 0, 3] }),
      sacnDiscovery({ universes: [64214] }),
      sacnDiscovery({ universes: [3, 2] }),
      sacnDiscovery({ page: 2, lastPage: 1 }),
      sacnDiscovery({ universes: Array.from({ length: 513 }, (_, i) => i + 1) }),
    ];
    for (const packet of cases) {
      const reply = await send({ ...announce, packet: b64(packet) });
      assert.equal(reply.status, 400, packet.toString("hex").slice(0, 80));
      assert.deepEqual(jsonOf(reply), { error: packetMessage });
    }
  });
});
