// The input monitor of the real binary over its /monitor socket: the watch
// and its answer, the socket's guards, and what real sACN senders on the
// loopback make of the pushed levels and sources (priorities, HTP, per-address
// priorities, sync, preview, termination, sequence numbers, the desk's own
// output).
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { request, startDesk, stopDesk } from "../lib/desk.mjs";
import { openMonitor, rowOf, sacnSource, slots } from "../lib/monitor-client.mjs";
import { PREVIEW, TERMINATED, cidOf, e131Data, e131Sync } from "../lib/monitor-packets.mjs";
import { openSocket } from "../lib/websocket.mjs";
import { claimMessage, startMessage, stopMessage, updateMessage } from "../../assets/js/worker/level-messages.js";

const hex = (cid) => Buffer.from(cid).toString("hex");
const SENDING = "vysílá";
const TERMINATED_TEXT = "ukončen";
// What a level packet every 40 ms (25 a second) may show as its rate.
const REFRESH_MS = 40;

// The merge a receiver should make, address by address: [level, winner id].
const expectEvery = (expected) => (levels) =>
  expected.every((want, i) => levels.levels[i] === want[0] && levels.winners[i] === want[1]);

let desk;
before(async () => (desk = await startDesk()));
after(() => stopDesk(desk));

describe("the socket", () => {
  test("a watch is answered with the sACN universes joined, each once", async () => {
    const view = await openMonitor();
    try {
      const cases = [
        [{ sacn: [1, 2, 2, 63999], artnet: [0, 32767] }, [1, 2, 63999]],
        [{ sacn: Array.from({ length: 99 }, (_, i) => 1000 + i) }, Array.from({ length: 99 }, (_, i) => 1000 + i)],
        [{ sacn: [] }, []],
      ];
      for (const [watch, joined] of cases) {
        assert.deepEqual(await view.watch(watch), { refused: [], sacn: joined, type: "watching" }, JSON.stringify(watch));
      }
    } finally {
      view.close();
    }
  });

  test("refused to a foreign page, told to upgrade when plain, 405 to other methods", async () => {
    for (const Origin of ["http://evil.example", "null", "http://127.0.0.1:47621.evil.example"]) {
      const reply = await openSocket({ path: "/monitor", headers: { Origin } });
      assert.equal(reply.status, 403, Origin);
      assert.equal(reply.body.toString(), '{"error":"Požadavek z cizí stránky se nepřijímá."}\n');
    }
    const plain = await request("GET", "/monitor");
    assert.equal(plain.status, 426);
    assert.equal(plain.body.toString(), '{"error":"Monitor se otevírá jako WebSocket."}\n');
    assert.equal((await request("POST", "/monitor", { body: "{}" })).status, 405);
  });

  test("a watch the desk cannot read closes that socket with 1008, and the desk goes on", async () => {
    const many = Array.from({ length: 100 }, (_, i) => i + 1);
    const cases = [
      ["not JSON", "{watch"],
      ["a list", "[1,2]"],
      ["sACN universe 0", { watch: { sacn: [0] } }],
      ["sACN universe 64000", { watch: { sacn: [64000] } }],
      ["100 sACN universes", { watch: { sacn: many } }],
      ["Port-Address 32768", { watch: { artnet: [32768] } }],
      ["a universe as text", { watch: { sacn: ["1"] } }],
      ["a fraction", { watch: { sacn: [1.5] } }],
      ["lists not in an object", { watch: [1] }],
      ["an unknown protocol chosen", { chosen: { protocol: "dmx", number: 1 } }],
      ["sACN universe 0 chosen", { chosen: { protocol: "sacn", number: 0 } }],
      ["a card that is no address", { card: "10.0.0.300" }],
      ["a card as a number", { card: 5 }],
    ];
    for (const [name, message] of cases) {
      const socket = await openSocket({ path: "/monitor" });
      socket.sendBinary(Buffer.from(typeof message === "string" ? message : JSON.stringify(message)));
      const closed = await socket.ended;
      assert.equal(closed?.code, 1008, name);
    }
    const text = await openSocket({ path: "/monitor" });
    text.sendText("{}");
    assert.equal((await text.ended)?.code, 1007, "a text message");
    assert.equal((await request("GET", "/health")).status, 200);
  });

  test("levels are pushed only when they change, at most 30 a second; sources at most 4", async () => {
    const view = await openMonitor({ sacn: [5], chosen: { protocol: "sacn", number: 5 } });
    const source = await sacnSource("127.0.0.11", { universe: 5, cid: cidOf(5), slots: slots([], 77) });
    try {
      source.every(REFRESH_MS);
      await view.levels((l) => l.levels[0] === 77);
      assert.ok(await view.quiet((r) => r.type === "levels", 700), "steady levels are not pushed again");
      // A level that changes every 5 ms for two seconds.
      let level = 0;
      const changing = setInterval(() => source.send({ slots: slots([], (level = (level + 1) % 256)) }), 5);
      const counted = { levels: 0, sources: 0 };
      const started = Date.now();
      await view.until((r) => {
        counted[r.type] = (counted[r.type] ?? 0) + 1;
        return Date.now() - started >= 2000;
      }, 5000, "two seconds of pushes");
      clearInterval(changing);
      assert.ok(counted.levels >= 10 && counted.levels <= 2 * 30 + 2, `levels pushes in 2 s: ${counted.levels}`);
      assert.ok(counted.sources <= 2 * 4 + 1, `sources pushes in 2 s: ${counted.sources}`);
    } finally {
      await source.close();
      view.close();
    }
  });
});

