// Universe buffer and the two packet builders against annotated byte tables.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { artnetPacket, createArtNetEngine } from "../../assets/js/worker/artnet.js";
import { createDmxBuffer } from "../../assets/js/shared/buffer.js";
import {
  cidBytes,
  createSacnEngine,
  discoveryPacket,
  discoveryPackets,
  discoveryUniverses,
  sacnAddressPriorityPacket,
  sacnMulticast,
  sacnPacket,
  writeFlags,
} from "../../assets/js/worker/sacn.js";
import { rules } from "./helpers.mjs";


const bytes = (packet, from, to) => Array.from(packet.slice(from, to));
const levels = () => Array.from({ length: 512 }, (_, i) => (i * 7 + 3) & 0xff);

describe("universe buffer", () => {
  test("starts dark and exposes its 512 slots", () => {
    const buffer = createDmxBuffer();
    assert.equal(buffer.slots.length, 512);
    assert.ok(buffer.slots.every((v) => v === 0));
  });

  test("channels outside 1..512 or not whole change nothing and read 0", () => {
    for (const channel of [0, 513, 2.5, "abc", undefined, NaN, -1, Infinity, null, ""]) {
      const buffer = createDmxBuffer();
      buffer.setChannel(channel, 200);
      assert.ok(buffer.slots.every((v) => v === 0), `channel ${String(channel)} wrote`);
      assert.equal(buffer.getChannel(channel), 0);
    }
  });

  test("numeric text channels count; channel 1 is slot 0, 512 is slot 511", () => {
    const buffer = createDmxBuffer();
    buffer.setChannel("7", 70);
    buffer.setChannel(1, 11);
    buffer.setChannel(512, 99);
    assert.equal(buffer.slots[6], 70);
    assert.equal(buffer.getChannel("7"), 70);
    assert.equal(buffer.slots[0], 11);
    assert.equal(buffer.slots[511], 99);
    assert.equal(buffer.getChannel(512), 99);
  });

  test("values round halves upward, limit to 0..255 and give 0 when not finite", () => {
    const cases = [
      [127.5, 128],
      [127.49, 127],
      [-0.5, 0],
      [255.5, 255],
      [300, 255],
      [-7, 0],
      ["42", 42],
      ["", 0],
      [null, 0],
      [true, 1],
      ["lamp", 0],
      [undefined, 0],
      [NaN, 0],
      [Infinity, 0],
      [-Infinity, 0],
    ];
    for (const [value, stored] of cases) {
      const buffer = createDmxBuffer();
      buffer.setChannel(5, 77); // a bad value must overwrite, not keep, the old level
      buffer.setChannel(5, value);
      assert.equal(buffer.getChannel(5), stored, `value ${String(value)}`);
    }
  });

  test("blackout and clear empty every slot", () => {
    for (const op of ["blackout", "clear"]) {
      const buffer = createDmxBuffer();
      for (let c = 1; c <= 512; c++) buffer.setChannel(c, 255);
      buffer[op]();
      assert.ok(buffer.slots.every((v) => v === 0), op);
    }
  });
});

describe("ArtDmx packet", () => {
  test("header fields byte for byte, then the 512 slots", () => {
    const slots = levels();
    const packet = artnetPacket(0x1234, slots, 9);
    assert.equal(packet.length, 530);
    // prettier-ignore
    const header = [
      0x41, 0x72, 0x74, 0x2d, 0x4e, 0x65, 0x74, 0x00, // ID "Art-Net\0"
      0x00, 0x50,                                     // OpCode 0x5000, low byte first
      0x00, 0x0e,                                     // ProtVerHi 0, ProtVerLo 14
      0x09,                                           // Sequence
      0x00,                                           // Physical
      0x34, 0x12,                                     // SubUni, Net of Port-Address 0x1234
      0x02, 0x00,                                     // Length 512, high byte first
    ];
    assert.deepEqual(bytes(packet, 0, 18), header);
    assert.deepEqual(bytes(packet, 18, 530), slots);
  });

  test("Port-Address keeps the low 15 bits of the universe", () => {
    const cases = [
      [0, [0x00, 0x00]],
      [1, [0x01, 0x00]],
      [256, [0x00, 0x01]],
      [32767, [0xff, 0x7f]],
      [-1, [0xff, 0x7f]],
      [32768, [0x00, 0x00]],
      ["5", [0x05, 0x00]],
      [2.9, [0x02, 0x00]],
      [NaN, [0x00, 0x00]],
    ];
    for (const [universe, subUniNet] of cases) {
      assert.deepEqual(bytes(artnetPacket(universe, [], 1), 14, 16), subUniNet, `universe ${universe}`);
    }
  });

  test("sequence keeps its low 8 bits; short or long slot lists still give 530 bytes", () => {
    assert.equal(artnetPacket(0, [], 256)[12], 0);
    assert.equal(artnetPacket(0, [], 257)[12], 1);
    const short = artnetPacket(0, [1, 2, 3], 1);
    assert.equal(short.length, 530);
    assert.deepEqual(bytes(short, 18, 22), [1, 2, 3, 0]);
    const long = artnetPacket(0, new Uint8Array(600).fill(9), 1);
    assert.equal(long.length, 530);
    assert.equal(long[529], 9);
  });
});

