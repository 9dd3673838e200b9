// The output socket's frame message and result against byte fixtures of the
// documented layout, and the transport's choice between the socket and
// /send-frame with a scripted socket and a fake service.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { artnetPacket } from "../../assets/js/worker/artnet.js";
import { discoveryPackets, sacnPacket } from "../../assets/js/worker/sacn.js";
import { createTransport, decodeResult, encodeFrame, jobRecord } from "../../assets/js/worker/transport.js";
import { fakeTimers, flush, jsonReply, outputPage } from "./helpers.mjs";

const hex = (text) => Uint8Array.from(text.replace(/\s+/g, "").match(/../g).map((b) => parseInt(b, 16)));
const bytes = (value) => Array.from(value);

describe("frame message", () => {
  // The flags byte is 02 (source given, unicast) as the record table has it.
  test("the documented example: frame 7, one ArtDmx from 10.0.0.2 to 10.0.0.5", () => {
    const packet = artnetPacket(3, [9, 8, 7], 5);
    const message = encodeFrame(7, [
      { protocol: 1, multicast: false, source: "10.0.0.2", port: 6454, ips: ["10.0.0.5"], packet },
    ]);
    const head = hex("01 00 00000007 0001   01 02 0a000002 1936 01   0a000005   0212");
    assert.equal(message.length, head.length + 530);
    assert.deepEqual(bytes(message.subarray(0, head.length)), bytes(head));
    assert.deepEqual(bytes(message.subarray(head.length)), bytes(packet));
  });

  test("records follow one another: multicast without source, unicast to two nodes, discovery", () => {
    const data = sacnPacket(300, [], 1, 100);
    const art = artnetPacket(0, [], 1);
    const [announce] = discoveryPackets([1, 300]);
    const message = encodeFrame(0xfffffffe, [
      { protocol: 2, multicast: true, source: "", port: 5568, ips: ["239.255.1.44"], packet: data },
      { protocol: 1, multicast: false, source: "", port: 6454, ips: ["10.0.0.5", "10.0.0.6"], packet: art },
      { protocol: 2, multicast: true, source: "192.168.1.20", port: 5568, ips: ["239.255.250.214"], packet: announce },
    ]);
    let at = 0;
    const take = (n) => bytes(message.subarray(at, (at += n)));
    assert.deepEqual(take(8), bytes(hex("01 00 fffffffe 0003")));
    assert.deepEqual(take(9), bytes(hex("02 01 00000000 15c0 01")));
    assert.deepEqual(take(4), [239, 255, 1, 44]);
    assert.deepEqual(take(2), [0x02, 0x7e]);
    assert.deepEqual(take(638), bytes(data));
    assert.deepEqual(take(9), bytes(hex("01 00 00000000 1936 02")));
    assert.deepEqual(take(8), [10, 0, 0, 5, 10, 0, 0, 6]);
    assert.deepEqual(take(2), [0x02, 0x12]);
    assert.deepEqual(take(530), bytes(art));
    assert.deepEqual(take(9), bytes(hex("02 03 c0a80114 15c0 01")));
    assert.deepEqual(take(4), [239, 255, 250, 214]);
    assert.deepEqual(take(2), [0, announce.length]);
    assert.deepEqual(take(announce.length), bytes(announce));
    assert.equal(at, message.length, "the message ends after the last record");
  });

  test("what the layout cannot carry is refused, not written wrong", () => {
    const packet = new Uint8Array(638);
    const record = { protocol: 2, multicast: true, source: "", port: 5568, ips: ["239.255.0.1"], packet };
    const cases = [
      ["no packets", 1, []],
      ["1025 packets", 1, Array(1025).fill(record)],
      ["negative frame", -1, [record]],
      ["frame past 32 bits", 2 ** 32, [record]],
      ["multicast to two groups", 1, [{ ...record, ips: ["239.255.0.1", "239.255.0.2"] }]],
      ["no destination", 1, [{ ...record, multicast: false, ips: [] }]],
      ["destination no IPv4", 1, [{ ...record, ips: ["239.255.0"] }]],
      ["source no IPv4", 1, [{ ...record, source: "local" }]],
      ["port 0", 1, [{ ...record, port: 0 }]],
      ["port 65536", 1, [{ ...record, port: 65536 }]],
      ["packet over 65535 bytes", 1, [{ ...record, packet: new Uint8Array(65536) }]],
    ];
    for (const [name, frame, records] of cases) assert.throws(() => encodeFrame(frame, records), RangeError, name);
    assert.equal(encodeFrame(1, Array(1024).fill(record)).length, 8 + 1024 * (11 + 4 + 638), "1024 packets fit");
  });

  test("a job's record: protocol from the packet, the group as the one destination", () => {
    const sacn = jobRecord({ ip: "239.255.0.1", port: 5568, multicast: true, packet: sacnPacket(1, [], 1, 100) }, "");
    assert.deepEqual({ ...sacn, packet: sacn.packet.length }, {
      protocol: 2,
      multicast: true,
      source: "",
      port: 5568,
      ips: ["239.255.0.1"],
      packet: 638,
    });
    const art = jobRecord({ ips: ["10.0.0.1"], port: 6454, multicast: false, packet: artnetPacket(1, [], 1) }, "10.0.0.2");
    assert.deepEqual([art.protocol, art.source, art.ips], [1, "10.0.0.2", ["10.0.0.1"]]);
  });
});

