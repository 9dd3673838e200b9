// What the real binary's input monitor does with datagrams it must not
// trust: each malformed kind counted and nothing else changed, spoofed
// senders past the bounds counted and not kept, memory held, and a sender
// that changes its name or address shown as it is now.
import assert from "node:assert/strict";
import fs from "node:fs";
import { after, before, describe, test } from "node:test";

import { request, sleep, startDesk, stopDesk } from "../lib/desk.mjs";
import { artNetSource, openMonitor, residentKiB, rowOf, sacnSource, slots } from "../lib/monitor-client.mjs";
import { artDmx, cidOf, e131Data, e131Sync } from "../lib/monitor-packets.mjs";

const hex = (cid) => Buffer.from(cid).toString("hex");
const REFRESH_MS = 40;

// A level packet that would win universe 1 everywhere, were it taken.
const winning = (change = {}) =>
  e131Data({ cid: cidOf(0xbad), priority: 200, universe: 1, slots: slots([], 255), ...change });
const withBytes = (packet, edit) => {
  edit(packet);
  return packet;
};

// The system's count of UDP datagrams dropped for want of buffer room.
function udpDrops() {
  const lines = fs.readFileSync("/proc/net/snmp", "utf8").split("\n").filter((l) => l.startsWith("Udp:"));
  const names = lines[0].split(/\s+/);
  const values = lines[1].split(/\s+/).map(Number);
  return values[names.indexOf("RcvbufErrors")];
}

// The count a record of the sources push keeps under `key` ("malformed.tooShort").
const countOf = (record, key) => key.split(".").reduce((at, part) => at?.[part], record.ignored) ?? 0;

let desk;
before(async () => (desk = await startDesk()));
after(() => stopDesk(desk));

describe("malformed datagrams", () => {
  // [what, the datagram, the count it adds to]
  const sacnCases = [
    ["cut before its slots", winning().subarray(0, 100), "malformed.tooShort"],
    ["cut inside its slots", winning().subarray(0, 300), "malformed.lengthsDisagree"],
    ["a root length one short", winning({ lengths: { 16: 621 } }), "malformed.lengthsDisagree"],
    ["a DMP length one long", winning({ lengths: { 115: 524 } }), "malformed.lengthsDisagree"],
    ["514 property values", winning({ slots: [...slots([], 255), 255] }), "malformed.dmpLayer"],
    ["another preamble size", withBytes(winning(), (p) => p.writeUInt16BE(0x0011, 0)), "malformed.notAcn"],
    ["another ACN identifier", withBytes(winning(), (p) => p.write("ASC-E1.18", 4, "latin1")), "malformed.notAcn"],
    ["root vector 5", winning({ vectors: { root: 5 } }), "malformed.rootVector"],
    ["framing vector 3", winning({ vectors: { framing: 3 } }), "malformed.framingVector"],
    ["DMP vector 1", winning({ vectors: { dmp: 1 } }), "malformed.dmpLayer"],
    ["universe 0", winning({ universe: 0 }), "malformed.universe"],
    ["universe 64000", winning({ universe: 64000 }), "malformed.universe"],
    ["sync address 64000", winning({ syncAddress: 64000 }), "malformed.universe"],
    ["priority 201", winning({ priority: 201 }), "malformed.priority"],
    ["a sync packet for universe 0", e131Sync({ cid: cidOf(0xbad), syncAddress: 0 }), "malformed.universe"],
    ["a sync packet one byte short", e131Sync({ cid: cidOf(0xbad), syncAddress: 1 }).subarray(0, 48), "malformed.tooShort"],
    ["start code 0x17", winning({ startCode: 0x17 }), "otherStartCodes"],
  ];
  // Sent to the desk's Art-Net port; [what, the datagram, the count]
  const artNetCases = [
    ["ArtDmx cut in its header", artDmx({ portAddress: 1 }).subarray(0, 14), "malformed.tooShort"],
    ["ArtDmx of protocol version 13", artDmx({ portAddress: 1, version: 13 }), "malformed.version"],
    ["ArtDmx Length 1", artDmx({ portAddress: 1, slots: [255], length: 1 }), "malformed.length"],
    ["ArtDmx Length 514", artDmx({ portAddress: 1, slots: slots([], 255), length: 514 }), "malformed.length"],
    [
      "ArtDmx Length 512 with 100 slots",
      artDmx({ portAddress: 1, slots: slots([], 255).subarray(0, 100), length: 512 }),
      "malformed.cutShort",
    ],
  ];

  test("each is counted by its fault, and neither listed nor merged; the desk goes on", async () => {
    const view = await openMonitor({ sacn: [1], artnet: [1], chosen: { protocol: "sacn", number: 1 } });
    const good = await sacnSource("127.0.0.11", { universe: 1, cid: cidOf(0x600d), slots: slots([], 33) });
    const bad = await sacnSource("127.0.0.12", { universe: 1 });
    const badArtNet = await artNetSource("127.0.0.13");
    try {
      good.every(REFRESH_MS);
      let last = await view.sources((r) => r.sources.length === 1 && r.sources[0].inMerge);
      const cases = [...sacnCases.map((c) => [...c, bad]), ...artNetCases.map((c) => [...c, badArtNet])];
      for (const [name, datagram, key, sender] of cases) {
        const before = countOf(last, key);
        await sender.raw(datagram);
        last = await view.sources((r) => countOf(r, key) > before, 3000).catch((error) => {
          throw new Error(`${name}: ${error.message}`);
        });
        assert.equal(countOf(last, key), before + 1, name);
        assert.deepEqual(last.sources.map((s) => s.cid), [hex(cidOf(0x600d))], name);
      }
      assert.ok(last.universes.every((u) => u.number === 1), JSON.stringify(last.universes));
      assert.ok(await view.quiet((r) => r.type === "levels" && r.levels.includes(255), 300));
      assert.equal((await request("GET", "/health")).status, 200);
    } finally {
      await good.close();
      await bad.close();
      await badArtNet.close();
      view.close();
    }
  });

  test("bytes past the root layer are not looked at: the packet is taken", async () => {
    const view = await openMonitor({ sacn: [2], chosen: { protocol: "sacn", number: 2 } });
    const source = await sacnSource("127.0.0.14", { universe: 2, cid: cidOf(0x7a11) });
    try {
      const packet = e131Data({ cid: cidOf(0x7a11), universe: 2, slots: slots([], 44), sequence: 1 });
      const tail = Buffer.alloc(1000, 0xee);
      const send = () => source.raw(Buffer.concat([packet, tail]), 2);
      const timer = setInterval(send, REFRESH_MS);
      try {
        await view.levels((l) => l.levels.every((v) => v === 44));
      } finally {
        clearInterval(timer);
      }
    } finally {
      await source.close();
      view.close();
    }
  });
});

