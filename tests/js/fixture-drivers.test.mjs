// Who drives each fixture, on small patches: the winning source per channel,
// the flags of a fixture and of a universe, the shift finder over recent
// changes, and the device of the last RDM search in a fixture's place.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import {
  byPageUniverse,
  dataOutsidePatch,
  fixtureDrivers,
  fixtureFlags,
  patchFlags,
  rangesText,
} from "../../assets/js/shared/fixture-drivers.js";
import { fixtureSpan, patchIndex } from "../../assets/js/shared/patch-index.js";
import { CHANGE_FRAMES, changedBlocks, patchShifts, rememberChanges } from "../../assets/js/shared/patch-shift.js";

const OWN = 1; // the desk's own output, sACN
const CONSOLE = 2; // sACN at priority 150
const NODE = 3; // Art-Net
const PULT = 4; // sACN with per-address priority
const sources = new Map([
  [OWN, { id: OWN, protocol: "sacn", name: "Orvanteel", ip: "10.0.0.2", priority: 100, own: true }],
  [CONSOLE, { id: CONSOLE, protocol: "sacn", name: "Konzole", ip: "10.0.0.5", priority: 150, own: false }],
  [NODE, { id: NODE, protocol: "artnet", name: "Uzel", ip: "10.0.0.9", own: false }],
  [PULT, { id: PULT, protocol: "sacn", name: "Pult", ip: "10.0.0.7", priority: 100, perAddress: true, own: false }],
]);

const fixture = (id, universe, address, footprint, extra = {}) => ({
  id,
  unit_number: id,
  model: "Wash",
  footprint,
  patch: { universe_number: universe, start_address: address },
  ...extra,
});

// One universe's data from blocks [from, to, level, winner]; the rest is 0
// with no source.
function universe(blocks, priorities = null) {
  const data = { levels: new Uint8Array(512), winners: new Array(512).fill(0) };
  for (const [from, to, level, winner] of blocks) {
    for (let address = from; address <= to; address++) {
      data.levels[address - 1] = level;
      data.winners[address - 1] = winner;
    }
  }
  if (priorities) {
    data.priorities = new Uint8Array(512);
    for (const [from, to, priority] of priorities) data.priorities.fill(priority, from - 1, to);
  }
  return data;
}

describe("fixtureSpan", () => {
  // [case, fixture, span]
  const cases = [
    ["footprint from the fixture", fixture(1, 2, 10, 12), { universe: 2, from: 10, to: 21 }],
    [
      "the patch's own footprint wins",
      { footprint: 4, patch: { universe_number: 1, start_address: 1, footprint: 16 } },
      { universe: 1, from: 1, to: 16 },
    ],
    ["no footprint: the start address alone", fixture(1, 1, 7, 0), { universe: 1, from: 7, to: 7 }],
    ["a footprint past 512 ends there", fixture(1, 1, 505, 16), { universe: 1, from: 505, to: 512 }],
    ["a start past 512", fixture(1, 1, 513, 1), null],
    ["not patched", { id: 1, footprint: 4, patch: null }, null],
    ["no universe", fixture(1, 0, 1, 4), null],
  ];
  for (const [name, given, span] of cases) test(name, () => assert.deepEqual(fixtureSpan(given), span));
});

