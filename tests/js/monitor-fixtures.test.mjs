// The Monitor page's fixture table as data: one line of who drives a
// fixture's channels, and which fixtures the table lists for the chosen
// universe with their flags and the data off the patch.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { driversSummary, fixtureRows } from "../../assets/js/page/monitor-fixtures.js";
import { fixtureDrivers } from "../../assets/js/shared/fixture-drivers.js";

const OWN = 1; // the desk's own output, sACN
const CONSOLE = 2; // sACN at priority 120
const NODE = 3; // Art-Net
const PULT = 4; // sACN with per-address priority
const UNLISTED = 9; // wins before the source table lists it
const sources = new Map([
  [OWN, { id: OWN, protocol: "sacn", name: "Orvanteel", ip: "10.0.0.2", priority: 100, own: true }],
  [CONSOLE, { id: CONSOLE, protocol: "sacn", name: "Konzole", ip: "10.0.0.5", priority: 120, own: false }],
  [NODE, { id: NODE, protocol: "artnet", name: "Uzel", ip: "10.0.0.9", own: false }],
  [PULT, { id: PULT, protocol: "sacn", name: "Pult", ip: "10.0.0.7", priority: 100, perAddress: true, own: false }],
]);

const fixture = (id, universe, address, footprint) => ({
  id,
  unit_number: id,
  model: "Wash",
  footprint,
  patch: { universe_number: universe, start_address: address },
});

// Winners from blocks [from, to, winner], levels 100 where a source wins;
// `priorities` blocks [from, to, priority].
function universe(blocks, priorities = null) {
  const data = { levels: new Uint8Array(512), winners: new Array(512).fill(0) };
  for (const [from, to, winner] of blocks) {
    data.winners.fill(winner, from - 1, to);
    data.levels.fill(winner ? 100 : 0, from - 1, to);
  }
  if (priorities) {
    data.priorities = new Uint8Array(512);
    for (const [from, to, priority] of priorities) data.priorities.fill(priority, from - 1, to);
  }
  return data;
}

describe("driversSummary", () => {
  // [case, data, fixture at 11..16 of universe 1: summary]
  const cases = [
    ["one source over all", universe([[11, 16, CONSOLE]]), "Konzole 10.0.0.5 (priorita 120): 1–6"],
    [
      "a source coming back after another keeps one entry",
      universe([[11, 12, CONSOLE], [13, 13, NODE], [14, 16, CONSOLE]]),
      "Konzole 10.0.0.5 (priorita 120): 1–2, 4–6; Uzel 10.0.0.9 (Art-Net): 3",
    ],
    [
      "channels without a source",
      universe([[11, 14, OWN]]),
      "tento počítač (priorita 100): 1–4; bez zdroje: 5–6",
    ],
    ["a source the table does not list yet", universe([[11, 16, UNLISTED]]), "zdroj 9: 1–6"],
    [
      "per-address priorities split one source",
      universe([[11, 16, PULT]], [[11, 13, 150], [14, 16, 90]]),
      "Pult 10.0.0.7 (priorita 150): 1–3; Pult 10.0.0.7 (priorita 90): 4–6",
    ],
    ["per-address priorities not known", universe([[11, 16, PULT]]), "Pult 10.0.0.7 (priorita po adresách): 1–6"],
  ];
  for (const [name, data, summary] of cases) {
    test(name, () => assert.equal(driversSummary(fixtureDrivers(fixture(1, 1, 11, 6), data, sources)), summary));
  }
});

describe("fixtureRows", () => {
  const fixtures = [fixture(1, 1, 1, 4), fixture(2, 2, 1, 4), fixture(3, 1, 30, 2), { id: 4, model: "unpatched" }];
  const context = { sources, testing: 1, changes: new Map() };

  test("the chosen page universe's fixtures, in list order, with their flags and the data off the patch", () => {
    const data = universe([[1, 2, OWN], [3, 4, CONSOLE], [100, 101, NODE]]);
    const { rows, outside } = fixtureRows(fixtures, new Map([[1, data]]), context);
    assert.deepEqual(rows, [
      {
        key: "0",
        name: "#1 Wash",
        place: "1–4",
        levels: "100 100 100 100",
        drivers: "tento počítač (priorita 100): 1–2; Konzole 10.0.0.5 (priorita 120): 3–4",
        flags:
          "přebíjí jiný zdroj: Konzole 10.0.0.5 (priorita 120) vyhrává 2 z 4 kanálů; " +
          "dva zdroje: tento počítač (2 kanály), Konzole 10.0.0.5 (2 kanály)",
      },
      {
        key: "2",
        name: "#3 Wash",
        place: "30–31",
        levels: "0 0",
        drivers: "bez zdroje: 1–2",
        flags: "bez dat: na 30–31 nevysílá žádný zdroj",
      },
    ]);
    assert.equal(outside, "data mimo patch: 100–101");
  });

  test("before any data the fixtures are listed with nothing said of them", () => {
    const { rows, outside } = fixtureRows(fixtures, new Map([[2, null]]), context);
    assert.deepEqual(rows, [{ key: "1", name: "#2 Wash", place: "1–4", levels: "", drivers: "", flags: "" }]);
    assert.equal(outside, "");
  });

  test("two page universes sent to the chosen one name theirs in the place", () => {
    const data = universe([[1, 4, CONSOLE]]);
    const { rows } = fixtureRows(fixtures, new Map([[1, data], [2, data]]), { sources });
    assert.deepEqual(
      rows.map((row) => row.place),
      ["U 1: 1–4", "U 2: 1–4", "U 1: 30–31"],
    );
  });
});