describe("sACN merge", () => {
  test("the higher priority wins every address; among equal ones the highest level (HTP)", async () => {
    const view = await openMonitor({ sacn: [10], chosen: { protocol: "sacn", number: 10 } });
    const a = await sacnSource("127.0.0.11", {
      universe: 10,
      cid: cidOf(0xa),
      name: "Pult A",
      priority: 100,
      slots: slots([[1, 200], [2, 10]], 50),
    });
    const b = await sacnSource("127.0.0.12", {
      universe: 10,
      cid: cidOf(0xb),
      name: "Pult Ž",
      priority: 150,
      slots: slots([[1, 20], [2, 220]], 60),
    });
    try {
      a.every(REFRESH_MS);
      b.every(REFRESH_MS);
      const table = await view.sources((r) => r.sources.length === 2 && r.sources.every((s) => s.inMerge && s.rate > 0));
      const rowA = rowOf(table, hex(cidOf(0xa)));
      const rowB = rowOf(table, hex(cidOf(0xb)));
      const { id: idA, rate: rateA, ...restA } = rowA;
      assert.deepEqual(restA, {
        cid: "c1d0000000000000000000000000000a",
        inMerge: true,
        ip: "127.0.0.11",
        name: "Pult A",
        own: false,
        perAddress: false,
        preview: false,
        priority: 100,
        protocol: "sacn",
        sequenceErrors: 0,
        state: SENDING,
        syncAddress: 0,
        universe: 10,
      });
      assert.equal(rowB.name, "Pult Ž");
      assert.equal(rowB.ip, "127.0.0.12");
      assert.equal(rowB.priority, 150);
      assert.ok(rateA >= 1 && rateA <= 30, `rate of 25 packets a second: ${rateA}`);
      assert.ok(idA > 0 && rowB.id > 0 && idA !== rowB.id);
      const universe = table.universes.find((u) => u.protocol === "sacn" && u.number === 10);
      assert.equal(universe.sources, 2);

      const byPriority = Array.from({ length: 512 }, (_, i) => [b.fields.slots[i], rowB.id]);
      await view.levels(expectEvery(byPriority));

      b.set({ priority: 100 });
      const htp = Array.from({ length: 512 }, (_, i) =>
        a.fields.slots[i] > b.fields.slots[i] ? [a.fields.slots[i], idA] : [b.fields.slots[i], rowB.id],
      );
      const merged = await view.levels(expectEvery(htp));
      assert.deepEqual([merged.levels[0], merged.levels[1], merged.levels[2]], [200, 220, 60]);
    } finally {
      await a.close();
      await b.close();
      view.close();
    }
  });

  test("per-address priorities (0xDD): 0 gives an address up, a short packet gives up the rest", async () => {
    const view = await openMonitor({ sacn: [20], chosen: { protocol: "sacn", number: 20 } });
    const a = await sacnSource("127.0.0.11", { universe: 20, cid: cidOf(0x20a), priority: 100, slots: slots([], 255) });
    const b = await sacnSource("127.0.0.12", { universe: 20, cid: cidOf(0x20b), priority: 150, slots: slots([], 7) });
    try {
      // Address 1 given up, address 2 at 200; a packet of two priorities.
      a.every(REFRESH_MS, [{}, { startCode: 0xdd, slots: [0, 200] }]);
      b.every(REFRESH_MS);
      const { sources } = await view.sources((r) => r.sources.length === 2 && r.sources.every((s) => s.inMerge));
      const idA = rowOf({ sources }, hex(cidOf(0x20a))).id;
      const idB = rowOf({ sources }, hex(cidOf(0x20b))).id;
      assert.equal(rowOf({ sources }, hex(cidOf(0x20a))).perAddress, true);
      assert.equal(rowOf({ sources }, hex(cidOf(0x20b))).perAddress, false);
      const short = Array.from({ length: 512 }, (_, i) => (i === 1 ? [255, idA] : [7, idB]));
      await view.levels(expectEvery(short));

      // A full packet: address 1 given up, 2 to 256 at 200, the rest at 100
      // but 512 given up by both: nobody drives it.
      const full = slots([[1, 0], [512, 0]], 100).fill(200, 1, 256);
      a.every(REFRESH_MS, [{}, { startCode: 0xdd, slots: full }]);
      b.every(REFRESH_MS, [{}, { startCode: 0xdd, slots: slots([[512, 0]], 150) }]);
      const expected = Array.from({ length: 512 }, (_, i) => {
        if (i === 511) return [0, 0];
        return i >= 1 && i < 256 ? [255, idA] : [7, idB];
      });
      await view.levels(expectEvery(expected));
    } finally {
      await a.close();
      await b.close();
      view.close();
    }
  });

  // [what, the universes watched, the sync address]
  const syncCases = [
    ["a sync address the page watches", [30, 31], 31],
    ["a sync address the page does not watch", [32], 33],
  ];
  for (const [name, watched, syncAddress] of syncCases) {
    test(`sync holds the data until the sync packet: ${name}`, async () => {
      const universe = watched[0];
      const view = await openMonitor({ sacn: watched, chosen: { protocol: "sacn", number: universe } });
      const cid = cidOf(0x300 + universe);
      const source = await sacnSource("127.0.0.11", { universe, cid, syncAddress, slots: slots([], 11) });
      let syncSequence = 0;
      const sync = () => source.raw(e131Sync({ cid, sequence: ++syncSequence, syncAddress }), syncAddress);
      try {
        source.every(REFRESH_MS);
        // Before its first sync the source is not synchronised: data applies at once.
        await view.levels((l) => l.levels[0] === 11);
        await sync();
        await view.sources((r) => r.sources.length === 1 && r.sources[0].syncAddress === syncAddress);
        source.set({ slots: slots([], 22) });
        assert.ok(await view.quiet((r) => r.type === "levels" && r.levels[0] === 22, 800), "held until the sync");
        await sync();
        await view.levels((l) => l.levels[0] === 22, 1000);
      } finally {
        await source.close();
        view.close();
      }
    });
  }

  test("preview data is listed but never merged", async () => {
    const view = await openMonitor({ sacn: [40], chosen: { protocol: "sacn", number: 40 } });
    const preview = await sacnSource("127.0.0.11", {
      universe: 40,
      cid: cidOf(0x40a),
      priority: 200,
      options: PREVIEW,
      slots: slots([], 255),
    });
    const stage = await sacnSource("127.0.0.12", { universe: 40, cid: cidOf(0x40b), priority: 100, slots: slots([], 9) });
    try {
      preview.every(REFRESH_MS);
      stage.every(REFRESH_MS);
      const table = await view.sources((r) => r.sources.length === 2 && r.sources.some((s) => s.inMerge));
      const previewRow = rowOf(table, hex(cidOf(0x40a)));
      const stageRow = rowOf(table, hex(cidOf(0x40b)));
      assert.deepEqual([previewRow.preview, previewRow.inMerge, previewRow.state], [true, false, SENDING]);
      assert.deepEqual([stageRow.preview, stageRow.inMerge], [false, true]);
      await view.levels((l) => l.levels.every((v) => v === 9) && l.winners.every((w) => w === stageRow.id));
      assert.ok(await view.quiet((r) => r.type === "levels" && r.levels.includes(255), 500));
    } finally {
      await preview.close();
      await stage.close();
      view.close();
    }
  });

  test("Stream_Terminated takes the source out of the merge at once; it may come back", async () => {
    const view = await openMonitor({ sacn: [50], chosen: { protocol: "sacn", number: 50 } });
    const leaving = await sacnSource("127.0.0.11", { universe: 50, cid: cidOf(0x50a), priority: 150 });
    const staying = await sacnSource("127.0.0.12", { universe: 50, cid: cidOf(0x50b), priority: 100 });
    leaving.set({ slots: slots([], 200) });
    staying.set({ slots: slots([], 30) });
    try {
      leaving.every(REFRESH_MS);
      staying.every(REFRESH_MS);
      await view.levels((l) => l.levels.every((v) => v === 200));
      leaving.stop();
      for (let i = 0; i < 3; i++) await leaving.send({ options: TERMINATED });
      // Well before the 2.5 s after which a silent source counts as lost.
      await view.levels((l) => l.levels.every((v) => v === 30), 2000);
      const table = await view.sources((r) => rowOf(r, hex(cidOf(0x50a)))?.state === TERMINATED_TEXT, 2000);
      assert.equal(rowOf(table, hex(cidOf(0x50a))).inMerge, false);
      assert.equal(rowOf(table, hex(cidOf(0x50b))).state, SENDING);
      // Sending again is a new stream: it numbers from anywhere and merges again.
      leaving.sequence = 77;
      leaving.every(REFRESH_MS);
      await view.levels((l) => l.levels.every((v) => v === 200), 5000);
      const back = await view.sources((r) => rowOf(r, hex(cidOf(0x50a)))?.state === SENDING);
      assert.equal(rowOf(back, hex(cidOf(0x50a))).sequenceErrors, 0);
    } finally {
      await leaving.close();
      await staying.close();
      view.close();
    }
  });

  // [what, sequence numbers in the order sent, how many come late, the index
  // of the packet whose levels hold at the end]
  const sequenceCases = [
    ["in order", [1, 2, 3], 0, 2],
    ["one older than the last", [10, 11, 12, 5], 1, 2],
    ["the same number twice", [10, 11, 11], 1, 1],
    ["255 wraps to 0", [254, 255, 0, 1], 0, 3],
    ["19 behind is late", [100, 81], 1, 0],
    ["20 behind starts afresh", [100, 80], 0, 1],
    ["behind across the wrap", [2, 250], 1, 0],
  ];
  test("sequence numbers: a late or repeated packet is dropped and counted, 255 wraps to 0", async () => {
    const view = await openMonitor();
    try {
      for (const [index, [name, sequences, late, last]] of sequenceCases.entries()) {
        const universe = 60 + index;
        await view.watch({ sacn: [universe], chosen: { protocol: "sacn", number: universe } });
        const cid = cidOf(0x600 + index);
        const source = await sacnSource("127.0.0.11", { universe, cid });
        try {
          // Its 0xDD first, so that its levels merge at once, not after the wait for them.
          await source.send({ startCode: 0xdd, slots: slots([], 100), sequence: (sequences[0] + 255) & 0xff });
          for (const [i, sequence] of sequences.entries()) await source.send({ sequence, slots: slots([[1, 10 + i]]) });
          // Then another source, on the same socket so that it arrives after
          // them, driving only address 512: once it shows, all of them were read.
          const fence = cidOf(0x6f0 + index);
          await source.raw(e131Data({ cid: fence, universe, sequence: 0, startCode: 0xdd, slots: slots([[512, 100]]) }));
          await source.raw(e131Data({ cid: fence, universe, sequence: 1, slots: slots([[512, 99]]) }));
          await view.levels((l) => l.levels[0] === 10 + last && l.levels[511] === 99, 2000).catch((error) => {
            throw new Error(`${name}: ${error.message}`);
          });
          const table = await view.sources((r) => rowOf(r, hex(fence)) !== undefined, 2000);
          assert.equal(rowOf(table, hex(cid)).sequenceErrors, late, name);
          assert.ok(table.ignored.outOfOrder >= late, name);
        } finally {
          await source.close();
        }
      }
    } finally {
      view.close();
    }
  });
});

