// The fixture list's texts and selection, and the live test's state changes
// (toggle, notices, active set, START/STOP/BLACKOUT) against a recording
// stand-in for the engine host.
import { afterEach, test, describe } from "node:test";
import assert from "node:assert/strict";
import { createDmxBuffer } from "../../assets/js/shared/buffer.js";
import {
  activeUniverses,
  blackoutOutput,
  fixtureCells,
  nextSelection,
  startOutput,
  stopOutput,
  testModeChanged,
  toggleFixture,
  toggleRefusal,
} from "../../assets/js/page/fixtures.js";
import { stopPanCycle } from "../../assets/js/page/pantilt.js";
import { resetState, state } from "../../assets/js/page/state.js";
import { fakePage, fakeTimers, flush, plain, restoreTimers, useFakeTimers } from "./helpers.mjs";

const NO_PATCH = "Tohle světlo nemá patch, testovat nejde.";
const BAD_UNIVERSE = "Universe projektu je mimo 1 až 99.";
const NO_POSITION = "Tohle světlo nemá pan ani tilt.";
const NO_ID = "Světlo nemá v exportu id, testovat nejde.";
const NO_CHANNELS = "Světlo nemá v knihovně kanály. Packet budou samé nuly.";

describe("list cells", () => {
  const cases = [
    [
      "full fixture",
      { unit_number: 12, model: "Spot", mode_name: "Ext", footprint: 16, patch: { universe_number: 1, start_address: 101 } },
      ["12", "Spot", "Ext", "16", "1-101", ""],
    ],
    ["blank numbers show a dash", { unit_number: 0, footprint: "", patch: null }, ["—", "", "", "—", "bez patche", ""]],
    ["missing members", {}, ["—", "", "", "—", "bez patche", ""]],
    ["start address 0 shows no patch", { patch: { universe_number: 1, start_address: 0 } }, ["—", "", "", "—", "bez patche", ""]],
    ["start address empty text", { patch: { universe_number: 1, start_address: "" } }, ["—", "", "", "—", "bez patche", ""]],
    ["universe 120", { patch: { universe_number: 120, start_address: 1 } }, ["—", "", "", "—", "120-1", ""]],
    ["patch without universe", { patch: { start_address: 7 } }, ["—", "", "", "—", "—-7", ""]],
    ["text unit number", { unit_number: "A1" }, ["A1", "", "", "—", "bez patche", ""]],
  ];
  for (const [name, fixture, cells] of cases) {
    test(name, () => assert.deepEqual(plain(fixtureCells(fixture, false, "locate")), cells));
  }
  test("state of the live fixture", () => {
    assert.equal(fixtureCells({}, true, "locate")[5], "svítí");
    assert.equal(fixtureCells({}, true, "pantilt")[5], "jede");
  });
});

describe("moving the selection", () => {
  // [count, current, step, next]
  const cases = [
    [3, -1, 1, 0],
    [3, -1, -1, 2],
    [3, 0, 1, 1],
    [3, 2, 1, 0],
    [3, 0, -1, 2],
    [1, 0, 1, 0],
    [0, -1, 1, -1],
  ];
  for (const [count, current, step, next] of cases) {
    test(`${count} rows, at ${current}, step ${step}`, () => assert.equal(nextSelection(count, current, step), next));
  }
});

