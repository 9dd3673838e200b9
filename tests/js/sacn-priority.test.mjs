// The sACN priorities the two network settings make of the output, the
// settings as typed and as stored in the desk record, and the fields that
// show them (fake document and local storage).
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { addressPriorities, packetPriority, parseSacnPriority } from "../../assets/js/shared/sacn-priority.js";
import { restoreNet, storedPriority } from "../../assets/js/page/desk-record.js";
import { paintPrioritySettings, rememberOnlyTested, rememberSacnPriority } from "../../assets/js/page/priority-settings.js";
import { resetState, state } from "../../assets/js/page/state.js";
import { fakeElement, fakePage } from "./helpers.mjs";

// A fixture of `footprint` addresses from `address` in page universe `universe`.
const fixture = (id, universe, address, footprint) => ({ id, patch: { universe_number: universe, start_address: address, footprint } });
const FIXTURES = [fixture(7, 2, 10, 6), fixture(8, 3, 510, 8), fixture(9, 1, 1, 1), { id: 10 }];
// Page universes 1 to 3 to sACN, 4 to Art-Net.
const ROUTES = [1, 2, 3, 4].map((u) => ({ protocol: u < 4 ? "sacn" : "artnet", out: u }));

// The entries as [universe, [first address, last address, priority] runs of
// addresses not 0].
function runs(entries) {
  return entries.map(([universe, bytes]) => {
    assert.equal(bytes.length, 512);
    const found = [];
    bytes.forEach((value, i) => {
      const last = found.at(-1);
      if (value && last && last[1] === i && last[2] === value) last[1] = i + 1;
      else if (value) found.push([i + 1, i + 1, value]);
    });
    return [universe, found];
  });
}

describe("sACN priority rules", () => {
  test("a typed or stored priority: whole numbers 1 to 200 only", () => {
    const cases = [
      [1, 1],
      [200, 200],
      ["150", 150],
      [" 42 ", 42],
      [0, null],
      [201, null],
      [-1, null],
      [99.5, null],
      ["", null],
      ["abc", null],
      [null, null],
      [undefined, null],
      [true, null],
    ];
    for (const [value, want] of cases) assert.equal(parseSacnPriority(value), want, JSON.stringify(value));
  });

  test("packet priority: the chosen one, or 1 while only the tested fixture is the desk's", () => {
    const cases = [
      [{ sacnPriority: 100, onlyTested: false }, 100],
      [{ sacnPriority: 200, onlyTested: false }, 200],
      [{ sacnPriority: 200, onlyTested: true }, 1],
      [{ sacnPriority: 1, onlyTested: true }, 1],
      [{ sacnPriority: 0, onlyTested: false }, 100], // not valid: the default
      [{}, 100],
    ];
    for (const [settings, want] of cases) assert.equal(packetPriority(settings), want, JSON.stringify(settings));
  });

  // [name, page fields over the defaults, entries as runs]
  const cases = [
    ["option off: no entries", { onlyTested: false }, []],
    [
      "the tested fixture's addresses at the chosen priority, every other active sACN universe all 0",
      { liveId: 7 },
      [
        [1, []],
        [2, [[10, 15, 180]]],
        [3, []],
      ],
    ],
    ["a footprint past 512 ends there", { liveId: 8 }, [[1, []], [2, []], [3, [[510, 512, 180]]]]],
    ["no fixture under test: every universe all 0", { liveId: null }, [[1, []], [2, []], [3, []]]],
    ["a tested fixture without a patch: all 0", { liveId: 10 }, [[1, []], [2, []], [3, []]]],
    ["the tested fixture's universe not active: the active ones all 0", { liveId: 7, active: new Set([3, 1]) }, [[1, []], [3, []]]],
    ["Art-Net universes get no entry", { liveId: 7, active: new Set([4, 2]) }, [[2, [[10, 15, 180]]]]],
    ["a priority that is not valid counts as 100", { liveId: 9, sacnPriority: "x" }, [[1, [[1, 1, 100]]], [2, []], [3, []]]],
  ];
  for (const [name, fields, want] of cases) {
    test(`address priorities: ${name}`, () => {
      const page = { onlyTested: true, sacnPriority: 180, fixtures: FIXTURES, active: new Set([3, 2, 1, 4]), routes: ROUTES, ...fields };
      assert.deepEqual(runs(addressPriorities(page)), want);
    });
  }
});