describe("fixtureDrivers", () => {
  test("per channel the winner, its level and its priority", () => {
    const data = universe(
      [
        [10, 11, 255, OWN],
        [12, 12, 40, CONSOLE],
        [13, 13, 7, PULT],
        [14, 14, 9, NODE],
        [15, 15, 3, 9], // id the source table does not list yet
      ],
      [[13, 13, 180]],
    );
    const drivers = fixtureDrivers(fixture(1, 1, 10, 7), data, sources);
    const summary = drivers.map((d) => [d.channel, d.address, d.level, d.source, d.who, d.protocol, d.priority, d.perAddress]);
    assert.deepEqual(summary, [
      [1, 10, 255, OWN, "tento počítač", "sacn", 100, false],
      [2, 11, 255, OWN, "tento počítač", "sacn", 100, false],
      [3, 12, 40, CONSOLE, "Konzole 10.0.0.5", "sacn", 150, false],
      [4, 13, 7, PULT, "Pult 10.0.0.7", "sacn", 180, true], // its priority at that address
      [5, 14, 9, NODE, "Uzel 10.0.0.9", "artnet", null, false], // Art-Net has no priority
      [6, 15, 3, 9, "zdroj 9", null, null, false],
      [7, 16, 0, 0, "", null, null, false],
    ]);
    assert.deepEqual([drivers[2].name, drivers[2].ip, drivers[0].own], ["Konzole", "10.0.0.5", true]);
  });

  test("per-address priorities not pushed: the priority is unknown, not the source's own", () => {
    const [driver] = fixtureDrivers(fixture(1, 1, 1, 1), universe([[1, 1, 5, PULT]]), sources);
    assert.equal(driver.priority, null);
    assert.equal(driver.perAddress, true);
  });

  test("no data for the universe, or no patch: no drivers", () => {
    assert.deepEqual(fixtureDrivers(fixture(1, 1, 1, 4), undefined, sources), []);
    assert.deepEqual(fixtureDrivers({ id: 1, patch: null }, universe([]), sources), []);
  });
});

describe("flags from the universe's data", () => {
  const washAt10 = fixture(7, 1, 10, 12); // addresses 10–21
  const cases = [
    {
      name: "under test, the desk's own output wins everything: no flag",
      testing: 7,
      blocks: [[10, 21, 255, OWN]],
      flags: [],
    },
    {
      name: "under test, a console wins three channels",
      testing: 7,
      blocks: [
        [10, 18, 255, OWN],
        [19, 21, 0, CONSOLE],
      ],
      flags: [
        "přebíjí jiný zdroj: Konzole 10.0.0.5 (priorita 150) vyhrává 3 z 12 kanálů",
        "dva zdroje: tento počítač (9 kanálů), Konzole 10.0.0.5 (3 kanály)",
      ],
    },
    {
      name: "under test, two foreign sources: the one winning more first; Art-Net names no priority",
      testing: 7,
      blocks: [
        [10, 10, 1, NODE],
        [11, 21, 0, CONSOLE],
      ],
      flags: [
        "přebíjí jiný zdroj: Konzole 10.0.0.5 (priorita 150) vyhrává 11 z 12 kanálů; Uzel 10.0.0.9 (Art-Net) vyhrává 1 z 12 kanálů",
        "dva zdroje: Konzole 10.0.0.5 (11 kanálů), Uzel 10.0.0.9 (1 kanál)",
      ],
    },
    {
      name: "under test, per-address priorities: the highest over the addresses it wins",
      testing: 7,
      blocks: [[10, 21, 0, PULT]],
      priorities: [
        [10, 15, 120],
        [16, 21, 180],
        [22, 30, 250], // past the fixture: not its own
      ],
      flags: ["přebíjí jiný zdroj: Pult 10.0.0.7 (priorita 180) vyhrává 12 z 12 kanálů"],
    },
    {
      name: "under test, a source the table does not list yet",
      testing: 7,
      blocks: [[10, 21, 0, 9]],
      flags: ["přebíjí jiný zdroj: zdroj 9 vyhrává 12 z 12 kanálů"],
    },
    {
      name: "another fixture under test: two sources, nothing overridden",
      testing: 8,
      blocks: [
        [10, 18, 255, OWN],
        [19, 21, 0, CONSOLE],
      ],
      flags: ["dva zdroje: tento počítač (9 kanálů), Konzole 10.0.0.5 (3 kanály)"],
    },
    {
      name: "nobody sends its addresses, though others are heard",
      testing: null,
      blocks: [
        [1, 9, 255, CONSOLE],
        [22, 30, 255, CONSOLE],
      ],
      flags: ["bez dat: na 10–21 nevysílá žádný zdroj"],
    },
    {
      name: "a universe not watched: nothing is known, nothing is flagged",
      testing: 7,
      blocks: null,
      flags: [],
    },
  ];
  for (const c of cases) {
    test(c.name, () => {
      const universes = new Map(c.blocks ? [[1, universe(c.blocks, c.priorities)]] : []);
      const flags = fixtureFlags(washAt10, { universes, sources, testing: c.testing });
      assert.deepEqual(
        flags.map((f) => f.text),
        c.flags,
      );
      for (const f of flags) assert.ok(f.text.startsWith(`${f.flag}: `), f.text);
    });
  }
});

