// The "watched" push of the real binary: two sACN consoles (one sending
// per-address priority on addresses 200 to 512) and an Art-Net node on the
// loopback, read through the page's own decoder. Winner runs, levels,
// priorities and sources; a universe that did not change named alone; a
// silent one leaving the list; a new watch getting all whole; at most ten
// pushes a second.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { startDesk, stopDesk } from "../lib/desk.mjs";
import { artNetSource, openMonitor, sacnSource, slots } from "../lib/monitor-client.mjs";
import { cidOf } from "../lib/monitor-packets.mjs";
import { createWatchedStore } from "../../assets/js/shared/monitor-watched.js";

const SENDING = "vysílá";
const REFRESH_MS = 40;
const WATCH = { sacn: [20, 22], artnet: [3, 4] }; // sACN 22 and Port-Address 4: nobody sends

// Console A: priority 150, level 100 on 1–300.
const LEVELS_A = slots(Array.from({ length: 300 }, (_, i) => [i + 1, 100]));
// Console B: priority 100, level 60 everywhere, and per address: nothing on
// 1–199, 200 on 200–249 (over A), 100 on 250–512 (under A).
const LEVELS_B = slots([], 60);
const PRIORITIES_B = Uint8Array.from({ length: 512 }, (_, i) => (i < 199 ? 0 : i < 249 ? 200 : 100));
// The node: 255 on address 1.
const LEVELS_NODE = slots([[1, 255]]);

// Winner runs named by the sources' names: "A:199 B:50 A:263".
const runsText = (entry, names) => entry.winners.map(([id, count]) => `${names.get(id) ?? id}:${count}`).join(" ");
const entryOf = (message, protocol, number) =>
  message.universes.find((u) => u.protocol === protocol && u.number === number);
const listed = (message) => message.universes.map((u) => `${u.protocol}:${u.number}${u.levels ? "" : " named"}`);

// Reads pushes until a "watched" one that `match` accepts, taking every
// watched push on the way into `store` as the page does.
const watchedUntil = (view, store, match, what, ms = 8000) =>
  view.until((r) => r.type === "watched" && store.apply(r) && match(r), ms, what);

// Sends a watch without waiting for its answer, which may come after the
// push it causes: waiting for it first could read that push past.
const sendWatch = (view, watch) =>
  view.socket.sendBinary(Buffer.from(JSON.stringify({ watch, chosen: null, card: "" })));

// How many runs of one winner the universe's addresses make.
const runCount = (winners) => winners.filter((id, i) => i === 0 || id !== winners[i - 1]).length;

let desk;
let consoleA;
let consoleB;
let node;
before(async () => {
  desk = await startDesk();
  const sacn = (cid, name, priority, levels) => ({ universe: 20, cid: cidOf(cid), name, priority, slots: levels });
  consoleA = await sacnSource("127.0.0.11", sacn(0xa, "A", 150, LEVELS_A));
  consoleB = await sacnSource("127.0.0.12", sacn(0xb, "B", 100, LEVELS_B));
  node = await artNetSource("127.0.0.13", { portAddress: 3, slots: LEVELS_NODE });
  consoleA.every(REFRESH_MS);
  consoleB.every(REFRESH_MS, [{}, { startCode: 0xdd, slots: PRIORITIES_B }]);
  node.every(REFRESH_MS);
});
after(async () => {
  await Promise.all([consoleA, consoleB, node].filter(Boolean).map((s) => s.close()));
  await stopDesk(desk);
});