describe("refusals", () => {
  const head = { id: 1, patch: { universe_number: 1, start_address: 1 }, channels: [{ attribute: "Pan" }] };
  const par = { id: 2, patch: { universe_number: 1, start_address: 1 }, channels: [{ attribute: "Dimmer" }] };
  const cases = [
    ["no patch", { patch: null }, "locate", false, NO_PATCH],
    ["patch without start", { patch: { universe_number: 1 } }, "locate", false, NO_PATCH],
    ["universe 120", { patch: { universe_number: 120, start_address: 1 } }, "locate", false, BAD_UNIVERSE],
    ["universe 0", { patch: { universe_number: 0, start_address: 1 } }, "locate", false, BAD_UNIVERSE],
    ["universe 2.5", { patch: { universe_number: 2.5, start_address: 1 } }, "locate", false, BAD_UNIVERSE],
    ["no position in pan/tilt", par, "pantilt", false, NO_POSITION],
    ["the live one may always end", par, "pantilt", true, ""],
    ["position in pan/tilt", head, "pantilt", false, ""],
    ["start address 0 can be tested", { id: 3, patch: { universe_number: 1, start_address: 0 } }, "locate", false, ""],
    ["no id", { patch: { universe_number: 1, start_address: 1 } }, "locate", false, NO_ID],
    ["id null", { id: null, patch: { universe_number: 1, start_address: 1 } }, "locate", false, NO_ID],
    ["id 0 is an id", { id: 0, patch: { universe_number: 1, start_address: 1 } }, "locate", false, ""],
  ];
  for (const [name, fixture, mode, live, text] of cases) {
    test(name, () => assert.equal(toggleRefusal(fixture, mode, live), text));
  }
  test("active universes: every patched fixture in 1..99, each once", () => {
    const list = [
      { patch: { universe_number: 3, start_address: 1 } },
      { patch: { universe_number: 1, start_address: 1 } },
      { patch: { universe_number: "3", start_address: 9 } },
      { patch: { universe_number: 120, start_address: 1 } },
      { patch: { universe_number: 2 } },
      { patch: null },
    ];
    assert.deepEqual(plain(activeUniverses(list)), [3, 1]);
  });
});

// The page state of the test page with a stand-in engine host that records
// calls; `burst` resolves when the test says so.
function deskWith(list, { mode = "locate" } = {}) {
  const clock = fakeTimers();
  useFakeTimers(clock);
  globalThis.localStorage = { getItem: () => null, setItem: () => {} };
  fakePage();
  resetState();
  const calls = [];
  let releaseBurst = null;
  const host = {
    running: false,
    start() {
      calls.push("start");
      this.running = true;
    },
    stop() {
      calls.push("stop");
      this.running = false;
    },
    burst(times) {
      calls.push(`burst ${times}`);
      return new Promise((resolve) => (releaseBurst = resolve));
    },
    isRunning() {
      return this.running;
    },
    stats: () => ({}),
  };
  state.buffers = Array.from({ length: 99 }, () => createDmxBuffer());
  state.fixtures = list;
  state.modeInput = { value: mode };
  state.engineHost = host;
  return { clock, calls, host, release: () => releaseBurst && releaseBurst() };
}

afterEach(() => {
  stopPanCycle();
  restoreTimers();
});

const headAt = (id, universe, start) => ({
  id,
  patch: { universe_number: universe, start_address: start },
  channels: [
    { channel_number: 1, attribute: "Dimmer", locate_value: 0 },
    { channel_number: 2, attribute: "Pan", locate_value: 30 },
  ],
});
const parAt = (id, universe, start) => ({
  id,
  patch: { universe_number: universe, start_address: start },
  channels: [{ channel_number: 1, attribute: "Dimmer", locate_value: 0 }],
});

