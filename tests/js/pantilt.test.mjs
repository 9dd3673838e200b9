// The pan/tilt cycle and its stored settings, with fake timers and a fake
// local storage standing in for the browser's.
import { afterEach, test, describe } from "node:test";
import assert from "node:assert/strict";
import { createDmxBuffer } from "../../assets/js/shared/buffer.js";
import { defaultPanModes } from "../../assets/js/page/pan-modes.js";
import {
  choosePanStyle,
  panPeriod,
  rememberPanGap,
  slidePanGap,
  startPanCycle,
  stopPanCycle,
} from "../../assets/js/page/pantilt.js";
import { readDeskRecord, restoreNet, saveNet } from "../../assets/js/page/desk-record.js";
import { resetState, state } from "../../assets/js/page/state.js";
import { fakePage, fakeTimers, plain, restoreTimers, useFakeTimers } from "./helpers.mjs";

function fakeStorage(initial = {}) {
  const items = new Map(Object.entries(initial));
  return {
    getItem: (key) => (items.has(key) ? items.get(key) : null),
    setItem: (key, value) => items.set(key, String(value)),
    items,
  };
}

// The page state that the cycle reads, with one live moving head in
// universe 1 (pan at 1, tilt at 2, dimmer at 3), fake timers and a fake
// local storage.
function pageWith({ stored = {}, mode = "pantilt" } = {}) {
  const clock = fakeTimers();
  useFakeTimers(clock);
  const storage = fakeStorage(stored);
  globalThis.localStorage = storage;
  fakePage();
  resetState();
  state.buffers = Array.from({ length: 99 }, () => createDmxBuffer());
  state.fixtures = [
    {
      id: 1,
      patch: { universe_number: 1, start_address: 1 },
      channels: [
        { channel_number: 1, attribute: "Pan", locate_value: 10 },
        { channel_number: 2, attribute: "Tilt", locate_value: 20 },
        { channel_number: 3, attribute: "Dimmer", locate_value: 0 },
      ],
    },
  ];
  state.liveId = 1;
  state.modeInput = { value: mode };
  const levels = () => [1, 2, 3].map((c) => state.buffers[0].getChannel(c));
  return { clock, storage, levels };
}

afterEach(() => {
  stopPanCycle();
  restoreTimers();
});

describe("restoring the stored record", () => {
  const defaults = { panStyle: "bordel", panGaps: { bordel: 333, rotate: 3000, tilt: 2000, pan: 3000 } };
  const read = (value) => {
    const text = typeof value === "string" ? value : JSON.stringify(value);
    return plain(readDeskRecord(text, defaultPanModes(), defaults));
  };
  const gapsWith = (more) => ({ ...defaults.panGaps, ...more });
  const cases = [
    ["nothing stored", null, { mode: null, ...defaults }],
    ["not JSON", "{mode", { mode: null, ...defaults }],
    ["a list", "[1,2]", { mode: null, ...defaults }],
    ["pan/tilt mode and pattern", { mode: "pantilt", panStyle: "tilt" }, { mode: "pantilt", panStyle: "tilt", panGaps: defaults.panGaps }],
    ["mode differing in case", { mode: "PanTilt" }, { mode: null, ...defaults }],
    ["unknown pattern", { panStyle: "spin" }, { mode: null, ...defaults }],
    ["gap 0.4 is ignored", { panGaps: { bordel: 0.4 } }, { mode: null, panStyle: "bordel", panGaps: defaults.panGaps }],
    ["gap -5 is ignored", { panGaps: { bordel: -5 } }, { mode: null, panStyle: "bordel", panGaps: defaults.panGaps }],
    ["gap of letters is ignored", { panGaps: { tilt: "abc" } }, { mode: null, panStyle: "bordel", panGaps: defaults.panGaps }],
    ["gap 2.6 becomes 3", { panGaps: { pan: 2.6 } }, { mode: null, panStyle: "bordel", panGaps: gapsWith({ pan: 3 }) }],
    ["gap as numeric text", { panGaps: { rotate: "1500" } }, { mode: null, panStyle: "bordel", panGaps: gapsWith({ rotate: 1500 }) }],
    ["gap above 60000 is kept", { panGaps: { tilt: 90000 } }, { mode: null, panStyle: "bordel", panGaps: gapsWith({ tilt: 90000 }) }],
    ["unknown gap members are ignored", { panGaps: { spin: 5 } }, { mode: null, ...defaults }],
  ];
  for (const [name, stored, expected] of cases) {
    test(name, () => assert.deepEqual(read(stored), expected));
  }

  test("restoreNet applies the record to the select and the state", () => {
    const stored = { "orvanteel.dmxDesk": JSON.stringify({ mode: "locate", panStyle: "pan", panGaps: { pan: 700 } }) };
    pageWith({ stored, mode: "pantilt" });
    restoreNet();
    assert.equal(state.modeInput.value, "locate");
    assert.equal(state.panStyle, "pan");
    assert.equal(state.panGaps.pan, 700);
  });
});