describe("every watched universe", () => {
  let view;
  const store = createWatchedStore();
  // Source id -> "A", "B" or "node", from the sources rows.
  const names = new Map();
  before(async () => {
    view = await openMonitor();
    sendWatch(view, WATCH);
  });
  after(() => view?.close());

  test("winner runs, levels, priorities and the sources behind them", async () => {
    // B's levels wait for its 0xDD, so the first pushes may show A alone.
    const settled = () => {
      const sources = [...store.sources.values()];
      const sacn = store.universes.get("sacn:20");
      return (
        sources.length === 3 &&
        sources.every((s) => s.state === SENDING) &&
        sources.some((s) => s.perAddress) &&
        !!sacn?.priorities &&
        runCount(sacn.winners) === 3 &&
        store.universes.has("artnet:3")
      );
    };
    await watchedUntil(view, store, settled, "the settled merge");
    for (const source of store.sources.values()) {
      names.set(source.id, source.protocol === "artnet" ? "node" : source.name);
    }

    const sources = [...store.sources.values()].map(({ id, ...row }) => row);
    sources.sort((a, b) => a.ip.localeCompare(b.ip));
    const consoleRow = { own: false, protocol: "sacn", state: SENDING, universe: 20 };
    assert.deepEqual(sources, [
      { ...consoleRow, ip: "127.0.0.11", name: "A", perAddress: false, priority: 150 },
      { ...consoleRow, ip: "127.0.0.12", name: "B", perAddress: true, priority: 100 },
      { ip: "127.0.0.13", name: "", own: false, portAddress: 3, protocol: "artnet", state: SENDING },
    ]);

    assert.deepEqual([...store.universes.keys()].sort(), ["artnet:3", "sacn:20"], "silent universes are not listed");
    const sacn = store.universes.get("sacn:20");
    const idOf = (name) => [...names].find(([, n]) => n === name)[0];
    // [address, level, winner, priority]
    const cases = [
      [1, 100, "A", 150],
      [199, 100, "A", 150],
      [200, 60, "B", 200], // B's per-address priority over A's 150
      [249, 60, "B", 200],
      [250, 100, "A", 150], // B's 100 under A's 150
      [300, 100, "A", 150],
      [301, 0, "A", 150],
      [512, 0, "A", 150],
    ];
    for (const [address, level, winner, priority] of cases) {
      const i = address - 1;
      assert.deepEqual(
        [sacn.levels[i], sacn.winners[i], sacn.priorities[i]],
        [level, idOf(winner), priority],
        `sACN 20 address ${address}`,
      );
    }
    const artnet = store.universes.get("artnet:3");
    assert.deepEqual([artnet.levels[0], artnet.levels[1], artnet.priorities], [255, 0, undefined]);
    assert.ok(artnet.winners.every((id) => id === idOf("node")));
  });

  test("the raw push: runs cover the universe, Art-Net has no priorities", async () => {
    sendWatch(view, WATCH); // a new watch: the next push is whole
    const message = await watchedUntil(view, store, (m) => m.universes.every((u) => u.levels), "a whole push");
    assert.deepEqual(listed(message), ["sacn:20", "artnet:3"]);
    assert.equal(runsText(entryOf(message, "sacn", 20), names), "A:199 B:50 A:263");
    assert.equal(runsText(entryOf(message, "artnet", 3), names), "node:512");
    assert.equal(entryOf(message, "artnet", 3).priorities, undefined);
  });

  test("nothing is pushed while nothing changes; a change sends its universe whole and the other named", async () => {
    assert.ok(await view.quiet((r) => r.type === "watched", 700), "steady universes are not pushed again");
    node.set({ slots: slots([[1, 128]]) });
    const message = await watchedUntil(view, store, (m) => !!entryOf(m, "artnet", 3)?.levels, "the node's change");
    assert.deepEqual(listed(message), ["sacn:20 named", "artnet:3"]);
    assert.equal(message.sources.length, 3, "every source of the listed universes");
    assert.equal(store.universes.get("artnet:3").levels[0], 128);
    assert.equal(store.universes.get("sacn:20").levels[0], 100, "the named universe keeps its levels");
  });

  test("another page's first push carries everything whole", async () => {
    const other = await openMonitor();
    try {
      sendWatch(other, { sacn: [20], artnet: [] });
      const message = await other.until((r) => r.type === "watched", 5000, "the first push");
      assert.deepEqual(listed(message), ["sacn:20"]);
      assert.deepEqual(message.sources.map((s) => names.get(s.id)).sort(), ["A", "B"]);
    } finally {
      other.close();
    }
  });

  test("at most ten pushes a second while a level changes every 5 ms", async () => {
    let level = 0;
    const step = () => node.send({ slots: slots([[1, (level = (level + 1) % 256)]]) }).catch(() => {});
    const changing = setInterval(step, 5);
    let pushes = 0;
    const started = Date.now();
    try {
      await view.until((r) => {
        if (r.type === "watched") pushes += 1;
        return Date.now() - started >= 2000;
      }, 5000, "two seconds of pushes");
    } finally {
      clearInterval(changing);
    }
    assert.ok(pushes >= 5 && pushes <= 2 * 10 + 2, `watched pushes in 2 s: ${pushes}`);
  });

  test("a silent source's universe leaves the list", async () => {
    node.stop();
    // Lost after 2.5 s, forgotten after 10 s.
    const message = await watchedUntil(view, store, (m) => !entryOf(m, "artnet", 3), "the node's universe gone", 16000);
    assert.deepEqual(listed(message), ["sacn:20 named"]);
    assert.ok(message.sources.every((s) => s.protocol === "sacn"));
    assert.deepEqual([...store.universes.keys()], ["sacn:20"]);
  });
});