describe("the desk's own output", () => {
  const CID = Array.from({ length: 16 }, (_, i) => 0xd0 + i);
  const routes = Array.from({ length: 99 }, (_, i) => ({ protocol: "sacn", out: i + 1 }));
  routes[0] = { protocol: "sacn", out: 70 };
  routes[1] = { protocol: "artnet", out: 71 };

  test("shows as own, by its CID and by this computer's address; a foreign source does not", async () => {
    const view = await openMonitor({ sacn: [70], artnet: [71], chosen: { protocol: "sacn", number: 70 } });
    const output = await openSocket();
    const foreign = await sacnSource("127.0.0.11", { universe: 70, cid: cidOf(0x70), slots: slots([], 1) });
    // Another address sending with the desk's CID: the CID alone makes it the desk's.
    const sameCid = await sacnSource("127.0.0.12", { universe: 70, cid: CID, slots: slots([], 2) });
    try {
      output.sendBinary(claimMessage(CID));
      assert.equal((await output.result()).owner, true);
      const levels = slots([], 40);
      output.sendBinary(
        updateMessage(
          {
            levels: [
              [1, levels],
              [2, levels],
            ],
            routes,
            active: [1, 2],
            targets: ["127.0.0.1"],
            source: { ok: true, source: "" },
          },
          (text) => text.split(".").map(Number),
        ),
      );
      await output.result();
      output.sendBinary(startMessage());
      await output.result();
      foreign.every(REFRESH_MS);
      const table = await view.sources(
        (r) => r.sources.some((s) => s.cid === hex(CID)) && rowOf(r, hex(cidOf(0x70))),
        10000,
      );
      // Multicast from an unbound socket leaves a loopback-only namespace with
      // no source address (0.0.0.0): the CID is what tells it is the desk's.
      const own = table.sources.find((s) => s.cid === hex(CID));
      assert.equal(own.own, true);
      assert.equal(rowOf(table, hex(cidOf(0x70))).own, false);
      sameCid.every(REFRESH_MS);
      const spoofed = await view.sources((r) => r.sources.some((s) => s.cid === hex(CID) && s.ip === "127.0.0.12"));
      assert.equal(spoofed.sources.find((s) => s.ip === "127.0.0.12").own, true);

      // Its ArtDmx to this computer comes back from this computer's address.
      await view.watch({ sacn: [70], artnet: [71], chosen: { protocol: "artnet", number: 71 } });
      const artNet = await view.sources((r) => r.sources.some((s) => s.protocol === "artnet" && s.ip === "127.0.0.1"));
      assert.equal(rowOf(artNet, "127.0.0.1").own, true);
      output.sendBinary(stopMessage());
      await output.result();
    } finally {
      await foreign.close();
      await sameCid.close();
      output.close();
      view.close();
    }
  });
});