function fakeStorage(initial = {}) {
  const items = new Map(Object.entries(initial));
  return { getItem: (key) => (items.has(key) ? items.get(key) : null), setItem: (key, value) => items.set(key, String(value)), items };
}

// The network tab's two settings on a fake document, over a stored record.
function settingsPage(record) {
  const storage = fakeStorage(record === undefined ? {} : { "orvanteel.dmxDesk": record });
  globalThis.localStorage = storage;
  const elements = {
    "net-priority": fakeElement("input", { value: "" }),
    "net-only-tested": fakeElement("input", { checked: false }),
    "net-priority-error": fakeElement("p", { hidden: true }),
    "only-tested-note": fakeElement("p", { hidden: true }),
  };
  fakePage({ elements });
  resetState();
  restoreNet();
  paintPrioritySettings();
  const stored = () => JSON.parse(storage.items.get("orvanteel.dmxDesk"));
  return { elements, stored };
}

describe("sACN priority settings", () => {
  test("the desk record: a record from before the settings, or with values not valid, reads as 100 and off", () => {
    const cases = [
      [null, 100, false],
      ["{", 100, false],
      ['{"mode":"locate","fps":40}', 100, false],
      ['{"sacnPriority":200,"onlyTested":true}', 200, true],
      ['{"sacnPriority":"150","onlyTested":"yes"}', 150, false],
      ['{"sacnPriority":0,"onlyTested":1}', 100, false],
      ['{"sacnPriority":201}', 100, false],
    ];
    for (const [text, sacnPriority, onlyTested] of cases) {
      assert.deepEqual(storedPriority(text), { sacnPriority, onlyTested }, String(text));
    }
  });

  test("a stored record fills the fields; the technician's line shows only while the option is on", () => {
    const { elements } = settingsPage('{"sacnPriority":200,"onlyTested":true}');
    assert.deepEqual([state.sacnPriority, state.onlyTested], [200, true]);
    assert.deepEqual([elements["net-priority"].value, elements["net-only-tested"].checked], ["200", true]);
    assert.equal(elements["only-tested-note"].hidden, false);
    assert.match(elements["only-tested-note"].textContent, /prioritu 1/);
    rememberOnlyTested(false);
    assert.equal(elements["only-tested-note"].hidden, true);
  });

  test("a typed priority is kept; a bad one says why and the last good one stays", () => {
    const { elements, stored } = settingsPage(undefined);
    assert.equal(elements["net-priority"].value, "100", "the default");
    assert.equal(rememberSacnPriority("150"), true);
    assert.deepEqual([state.sacnPriority, stored().sacnPriority], [150, 150]);
    assert.equal(elements["net-priority-error"].hidden, true);
    for (const bad of ["0", "201", "1.5", ""]) {
      assert.equal(rememberSacnPriority(bad), false, bad);
      assert.deepEqual([state.sacnPriority, stored().sacnPriority, elements["net-priority"].value], [150, 150, "150"], bad);
      assert.equal(elements["net-priority-error"].hidden, false);
      assert.equal(elements["net-priority-error"].textContent, "Priorita sACN musí být celé číslo 1 až 200. Zůstává poslední platná.");
    }
    rememberOnlyTested(true);
    assert.deepEqual([stored().sacnPriority, stored().onlyTested], [150, true]);
    assert.equal(rememberSacnPriority("1"), true);
    assert.equal(elements["net-priority-error"].hidden, true, "a good entry clears the warning");
  });
});