describe("bounds", () => {
  test("a source that changes its name or its address shows the newest, as one row", async () => {
    const view = await openMonitor({ sacn: [3], chosen: { protocol: "sacn", number: 3 } });
    const cid = cidOf(0x3a3e);
    const before = await sacnSource("127.0.0.41", { universe: 3, cid, name: "Stará" });
    const moved = await sacnSource("127.0.0.42", { universe: 3, cid, name: "Nová" });
    try {
      before.every(REFRESH_MS);
      await view.sources((r) => rowOf(r, hex(cid))?.name === "Stará");
      before.stop();
      // Numbering on where the old address left off: one stream.
      moved.sequence = before.sequence;
      moved.every(REFRESH_MS);
      const table = await view.sources((r) => rowOf(r, hex(cid))?.ip === "127.0.0.42");
      assert.equal(rowOf(table, hex(cid)).name, "Nová");
      assert.equal(table.sources.length, 1);
      assert.equal(rowOf(table, hex(cid)).sequenceErrors, 0);
    } finally {
      await before.close();
      await moved.close();
      view.close();
    }
  });

  test("10,000 spoofed CIDs: 64 kept a universe, 1,024 in all, the rest counted; memory held; forgotten", async (t) => {
    // A fresh desk: sources the tests before left count against the bounds
    // until they have been silent for 10 s.
    await stopDesk(desk);
    desk = await startDesk();
    const universes = Array.from({ length: 20 }, (_, i) => i + 1);
    const view = await openMonitor({ sacn: universes, chosen: { protocol: "sacn", number: 1 } });
    const spoofer = await sacnSource("127.0.0.51", { slots: slots([], 1) });
    const real = await sacnSource("127.0.0.52", { universe: 1, cid: cidOf(0xfeed), slots: slots([], 5) });
    try {
      await view.sources(() => true);
      const rssBefore = residentKiB(desk.proc.pid);
      const dropsBefore = udpDrops();
      // 200 on universe 1, then 9,800 over the other 19; paced in groups of 100.
      const total = 10000;
      for (let n = 0; n < total; n += 100) {
        const sends = [];
        for (let i = n; i < n + 100; i++) {
          const universe = i < 200 ? 1 : 2 + (i % 19);
          sends.push(spoofer.raw(e131Data({ cid: cidOf(0x100000 + i), universe, slots: slots([], 1) }), universe));
        }
        await Promise.all(sends);
        await sleep(2);
      }
      // Loopback delivery happens in the send: the system's drops are final now.
      const dropped = udpDrops() - dropsBefore;
      const read = total - dropped;
      const full = await view.sources((r) => r.ignored.noRoom + 1024 >= read, 10000);
      assert.equal(full.sources.length, 64, "universe 1");
      assert.ok(full.universes.every((u) => u.sources <= 64), JSON.stringify(full.universes));
      assert.equal(full.universes.reduce((sum, u) => sum + u.sources, 0), 1024);
      assert.equal(full.ignored.noRoom, read - 1024, `${dropped} dropped by the system`);
      assert.equal((await request("GET", "/health")).status, 200);
      const grown = residentKiB(desk.proc.pid) - rssBefore;
      t.diagnostic(`resident memory grew by ${grown} KiB; the system dropped ${dropped} datagrams`);
      assert.ok(grown < 16 * 1024, `resident memory grew by ${grown} KiB`);

      // A real source finds no room while they are kept ...
      real.every(100);
      await sleep(500);
      assert.equal(rowOf(view.lastSources, hex(cidOf(0xfeed))), undefined);
      // ... and is kept once they have been silent for 10 s and are forgotten.
      const freed = await view.sources((r) => rowOf(r, hex(cidOf(0xfeed)))?.inMerge === true, 20000);
      assert.equal(freed.sources.length, 1);
      assert.ok(freed.universes.every((u) => u.number === 1 && u.sources === 1), JSON.stringify(freed.universes));
    } finally {
      await spoofer.close();
      await real.close();
      view.close();
    }
  });
});