describe("data mimo patch", () => {
  const patch = [fixture(1, 1, 13, 27)]; // addresses 13–39
  const cases = [
    {
      name: "levels on both sides of the patch, up to the last address",
      blocks: [
        [1, 12, 255, CONSOLE],
        [20, 30, 255, CONSOLE], // inside the fixture
        [40, 44, 10, CONSOLE],
        [60, 60, 1, NODE],
        [510, 512, 3, NODE],
      ],
      ranges: "1–12, 40–44, 60, 510–512",
    },
    {
      name: "a console sending zeros everywhere claims nothing",
      blocks: [[1, 512, 0, CONSOLE]],
      ranges: "",
    },
    {
      name: "a foreign per-address source wins at zero: it claims those addresses; the desk's own does not",
      blocks: [
        [1, 6, 0, PULT],
        [100, 200, 0, OWN],
      ],
      ranges: "1–6",
    },
  ];
  for (const c of cases) {
    test(c.name, () => {
      const data = universe(c.blocks);
      const index = patchIndex(patch);
      assert.equal(rangesText(dataOutsidePatch(data, index.universes.get(1), sources)), c.ranges);
      const { universes } = patchFlags(patch, { universes: new Map([[1, data]]), sources });
      assert.deepEqual(universes.get(1), c.ranges ? [{ flag: "data mimo patch", text: `data mimo patch: ${c.ranges}` }] : undefined);
    });
  }
  test("a universe without fixtures: every level is off the patch", () => {
    assert.equal(rangesText(dataOutsidePatch(universe([[5, 8, 9, NODE]]), undefined, sources)), "5–8");
  });
});

describe("changed blocks", () => {
  test("blocks of changed addresses, without those the desk's own output wins", () => {
    const before = universe([[1, 4, 10, CONSOLE]]).levels;
    const after = universe([
      [1, 2, 10, CONSOLE], // unchanged
      [3, 6, 99, CONSOLE], // 3–4 changed level, 5–6 rose from 0
      [20, 22, 50, OWN], // the desk's own test: left out
      [511, 512, 1, NODE],
    ]);
    assert.deepEqual(changedBlocks(before, after, sources), [
      [3, 6],
      [511, 512],
    ]);
  });

  test("the history keeps the last frames with changes, and leaves the given one alone", () => {
    let history = [];
    for (let n = 1; n <= CHANGE_FRAMES + 2; n++) history = rememberChanges(history, [[n, n + 1]]);
    assert.equal(history.length, CHANGE_FRAMES);
    assert.deepEqual(history[0], [[3, 4]]);
    const quiet = rememberChanges(history, []);
    assert.equal(quiet, history);
    const next = rememberChanges(history, [[1, 2]]);
    assert.notEqual(next, history);
    assert.deepEqual(history[CHANGE_FRAMES - 1], [[CHANGE_FRAMES + 2, CHANGE_FRAMES + 3]]);
  });
});