describe("frame result", () => {
  test("readable results and what is not one", () => {
    const cases = [
      ['{"errors":[],"frame":7,"sent":98}', { frame: 7, sent: 98, errors: [] }],
      [
        '{"errors":[{"error":"Socket paket neodeslal.","packet":3},{"error":"x","packet":3},{"packet":5}],"frame":1,"sent":2}',
        { frame: 1, sent: 2, errors: [[3, "Socket paket neodeslal."], [5, ""]] },
      ],
      ["not json", null],
      ['{"frame":1,"sent":1}', null],
      ['{"errors":[],"frame":"1","sent":1}', null],
      ['{"errors":[{"error":"x","packet":-1}],"frame":1,"sent":0}', null],
      ['{"errors":[null],"frame":1,"sent":0}', null],
      ["[]", null],
    ];
    for (const [text, want] of cases) {
      const got = decodeResult(text);
      assert.deepEqual(got && { ...got, errors: [...got.errors] }, want, text);
    }
  });
});

// A scripted WebSocket: the test opens, answers, or drops it.
function fakeSockets() {
  const made = [];
  const make = (url) => {
    const socket = {
      url,
      sent: [],
      closed: false,
      send(data) {
        socket.sent.push(data);
      },
      close() {
        socket.closed = true;
      },
      open: () => socket.onopen && socket.onopen(),
      fail() {
        if (socket.onerror) socket.onerror();
        if (socket.onclose) socket.onclose();
      },
      answer: (value) => socket.onmessage({ data: JSON.stringify(value) }),
    };
    made.push(socket);
    return socket;
  };
  return { made, make };
}

const sacnJob = (out) => ({ ip: "239.255.0." + out, port: 5568, multicast: true, packet: sacnPacket(out, [], 1, 100), label: "u" + out });
const noSource = () => ({ ok: true, source: "" });