describe("E1.31 data packet", () => {
  test("every layer byte for byte, then the 512 slots", () => {
    const slots = levels();
    const packet = sacnPacket(258, slots, 77, 100);
    assert.equal(packet.length, 638);
    // prettier-ignore
    const head = [
      0x00, 0x10,                                     // Root: preamble size
      0x00, 0x00,                                     // Root: post-amble size
      0x41, 0x53, 0x43, 0x2d, 0x45, 0x31, 0x2e, 0x31,
      0x37, 0x00, 0x00, 0x00,                         // Root: ACN packet identifier "ASC-E1.17\0\0\0"
      0x72, 0x6e,                                     // Root: flags and length 0x7000 | 622
      0x00, 0x00, 0x00, 0x04,                         // Root: vector, data packet
      ...FIXED_CID,                                   // Root: CID, the fixed one
      0x72, 0x58,                                     // Framing: flags and length 0x7000 | 600
      0x00, 0x00, 0x00, 0x02,                         // Framing: vector, DMP data
    ];
    assert.deepEqual(bytes(packet, 0, 44), head);
    const name = [..."Orvanteel"].map((c) => c.charCodeAt(0));
    assert.deepEqual(bytes(packet, 44, 108), [...name, ...new Array(64 - name.length).fill(0)]); // source name, zero padded
    // prettier-ignore
    const tail = [
      100,                                            // Framing: priority
      0x00, 0x00,                                     // Framing: synchronization address
      77,                                             // Framing: sequence number
      0x00,                                           // Framing: options
      0x01, 0x02,                                     // Framing: universe 258
      0x72, 0x0b,                                     // DMP: flags and length 0x7000 | 523
      0x02,                                           // DMP: vector, set property
      0xa1,                                           // DMP: address and data type
      0x00, 0x00,                                     // DMP: first property address
      0x00, 0x01,                                     // DMP: address increment
      0x02, 0x01,                                     // DMP: property value count 513
      0x00,                                           // DMP: START code
    ];
    assert.deepEqual(bytes(packet, 108, 126), tail);
    assert.deepEqual(bytes(packet, 126, 638), slots);
  });

  test("universe bytes and multicast group keep the low 16 bits", () => {
    const cases = [
      [1, [0x00, 0x01], "239.255.0.1"],
      [300, [0x01, 0x2c], "239.255.1.44"],
      [258, [0x01, 0x02], "239.255.1.2"],
      [65535, [0xff, 0xff], "239.255.255.255"],
      [65536, [0x00, 0x00], "239.255.0.0"],
      [-1, [0xff, 0xff], "239.255.255.255"],
      ["7", [0x00, 0x07], "239.255.0.7"],
    ];
    for (const [universe, universeBytes, group] of cases) {
      assert.deepEqual(bytes(sacnPacket(universe, [], 1, 100), 113, 115), universeBytes, `universe ${universe}`);
      assert.equal(sacnMulticast(universe), group);
    }
  });

  test("priority: 0 or not a number gives 100, then 0..200, fractions cut", () => {
    const cases = [
      [100, 100],
      [0, 100],
      [NaN, 100],
      [undefined, 100],
      ["x", 100],
      ["", 100], // converts to 0
      [null, 100],
      [1, 1],
      [200, 200],
      [201, 200],
      [Infinity, 200],
      [-5, 0],
      [150.9, 150],
      ["50", 50],
    ];
    for (const [priority, stored] of cases) {
      assert.equal(sacnPacket(1, [], 1, priority)[108], stored, `priority ${String(priority)}`);
    }
  });

  test("writeFlags writes 0x7000 | length high byte first", () => {
    const packet = new Uint8Array(4);
    writeFlags(packet, 1, 0x123);
    assert.deepEqual(Array.from(packet), [0, 0x71, 0x23, 0]);
  });
});