describe("posunutý patch", () => {
  // Two 12-channel fixtures side by side, a gap, a 3-channel par.
  const rig = [fixture(1, 1, 21, 12), fixture(2, 1, 33, 12), fixture(3, 1, 61, 3)];
  const twice = (frame) => [frame, frame];
  const cases = [
    { name: "the first fixture's block two addresses up, twice", frames: twice([[23, 34]]), shifts: { 1: 2 } },
    { name: "seen once: a coincidence", frames: [[[23, 34]]], shifts: {} },
    { name: "one address down, twice", frames: twice([[20, 31]]), shifts: { 1: -1 } },
    { name: "three up on the last fixture, into free addresses", frames: twice([[36, 47]]), shifts: { 2: 3 } },
    {
      name: "a single changing address beside the footprint says nothing",
      frames: twice([[19, 19]]),
      shifts: {},
    },
    { name: "blocks inside the footprint: the patch is right", frames: twice([[21, 32]]), shifts: {} },
    {
      name: "the block reaches 2 past the end and starts 3 in: both +2 and +3 hold it, the smaller is named",
      frames: twice([[24, 34]]),
      shifts: { 1: 2 },
    },
    {
      name: "the neighbour's first two channels flicker: explained by the neighbour",
      frames: twice([[33, 34]]),
      shifts: {},
    },
    {
      name: "a block over the end of one fixture and the start of the next: either could move, neither is named",
      frames: twice([[31, 35]]),
      shifts: {},
    },
    {
      name: "mostly in place: two moved blocks against a whole fixture lit where patched",
      frames: [[[23, 34]], [[23, 34]], [[21, 32]]],
      shifts: {},
    },
    {
      name: "a chase over the whole rig, every fixture two addresses up",
      frames: [[[23, 34]], [[35, 46]], [[23, 34]], [[35, 46]]],
      shifts: { 1: 2, 2: 2 },
    },
    {
      name: "the par's block one up: three addresses, one of them off the footprint",
      frames: twice([[62, 64]]),
      shifts: { 3: 1 },
    },
    {
      name: "3-channel pars packed in a row, all two up: inside the row each block fits two pars, only the last is named",
      rig: [fixture(1, 1, 10, 3), fixture(2, 1, 13, 3), fixture(3, 1, 16, 3)],
      frames: [[[12, 14]], [[15, 17]], [[18, 20]], [[12, 14]], [[15, 17]], [[18, 20]]],
      shifts: { 3: 2 },
    },
    {
      name: "pan and tilt in the middle of a moved fixture say nothing, its edges do",
      frames: [[[39, 40]], [[39, 40]], [[35, 36], [45, 46]], [[35, 36], [45, 46]]],
      shifts: { 2: 2 },
    },
  ];
  for (const c of cases) {
    test(c.name, () => {
      const patch = c.rig || rig;
      let history = [];
      for (const frame of c.frames) history = rememberChanges(history, frame);
      const index = patchIndex(patch);
      const found = {};
      for (const [span, shift] of patchShifts(index.universes.get(1), history)) found[span.fixture.id] = shift;
      assert.deepEqual(found, c.shifts);
      // The flag says how far and where, on the fixture's own list.
      const flags = patchFlags(patch, { changes: new Map([[1, history]]) }).fixtures;
      for (const [id, shift] of Object.entries(c.shifts)) {
        const span = fixtureSpan(patch[id - 1]);
        const [flag] = flags[id - 1];
        assert.equal(flag.flag, "posunutý patch");
        assert.match(flag.text, new RegExp(`o ${Math.abs(shift)} adres\\S* ${shift > 0 ? "výš" : "níž"}, na ${span.from + shift}–`));
      }
    });
  }

  test("the texts: how far, which way, and where the data sits", () => {
    let history = [];
    for (const frame of [[[20, 31]], [[20, 31]]]) history = rememberChanges(history, frame);
    const [flag] = fixtureFlags(rig[0], { fixtures: rig, changes: new Map([[1, history]]) });
    assert.equal(flag.text, "posunutý patch: data jsou o 1 adresu níž, na 20–31");
  });

  test("the answer is kept per history and per patch", () => {
    const history = rememberChanges(rememberChanges([], [[23, 34]]), [[23, 34]]);
    const universe1 = patchIndex(rig).universes.get(1);
    assert.equal(patchShifts(universe1, history), patchShifts(universe1, history));
    const other = patchIndex([fixture(1, 1, 23, 12)]).universes.get(1);
    assert.equal(patchShifts(other, history).size, 0);
  });
});