describe("live test", () => {
  test("the first toggle makes the fixture live, fills active and starts output", () => {
    const desk = deskWith([parAt(1, 2, 1), headAt(2, 5, 1), { id: 3, patch: null }]);
    toggleFixture(state.fixtures[0]);
    assert.equal(state.liveId, 1);
    assert.deepEqual(plain([...state.active]), [2, 5]);
    assert.equal(state.buffers[1].getChannel(1), 255);
    assert.deepEqual(desk.calls, ["start"]);
  });

  test("toggling the live fixture ends its test and still starts a stopped output", () => {
    const desk = deskWith([parAt(1, 1, 1)]);
    state.liveId = 1;
    toggleFixture(state.fixtures[0]);
    assert.equal(state.liveId, null);
    assert.equal(state.buffers[0].getChannel(1), 0);
    assert.deepEqual(desk.calls, ["start"]);
  });

  test("another fixture takes over the live test", () => {
    const desk = deskWith([parAt(1, 1, 1), parAt(2, 1, 2)]);
    toggleFixture(state.fixtures[0]); toggleFixture(state.fixtures[1]);
    assert.equal(state.liveId, 2);
    assert.deepEqual(plain([state.buffers[0].getChannel(1), state.buffers[0].getChannel(2)]), [0, 255]);
    assert.deepEqual(desk.calls, ["start"]);
  });

  const refusals = [
    ["no patch", { id: 9, patch: null }, "locate", NO_PATCH],
    ["universe 120", parAt(9, 120, 1), "locate", BAD_UNIVERSE],
    ["no pan or tilt", parAt(9, 1, 5), "pantilt", NO_POSITION],
  ];
  for (const [name, fixture, mode, text] of refusals) {
    test(`refused: ${name}; the live fixture and the output stay`, () => {
      const desk = deskWith([headAt(1, 1, 1), fixture], { mode });
      state.liveId = 1;
      toggleFixture(state.fixtures[1]);
      assert.equal(state.notice, text);
      assert.equal(state.liveId, 1);
      assert.deepEqual(desk.calls, []);
    });
  }

  test("a fixture without channels is toggled and leaves a notice", () => {
    const desk = deskWith([{ id: 4, patch: { universe_number: 1, start_address: 50 }, dmx_channels: [] }]);
    state.notice = "old"; toggleFixture(state.fixtures[0]);
    assert.equal(state.liveId, 4);
    assert.equal(state.notice, NO_CHANNELS);
    assert.deepEqual(desk.calls, ["start"]);
  });

  test("a successful toggle empties the notice", () => {
    const desk = deskWith([parAt(1, 1, 1)]);
    state.notice = NO_PATCH; toggleFixture(state.fixtures[0]);
    assert.equal(state.notice, "");
  });

  test("pan/tilt: the toggle starts the cycle, the second one stops it", async () => {
    const desk = deskWith([headAt(1, 1, 1)], { mode: "pantilt" });
    toggleFixture(state.fixtures[0]);
    assert.notEqual(state.panTimer, null);
    await desk.clock.advance(333);
    assert.equal(state.buffers[0].getChannel(2), 128);
    toggleFixture(state.fixtures[0]);
    assert.equal(state.panTimer, null);
    assert.equal(state.liveId, null);
    assert.equal(state.buffers[0].getChannel(2), 30);
  });

  test("a test-mode change ends the test, keeps the output", async () => {
    const desk = deskWith([headAt(1, 1, 1)], { mode: "pantilt" });
    toggleFixture(state.fixtures[0]);
    state.notice = "x"; state.modeInput.value = "locate"; testModeChanged();
    assert.equal(state.liveId, null);
    assert.equal(state.panTimer, null);
    assert.equal(state.notice, "");
    assert.deepEqual(desk.calls, ["start"]);
    assert.equal(state.buffers[0].getChannel(2), 30);
  });
});

describe("START, STOP, BLACKOUT", () => {
  test("START holds and starts; STOP releases and keeps the live fixture", () => {
    const desk = deskWith([parAt(1, 4, 1)]);
    startOutput();
    assert.equal(state.hold, true);
    assert.deepEqual(plain([...state.active]), [4]);
    state.liveId = 1; stopOutput();
    assert.equal(state.hold, false);
    assert.equal(state.liveId, 1);
    assert.deepEqual(plain([...state.active]), [4]);
    assert.deepEqual(desk.calls, ["start", "stop"]);
  });

  test("BLACKOUT without START: black, four frames, then stop and empty active", async () => {
    const desk = deskWith([parAt(1, 1, 1)]);
    toggleFixture(state.fixtures[0]);
    const done = blackoutOutput();
    assert.equal(state.liveId, null);
    assert.equal(state.buffers[0].getChannel(1), 0);
    assert.deepEqual(desk.calls, ["start", "burst 4"], "nothing stops before the frames have left");
    desk.release();
    await done;
    assert.deepEqual(desk.calls, ["start", "burst 4", "stop"]);
    assert.equal(state.active.size, 0);
  });

  test("BLACKOUT with START keeps sending black", async () => {
    const desk = deskWith([parAt(1, 1, 1)]);
    startOutput();
    const done = blackoutOutput();
    desk.release();
    await done;
    assert.deepEqual(desk.calls, ["start", "burst 4"]);
    assert.deepEqual(plain([...state.active]), [1]);
  });

  test("START pressed during the burst keeps the output running", async () => {
    const desk = deskWith([parAt(1, 1, 1)]);
    toggleFixture(state.fixtures[0]);
    const done = blackoutOutput();
    state.hold = true;
    desk.release();
    await done;
    await flush();
    assert.deepEqual(desk.calls, ["start", "burst 4"]);
  });

  test("BLACKOUT stops the pan/tilt cycle", () => {
    const desk = deskWith([headAt(1, 1, 1)], { mode: "pantilt" });
    toggleFixture(state.fixtures[0]);
    blackoutOutput();
    assert.equal(state.panTimer, null);
    assert.equal(desk.clock.pending().length, 0);
  });
});