describe("engines", () => {
  test("number their packets 1..255 then 1 again, each engine on its own", () => {
    for (const [make, at] of [
      [createArtNetEngine, 12],
      [createSacnEngine, 111],
    ]) {
      const engine = make();
      const other = make();
      const seen = [];
      for (let i = 0; i < 257; i++) seen.push(engine.packet(i, [])[at]);
      assert.deepEqual(seen.slice(0, 3), [1, 2, 3]);
      assert.equal(seen[254], 255);
      assert.deepEqual(seen.slice(255), [1, 2]);
      assert.ok(!seen.includes(0));
      assert.equal(other.packet(0, [])[at], 1, "a second engine starts at 1");
    }
  });

  test("sACN engine sends priority 100 and the given universe", () => {
    const packet = createSacnEngine().packet(300, []);
    assert.equal(packet[108], 100);
    assert.deepEqual(bytes(packet, 113, 115), [0x01, 0x2c]);
  });

  test("a packet is a copy of the buffer at build time", () => {
    const buffer = createDmxBuffer();
    buffer.setChannel(1, 10);
    const art = createArtNetEngine().packet(0, buffer.slots);
    const sacn = createSacnEngine().packet(1, buffer.slots);
    buffer.setChannel(1, 200);
    assert.equal(art[18], 10);
    assert.equal(sacn[126], 10);
  });

  test("packets are 530 and 638 bytes whatever the slots hold", () => {
    const full = new Uint8Array(512).fill(255);
    assert.equal(createArtNetEngine().packet(1, full).length, 530);
    assert.equal(createSacnEngine().packet(1, full).length, 638);
  });
});

// The CID until the page names its own, as the service has it too (tests/fixtures/rules.json).
const FIXED_CID = Array.from(Buffer.from(rules.fallbackCid.hex, "hex"));
const OWN_CID = "0f1e2d3c-4b5a-4697-8877-a6b5c4d3e2f1";
const OWN_CID_BYTES = [0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x46, 0x97, 0x88, 0x77, 0xa6, 0xb5, 0xc4, 0xd3, 0xe2, 0xf1];

describe("CID and stream termination", () => {
  test("a CID as UUID text or 16 bytes; anything else gives the fixed one", () => {
    const cases = [
      [OWN_CID, OWN_CID_BYTES],
      [OWN_CID.toUpperCase(), OWN_CID_BYTES],
      [OWN_CID.replace(/-/g, ""), OWN_CID_BYTES],
      [Uint8Array.from(OWN_CID_BYTES), OWN_CID_BYTES],
      [undefined, FIXED_CID],
      ["", FIXED_CID],
      [OWN_CID.slice(1), FIXED_CID],
      [OWN_CID.replace("0f", "0g"), FIXED_CID],
      [[1, 2, 3], FIXED_CID],
      [[...OWN_CID_BYTES.slice(1), 256], FIXED_CID],
      [[...OWN_CID_BYTES.slice(1), 1.5], FIXED_CID],
    ];
    for (const [value, want] of cases) assert.deepEqual(Array.from(cidBytes(value)), want, String(value));
  });

  test("the engine's CID goes into every packet; terminating, per-address and prioritised packets differ from data only in their own bytes", () => {
    const engine = createSacnEngine(OWN_CID);
    const data = engine.packet(7, levels());
    assert.deepEqual(bytes(data, 22, 38), OWN_CID_BYTES);
    const priorities = new Uint8Array(512).fill(150, 9, 15);
    // [kind, values, the bytes that differ from the data packet, their values]
    const cases = [
      [{ options: 0x40 }, levels(), { 112: 0x40 }],
      [{ priority: 1 }, levels(), { 108: 1 }],
      [{ startCode: 0xdd, priority: 200 }, priorities, { 108: 200, 125: 0xdd }],
    ];
    cases.forEach(([kind, values, own], i) => {
      const packet = engine.packet(7, values, kind);
      const label = JSON.stringify(kind);
      assert.equal(packet[111], i + 2, `${label}: numbered on from the data packet`);
      const differing = [...data.keys()].filter((at) => at < 126 && at !== 111 && data[at] !== packet[at]);
      assert.deepEqual(Object.fromEntries(differing.map((at) => [at, packet[at]])), own, label);
      assert.deepEqual(bytes(packet, 126, 638), Array.from(values), `${label}: its 512 values`);
    });
    assert.deepEqual(bytes(createSacnEngine().packet(1, []), 22, 38), FIXED_CID, "the fixed CID by default");
  });

  test("per-address priority packet: an E1.31 data packet with START code 0xDD and the priorities as slots", () => {
    const priorities = new Uint8Array(512);
    priorities.fill(200, 0, 2);
    priorities[511] = 7;
    const packet = sacnAddressPriorityPacket(258, priorities, 9, 1, OWN_CID);
    assert.equal(packet.length, 638);
    assert.deepEqual(bytes(packet, 0, 108), bytes(sacnPacket(258, [], 9, 1, OWN_CID), 0, 108), "root and framing head as data");
    // prettier-ignore
    const tail = [
      1,                                              // Framing: priority
      0x00, 0x00,                                     // Framing: synchronization address
      9,                                              // Framing: sequence number
      0x00,                                           // Framing: options
      0x01, 0x02,                                     // Framing: universe 258
      0x72, 0x0b,                                     // DMP: flags and length 0x7000 | 523
      0x02,                                           // DMP: vector, set property
      0xa1,                                           // DMP: address and data type
      0x00, 0x00,                                     // DMP: first property address
      0x00, 0x01,                                     // DMP: address increment
      0x02, 0x01,                                     // DMP: property value count 513
      0xdd,                                           // DMP: START code, per-address priority
      200, 200,                                       // addresses 1 and 2
    ];
    assert.deepEqual(bytes(packet, 108, 128), tail);
    assert.equal(packet[637], 7, "address 512");
  });
});