describe("transport", () => {
  function setup() {
    const { requests } = outputPage({ answer: (url, body) => jsonReply(200, body.map(() => ({ status: 200, reply: { sent: true } }))) });
    const clock = fakeTimers();
    const sockets = fakeSockets();
    const transport = createTransport({ socketUrl: "ws://127.0.0.1:47621/output", makeSocket: sockets.make, timers: clock.options.timers });
    return { requests, clock, sockets, transport };
  }

  test("frames go by /send-frame until the socket opens, then over it; its result decides each packet", async () => {
    const { requests, sockets, transport } = setup();
    assert.equal(sockets.made.length, 1);
    assert.equal(sockets.made[0].url, "ws://127.0.0.1:47621/output");
    assert.equal(transport.path(), "http");
    assert.deepEqual(await transport.sendFrame([sacnJob(1)], noSource), [{ ok: true }]);
    assert.deepEqual(requests.map((r) => r.url), ["/send-frame"]);

    const socket = sockets.made[0];
    socket.open();
    assert.equal(transport.path(), "socket");
    const wait = { wait: true, label: "Art-Net universe 0" };
    const sending = transport.sendFrame([sacnJob(1), wait, sacnJob(2), sacnJob(3)], noSource);
    await flush();
    assert.equal(socket.sent.length, 1);
    const message = socket.sent[0];
    assert.deepEqual(bytes(message.subarray(0, 8)), bytes(hex("01 00 00000001 0003")), "the wait job is not sent");
    socket.answer({ errors: [{ error: "Socket paket neodeslal.", packet: 1 }], frame: 1, sent: 2 });
    assert.deepEqual(await sending, [
      { ok: true },
      { ok: false, error: "Čekám na Art-Net uzel." },
      { ok: false, error: "Socket paket neodeslal." },
      { ok: true },
    ]);
    assert.equal(requests.length, 1, "nothing more by HTTP");
  });

  test("an unanswered frame fails after the time limit; the socket is dropped, HTTP takes over, reconnects back off", async () => {
    const { requests, clock, sockets, transport } = setup();
    sockets.made[0].open();
    const sending = transport.sendFrame([sacnJob(1)], noSource);
    await clock.advance(999);
    assert.equal(transport.path(), "socket");
    await clock.advance(1);
    assert.deepEqual(await sending, [{ ok: false, error: "Místní program neodpověděl." }]);
    assert.equal(sockets.made[0].closed, true);
    assert.equal(transport.path(), "http");
    assert.deepEqual(await transport.sendFrame([sacnJob(1)], noSource), [{ ok: true }]);
    assert.equal(requests.length, 1);
    // reconnects after 1, 2, 4, 8, 10, 10 s while the socket keeps failing
    const gaps = [];
    let last = clock.now();
    for (let i = 0; i < 6; i++) {
      const before = sockets.made.length;
      while (sockets.made.length === before) await clock.advance(100);
      gaps.push(clock.now() - last);
      last = clock.now();
      sockets.made.at(-1).fail();
    }
    assert.deepEqual(gaps, [1000, 2000, 4000, 8000, 10000, 10000]);
    // a socket that opens again carries the frames, and the wait starts over
    await clock.advance(10000);
    sockets.made.at(-1).open();
    assert.equal(transport.path(), "socket");
    transport.close();
    assert.equal(transport.path(), "http");
  });

  test("a socket that drops mid-frame fails that frame at once", async () => {
    const { sockets, transport } = setup();
    sockets.made[0].open();
    const sending = transport.sendFrame([sacnJob(1), sacnJob(2)], noSource);
    sockets.made[0].fail();
    assert.deepEqual(await sending, Array(2).fill({ ok: false, error: "Místní program neodpověděl." }));
    assert.equal(transport.path(), "http");
  });

  test("the frame mode never opens a socket; the packet mode posts each packet to /send", async () => {
    outputPage({ answer: () => jsonReply(200, { sent: true }) });
    const sockets = fakeSockets();
    const timers = fakeTimers().options.timers;
    const frame = createTransport({ makeSocket: sockets.make, timers, mode: "frame" });
    const packet = createTransport({ makeSocket: sockets.make, timers, mode: "packet" });
    assert.equal(sockets.made.length, 0);
    const { requests } = outputPage({ answer: (url, body) => jsonReply(200, Array.isArray(body) ? body.map(() => ({ status: 200, reply: {} })) : { sent: true }) });
    await frame.sendFrame([sacnJob(1), sacnJob(2)], noSource);
    await packet.sendFrame([sacnJob(1), sacnJob(2)], noSource);
    assert.deepEqual(requests.map((r) => r.url), ["/send-frame", "/send", "/send"]);
  });
});