describe("jiná adresa v RDM", () => {
  // Default sheet: page universe u is Art-Net Port-Address u - 1.
  const routes = Array.from({ length: 99 }, (_, i) => ({ protocol: "artnet", out: i }));
  const device = (uid, portAddress, startAddress, footprint) => ({ uid, portAddress, startAddress, footprint, problems: [] });
  const rig = [fixture(1, 1, 1, 12), fixture(2, 1, 13, 12), fixture(3, 2, 1, 8, { uid: "4a4c:000000aa" })];
  const cases = [
    { name: "a device at each start address: all is well", devices: [device("a:1", 0, 1, 12), device("a:2", 0, 13, 12)], flags: {} },
    {
      name: "a device overlapping the footprint from another start",
      devices: [device("4a4c:00000001", 0, 3, 12)],
      flags: { 1: "jiná adresa v RDM: zařízení 4a4c:00000001 hlásí adresu 3, v projektu 1" },
    },
    {
      name: "a device at another fixture's start is that fixture's, not a moved one",
      devices: [device("a:2", 0, 13, 16)],
      flags: {},
    },
    {
      name: "a device at the start beside one overlapping: the one at the start answers",
      devices: [device("a:1", 0, 1, 12), device("a:9", 0, 5, 4)],
      flags: {},
    },
    {
      name: "two overlapping: the one covering more of the footprint",
      devices: [device("a:7", 0, 10, 4), device("a:8", 0, 4, 4)],
      flags: { 1: "jiná adresa v RDM: zařízení a:8 hlásí adresu 4, v projektu 1" },
    },
    {
      name: "the fixture's UID found on another universe and address",
      devices: [device("4a4c:000000aa", 4, 9, 8)],
      flags: { 3: "jiná adresa v RDM: zařízení 4a4c:000000aa hlásí adresu 5-9, v projektu 2-1" },
    },
    {
      name: "the fixture's UID where the patch says: a stranger overlapping is not it",
      devices: [device("4a4c:000000aa", 1, 1, 8), device("a:5", 1, 2, 8)],
      flags: {},
    },
    {
      name: "a device on a Port-Address no route sends to, or without its address read",
      devices: [device("a:1", 500, 3, 12), device("a:2", 0, null, null)],
      flags: {},
    },
  ];
  for (const c of cases) {
    test(c.name, () => {
      const flags = patchFlags(rig, { devices: c.devices, routes }).fixtures;
      const found = {};
      flags.forEach((list, i) => {
        for (const f of list) found[i + 1] = f.text;
      });
      assert.deepEqual(found, c.flags);
    });
  }
});

describe("patchFlags", () => {
  test("every fixture at once gives what each alone gives; unpatched fixtures get none", () => {
    const rig = [
      fixture(1, 1, 1, 12),
      fixture(2, 1, 13, 12),
      { id: 3, footprint: 4, patch: null },
      fixture(4, 2, 1, 6),
      fixture(5, 3, 1, 6), // universe 3 is not watched
    ];
    const context = {
      fixtures: rig,
      sources,
      testing: 2,
      universes: new Map([
        [1, universe([[1, 20, 255, OWN], [21, 24, 0, CONSOLE], [30, 31, 9, NODE]])],
        [2, universe([])],
      ]),
      changes: new Map([[1, [[[3, 14]], [[3, 14]]]]]),
      devices: [{ uid: "a:1", portAddress: 1, startAddress: 2, footprint: 6 }],
      routes: Array.from({ length: 99 }, (_, i) => ({ protocol: "artnet", out: i })),
    };
    const all = patchFlags(rig, context);
    assert.deepEqual(
      all.fixtures,
      rig.map((f) => fixtureFlags(f, context)),
    );
    assert.deepEqual(
      all.fixtures.map((list) => list.map((f) => f.flag)),
      [["posunutý patch"], ["přebíjí jiný zdroj", "dva zdroje"], [], ["bez dat", "jiná adresa v RDM"], []],
    );
    assert.deepEqual([...all.universes.keys()], [1]);
    assert.equal(all.universes.get(1)[0].text, "data mimo patch: 30–31");
  });

  test("nothing known: no flags", () => {
    const rig = [fixture(1, 1, 1, 12)];
    assert.deepEqual(patchFlags(rig, {}), { fixtures: [[]], universes: new Map() });
  });
});

describe("byPageUniverse", () => {
  test("page universes through their routes; invalid routes get nothing; two pages on one output share it", () => {
    const heard = new Map([
      ["artnet:0", "a0"],
      ["sacn:7", "s7"],
      ["artnet:5", "a5"],
    ]);
    const routes = [
      { protocol: "artnet", out: 0 },
      { protocol: "sacn", out: 7 },
      { protocol: "sacn", out: 70000 },
      { protocol: "artnet", out: 9 },
      { protocol: "sacn", out: 7 },
    ];
    assert.deepEqual([...byPageUniverse(heard, routes)], [
      [1, "a0"],
      [2, "s7"],
      [5, "s7"],
    ]);
  });
});
