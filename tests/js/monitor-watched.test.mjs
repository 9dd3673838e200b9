// The page's keeping of the service's "watched" push without a browser:
// universes whole, named alone, left out; winner runs and priorities read;
// sources by id; bad input ignored, never thrown; the keys the fixture
// flags read through the routes.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { createWatchedStore } from "../../assets/js/shared/monitor-watched.js";
import { byPageUniverse } from "../../assets/js/shared/fixture-drivers.js";

// Base64 of 512 bytes from [address, value] pairs (addresses from 1).
function bytes(pairs = []) {
  const out = Buffer.alloc(512);
  for (const [address, value] of pairs) out[address - 1] = value;
  return out.toString("base64");
}

// A universe entry carrying its data.
const whole = (protocol, number, fields = {}) => ({
  protocol,
  number,
  levels: bytes(fields.levels),
  winners: fields.winners ?? [[1, 512]],
  ...(fields.priorities ? { priorities: bytes(fields.priorities) } : {}),
});
const named = (protocol, number) => ({ protocol, number });
const watched = (universes, sources = []) => ({ type: "watched", universes, sources });

const SOURCE_A = { id: 1, protocol: "sacn", name: "Pult A", ip: "10.0.0.2", universe: 7, priority: 150 };
const SOURCE_B = { id: 2, protocol: "sacn", name: "Pult B", ip: "10.0.0.3", universe: 7, perAddress: true };
const NODE = { id: 3, protocol: "artnet", name: "", ip: "10.0.0.9", portAddress: 3 };

// The store after `message`, from one that holds sacn:7 (levels 50 at
// address 1, all won by source 1) and artnet:3.
function storeAfter(message) {
  const store = createWatchedStore();
  store.apply(watched([whole("sacn", 7, { levels: [[1, 50]] }), whole("artnet", 3, { winners: [[3, 512]] })]));
  const held = new Map(store.universes);
  const taken = store.apply(message);
  return { store, taken, before: held.get("sacn:7"), held };
}

describe("a universe's data", () => {
  test("levels, winner runs and priorities are read address by address", () => {
    const store = createWatchedStore();
    const message = watched(
      [
        whole("sacn", 7, {
          levels: [[1, 100], [200, 60], [512, 9]],
          winners: [[1, 199], [2, 50], [1, 262], [0, 1]],
          priorities: [[1, 150], [200, 200], [250, 150]],
        }),
      ],
      [SOURCE_A, SOURCE_B],
    );
    assert.equal(store.apply(message), true);
    const data = store.universes.get("sacn:7");
    assert.deepEqual(data.key, { protocol: "sacn", number: 7 });
    // [address, level, winner, priority]
    const cases = [
      [1, 100, 1, 150],
      [199, 0, 1, 0],
      [200, 60, 2, 200],
      [249, 0, 2, 0],
      [250, 0, 1, 150],
      [511, 0, 1, 0],
      [512, 9, 0, 0], // won by no source
    ];
    for (const [address, level, winner, priority] of cases) {
      const i = address - 1;
      const got = [data.levels[i], data.winners[i], data.priorities[i]];
      assert.deepEqual(got, [level, winner, priority], `address ${address}`);
    }
    assert.deepEqual([...store.sources.keys()], [1, 2]);
    assert.equal(store.sources.get(2).perAddress, true);
  });

  test("Art-Net and sACN without 0xDD come without priorities", () => {
    const store = createWatchedStore();
    store.apply(watched([whole("artnet", 0, { winners: [[3, 512]] }), whole("sacn", 1)]));
    assert.equal(store.universes.get("artnet:0").priorities, undefined);
    assert.equal(store.universes.get("sacn:1").priorities, undefined);
  });
});

describe("from one push to the next", () => {
  // [name, message, what the store holds after: id -> "kept" | "new" | "gone"]
  const cases = [
    [
      "named alone: kept as it was",
      watched([named("sacn", 7), named("artnet", 3)]),
      { "sacn:7": "kept", "artnet:3": "kept" },
    ],
    ["whole again: replaced", watched([whole("sacn", 7), named("artnet", 3)]), { "sacn:7": "new", "artnet:3": "kept" }],
    ["left out: heard no more", watched([named("artnet", 3)]), { "sacn:7": "gone", "artnet:3": "kept" }],
    ["nothing listed: nothing heard", watched([]), { "sacn:7": "gone", "artnet:3": "gone" }],
    ["named alone but never had: nothing to keep", watched([named("sacn", 8)]), { "sacn:7": "gone", "sacn:8": "gone" }],
    [
      "the same number of the other protocol is another universe",
      watched([named("artnet", 7)]),
      { "sacn:7": "gone", "artnet:7": "gone" },
    ],
  ];
  for (const [name, message, want] of cases) {
    test(name, () => {
      const { store, taken, held } = storeAfter(message);
      assert.equal(taken, true);
      for (const [id, state] of Object.entries(want)) {
        const now = store.universes.get(id);
        if (state === "gone") assert.equal(now, undefined, id);
        if (state === "kept") assert.equal(now, held.get(id), id);
        if (state === "new") assert.ok(now !== held.get(id) && now.version > held.get(id).version, id);
      }
      assert.equal(store.universes.size, Object.values(want).filter((state) => state !== "gone").length);
    });
  }

  test("sources are replaced whole by each push", () => {
    const store = createWatchedStore();
    store.apply(watched([whole("sacn", 7)], [SOURCE_A, SOURCE_B, NODE]));
    store.apply(watched([named("sacn", 7)], [SOURCE_A]));
    assert.deepEqual([...store.sources.values()], [SOURCE_A]);
  });

  test("clear forgets all; versions move and never repeat", () => {
    const store = createWatchedStore();
    store.apply(watched([whole("sacn", 7)]));
    const first = store.universes.get("sacn:7").version;
    store.clear();
    assert.equal(store.universes.size, 0);
    store.apply(watched([whole("sacn", 7)]));
    assert.ok(store.universes.get("sacn:7").version > first);
  });
});