describe("universe discovery", () => {
  // The fields the service checks before it relays a discovery packet.
  function checkStructure(packet, { page, lastPage, universes, cid = FIXED_CID }) {
    const word = (at) => (packet[at] << 8) | packet[at + 1];
    assert.equal(packet.length, 120 + 2 * universes.length);
    assert.deepEqual(bytes(packet, 0, 4), [0x00, 0x10, 0x00, 0x00], "preamble and post-amble");
    assert.deepEqual(bytes(packet, 4, 16), [0x41, 0x53, 0x43, 0x2d, 0x45, 0x31, 0x2e, 0x31, 0x37, 0, 0, 0]);
    for (const at of [16, 38, 112]) assert.equal(word(at), 0x7000 | (packet.length - at), `flags and length at ${at}`);
    assert.deepEqual(bytes(packet, 18, 22), [0, 0, 0, 8], "root vector: extended");
    assert.deepEqual(bytes(packet, 22, 38), cid);
    assert.deepEqual(bytes(packet, 40, 44), [0, 0, 0, 2], "framing vector: discovery");
    assert.deepEqual(bytes(packet, 44, 54), [...Buffer.from("Orvanteel"), 0], "the data packets' source name");
    assert.ok(packet.subarray(53, 108).every((b) => b === 0));
    assert.deepEqual(bytes(packet, 108, 112), [0, 0, 0, 0], "reserved");
    assert.deepEqual(bytes(packet, 114, 118), [0, 0, 0, 1], "vector: universe list");
    assert.deepEqual([packet[118], packet[119]], [page, lastPage]);
    const listed = [];
    for (let at = 120; at < packet.length; at += 2) listed.push(word(at));
    assert.deepEqual(listed, universes);
  }

  test("byte fixture: universes 1 and 300 on one page", () => {
    const [packet] = discoveryPackets([300, 1], OWN_CID);
    const want = [
      0x00, 0x10, 0x00, 0x00, 0x41, 0x53, 0x43, 0x2d, 0x45, 0x31, 0x2e, 0x31, 0x37, 0x00, 0x00, 0x00,
      0x70, 0x6c, 0x00, 0x00, 0x00, 0x08, ...OWN_CID_BYTES,
      0x70, 0x56, 0x00, 0x00, 0x00, 0x02, 0x4f, 0x72, 0x76, 0x61, 0x6e, 0x74, 0x65, 0x65, 0x6c, ...Array(55).fill(0),
      0x00, 0x00, 0x00, 0x00, 0x70, 0x0c, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
      0x00, 0x01, 0x01, 0x2c,
    ];
    assert.deepEqual(Array.from(packet), want);
  });

  test("only valid universes, each once, rising; none gives no packet", () => {
    assert.deepEqual(discoveryUniverses([5, 0, 64000, 3, 5, -1, 2.5, "7", 63999, NaN, 1]), [1, 3, 5, 7, 63999]);
    assert.deepEqual(discoveryPackets([]), []);
    assert.deepEqual(discoveryPackets([0, 64000]), []);
  });

  test("pages of 512: 1200 universes on three pages, numbered 0..2 of last page 2", () => {
    const universes = Array.from({ length: 1200 }, (_, i) => 1200 - i); // given falling
    const pages = discoveryPackets(universes, OWN_CID);
    assert.deepEqual(pages.map((p) => p.length), [120 + 1024, 120 + 1024, 120 + 352]);
    pages.forEach((packet, page) => {
      const from = page * 512 + 1;
      const count = Math.min(512, 1200 - page * 512);
      checkStructure(packet, {
        page,
        lastPage: 2,
        universes: Array.from({ length: count }, (_, i) => from + i),
        cid: OWN_CID_BYTES,
      });
    });
    checkStructure(discoveryPacket([], 0, 0), { page: 0, lastPage: 0, universes: [] });
  });
});