describe("saving", () => {
  test("the record is written whole, members in their order", () => {
    const { storage } = pageWith();
    state.panStyle = "tilt"; state.panGaps = { pan: 5, tilt: 6, rotate: 7, bordel: 8 }; saveNet();
    assert.equal(
      storage.items.get("orvanteel.dmxDesk"),
      '{"mode":"pantilt","panStyle":"tilt","panGaps":{"bordel":8,"rotate":7,"tilt":6,"pan":5},"fps":40,"sacnPriority":100,"onlyTested":false}',
    );
  });

  const typed = [
    ["500", 500],
    ["12.5", 13],
    ["60000", 60000],
    ["1", 1],
    ["0", null],
    ["60001", null],
    ["", null],
    ["abc", null],
    ["-3", null],
  ];
  for (const [text, gap] of typed) {
    test(`typed gap ${JSON.stringify(text)}`, () => {
      const { storage } = pageWith();
      const accepted = rememberPanGap("rotate", text);
      assert.equal(accepted, gap !== null);
      assert.equal(state.panGaps.rotate, gap === null ? 3000 : gap);
      assert.equal(storage.items.has("orvanteel.dmxDesk"), gap !== null);
    });
  }

  test("period in force: default where the gap is 0 or no number, at least 1 ms", () => {
    const [bordel] = defaultPanModes();
    assert.equal(panPeriod(bordel, { bordel: 0 }), 333);
    assert.equal(panPeriod(bordel, { bordel: "x" }), 333);
    assert.equal(panPeriod(bordel, {}), 333);
    assert.equal(panPeriod(bordel, { bordel: -5 }), 1);
    assert.equal(panPeriod(bordel, { bordel: 90000 }), 90000);
  });
});

describe("the cycle", () => {
  test("bordel at 333 ms: 0 at once, then 128, 0, 255, 0", async () => {
    const { clock, levels } = pageWith();
    startPanCycle();
    const seen = [levels()];
    for (let i = 0; i < 4; i++) {
      await clock.advance(333);
      seen.push(levels());
    }
    // pan and tilt together, the dimmer closed throughout
    assert.deepEqual(seen, [
      [0, 0, 0],
      [128, 128, 0],
      [0, 0, 0],
      [255, 255, 0],
      [0, 0, 0],
    ]);
  });

  test("no step before the gap has passed", async () => {
    const { clock, levels } = pageWith();
    startPanCycle();
    await clock.advance(332);
    assert.deepEqual(levels(), [0, 0, 0]);
  });

  test("stopping cancels the timer and resets the step without painting", async () => {
    const { clock, levels } = pageWith();
    startPanCycle();
    await clock.advance(333);
    stopPanCycle();
    assert.equal(state.panTimer, null);
    assert.equal(state.panStep, 0);
    assert.deepEqual(levels(), [128, 128, 0]);
    assert.equal(clock.pending().length, 0);
  });

  test("a new gap for the running pattern restarts it at step 0", async () => {
    const { clock, levels } = pageWith();
    startPanCycle();
    await clock.advance(333);
    rememberPanGap("bordel", "1000");
    assert.deepEqual(levels(), [0, 0, 0]);
    assert.deepEqual(clock.pending().map((t) => t.ms), [1000]);
  });

  test("a new gap for another pattern leaves the cycle alone", async () => {
    const { clock, levels } = pageWith();
    startPanCycle();
    await clock.advance(333);
    rememberPanGap("tilt", "1000");
    assert.deepEqual(levels(), [128, 128, 0]);
    assert.deepEqual(clock.pending().map((t) => t.ms), [333]);
  });

  test("choosing a pattern restarts a running cycle with it", async () => {
    const { clock, levels } = pageWith();
    startPanCycle();
    await clock.advance(333);
    choosePanStyle("pan");
    assert.deepEqual(clock.pending().map((t) => t.ms), [3000]);
    await clock.advance(3000);
    assert.deepEqual(levels(), [255, 20, 0]);
  });

  test("the slider sets the gap, copies it into the field and restarts the current pattern", async () => {
    const { clock, storage } = pageWith();
    startPanCycle();
    const field = { value: "" }; slidePanGap("bordel", "1210", field);
    assert.equal(field.value, "1210");
    assert.equal(state.panGaps.bordel, 1210);
    assert.match(storage.items.get("orvanteel.dmxDesk"), /"bordel":1210/);
    assert.deepEqual(clock.pending().map((t) => t.ms), [1210]);
    slidePanGap("pan", "900", field);
    assert.deepEqual(clock.pending().map((t) => t.ms), [1210], "another pattern's slider leaves the cycle alone");
  });

  test("choosing a pattern does not start a stopped cycle", () => {
    const { clock } = pageWith();
    choosePanStyle("rotate");
    assert.equal(state.panTimer, null);
    assert.equal(clock.pending().length, 0);
  });
});