describe("bad input is ignored, never thrown", () => {
  // [name, message]: not a watched push at all, the store stays as it was.
  const notPushes = [
    ["null", null],
    ["a text", "watched"],
    ["another type", { type: "levels", universes: [] }],
    ["universes not a list", { type: "watched", universes: { "sacn:7": {} } }],
    ["universes missing", { type: "watched", sources: [] }],
  ];
  for (const [name, message] of notPushes) {
    test(`not taken: ${name}`, () => {
      const { store, taken, before } = storeAfter(message);
      assert.equal(taken, false);
      assert.equal(store.universes.get("sacn:7"), before);
      assert.equal(store.universes.size, 2);
    });
  }

  // [name, entry for sacn:7]: its data cannot be read, so it keeps what it had.
  const unreadable = [
    ["levels not base64", { ...whole("sacn", 7), levels: "not base64!" }],
    ["levels a number", { ...whole("sacn", 7), levels: 5 }],
    ["runs short of 512", whole("sacn", 7, { winners: [[1, 511]] })],
    ["runs past 512", whole("sacn", 7, { winners: [[1, 500], [2, 13]] })],
    ["a run of 0 addresses", whole("sacn", 7, { winners: [[2, 0], [1, 512]] })],
    ["a negative id", whole("sacn", 7, { winners: [[-1, 512]] })],
    ["a fraction of addresses", whole("sacn", 7, { winners: [[1, 256.5], [2, 255.5]] })],
    ["an id as text", whole("sacn", 7, { winners: [["1", 512]] })],
    ["a run of three numbers", whole("sacn", 7, { winners: [[1, 512, 0]] })],
    ["winners not runs", whole("sacn", 7, { winners: Array(512).fill(1) })],
    ["priorities not base64", { ...whole("sacn", 7), priorities: "%%" }],
  ];
  for (const [name, entry] of unreadable) {
    test(`kept as it was: ${name}`, () => {
      const { store, taken, before } = storeAfter(watched([entry, named("artnet", 3)]));
      assert.equal(taken, true);
      assert.equal(store.universes.get("sacn:7"), before);
    });
  }

  // [name, entry]: no universe to name, so it is left out.
  const nameless = [
    ["null", null],
    ["an unknown protocol", whole("dmx", 7)],
    ["sACN universe 0", whole("sacn", 0)],
    ["sACN universe 64000", whole("sacn", 64000)],
    ["Port-Address 32768", whole("artnet", 32768)],
    ["a number as text", whole("sacn", "7")],
  ];
  for (const [name, entry] of nameless) {
    test(`left out: ${name}`, () => {
      const { store } = storeAfter(watched([entry, named("artnet", 3)]));
      assert.deepEqual([...store.universes.keys()], ["artnet:3"]);
    });
  }

  test("source rows without an id of their own are left out; sources not a list are none", () => {
    const store = createWatchedStore();
    store.apply(watched([], [null, "x", { id: 0 }, { id: "4" }, { id: 1.5 }, NODE]));
    assert.deepEqual([...store.sources.keys()], [3]);
    store.apply({ type: "watched", universes: [], sources: "all" });
    assert.equal(store.sources.size, 0);
  });
});

test("the fixture flags find the store's universes through the routes", () => {
  const store = createWatchedStore();
  store.apply(watched([whole("sacn", 7), whole("artnet", 3, { winners: [[3, 512]] })]));
  const routes = [{ protocol: "artnet", out: 3 }, { protocol: "sacn", out: 9 }, { protocol: "sacn", out: 7 }];
  const pages = byPageUniverse(store.universes, routes);
  assert.deepEqual([...pages.keys()], [1, 3]);
  assert.equal(pages.get(1), store.universes.get("artnet:3"));
  assert.equal(pages.get(3).winners[0], 1);
});
