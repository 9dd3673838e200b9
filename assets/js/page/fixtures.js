// The fixture list of the test page and the live test: selection, Enter,
// START, STOP, BLACKOUT, the test mode, and the set of universes sent.

import {
  currentTestMode,
  fixtureChannels,
  fixtureUniverse,
  hasPosition,
  isPatched,
  isPresentValue,
  paintAll,
} from "./painting.js";
import { renderLevels } from "./levels.js";
import { saveNet } from "./desk-record.js";
import { startPanCycle, stopPanCycle } from "./pantilt.js";
import { isJsonObject } from "./json.js";
import { state } from "./state.js";
import { refreshStatus } from "./status-panel.js";
import { drivers, refreshDrivers } from "./who-drives.js";
import {
  CELL_LIT,
  CELL_MOVING,
  CELL_NO_PATCH,
  EMPTY_VALUE,
  NOTE_BAD_UNIVERSE,
  NOTE_NO_CHANNELS,
  NOTE_NO_ID,
  NOTE_NO_PATCH,
  NOTE_NO_POSITION,
} from "../shared/texts.js";

const BLACKOUT_FRAMES = 4;

function isBlankNumber(value) {
  return value === undefined || value === null || value === "" || value === 0;
}

// The six cell texts of one row.
export function fixtureCells(fixture, live, mode) {
  const f = isJsonObject(fixture) ? fixture : {};
  const text = (value) => (isPresentValue(value) ? String(value) : "");
  let patch = CELL_NO_PATCH;
  if (isJsonObject(f.patch) && !isBlankNumber(f.patch.start_address)) {
    const universe = isBlankNumber(f.patch.universe_number) ? EMPTY_VALUE : String(f.patch.universe_number);
    patch = `${universe}-${f.patch.start_address}`;
  }
  return [
    isBlankNumber(f.unit_number) ? EMPTY_VALUE : String(f.unit_number),
    text(f.model),
    text(f.mode_name),
    isBlankNumber(f.footprint) ? EMPTY_VALUE : String(f.footprint),
    patch,
    live ? (mode === "pantilt" ? CELL_MOVING : CELL_LIT) : "",
  ];
}

// The selection after an arrow key; wraps at both ends.
export function nextSelection(count, current, step) {
  if (count <= 0) return current;
  if (current < 0 || current >= count) return step > 0 ? 0 : count - 1;
  return (((current + step) % count) + count) % count;
}

// Why a fixture cannot be toggled, or "" when it can.
export function toggleRefusal(fixture, mode, isLive) {
  if (!isPatched(fixture)) return NOTE_NO_PATCH;
  if (!fixtureUniverse(fixture)) return NOTE_BAD_UNIVERSE;
  // The live test follows the id: without one the fixture cannot be told apart.
  if (!hasFixtureId(fixture)) return NOTE_NO_ID;
  if (mode === "pantilt" && !isLive && !hasPosition(fixture)) return NOTE_NO_POSITION;
  return "";
}

// The page universes of all patched fixtures, in list order, each once.
export function activeUniverses(list) {
  const universes = [];
  for (const fixture of list) {
    const universe = isPatched(fixture) ? fixtureUniverse(fixture) : 0;
    if (universe && !universes.includes(universe)) universes.push(universe);
  }
  return universes;
}

export function hasFixtureId(fixture) {
  return isJsonObject(fixture) && isPresentValue(fixture.id);
}

export function isLiveFixture(fixture) {
  return state.liveId !== null && hasFixtureId(fixture) && fixture.id === state.liveId;
}

// The mark beside a fixture: its flags' names, and their whole texts for
// the tooltip. [] of flags gives empty texts.
export function fixtureMark(flags) {
  const list = Array.isArray(flags) ? flags : [];
  return { mark: list.map((entry) => entry.flag).join(", "), detail: list.map((entry) => entry.text).join("\n") };
}

// ---- page side ----

// Flags worked out for another fixture list say nothing of this one.
const currentFlags = () => (drivers.fixtures === state.fixtures ? drivers.flags.fixtures : []);

// The rows' mark cells, in list order, as renderFixtures made them.
let markCells = [];

function writeMark(cell, flags) {
  const { mark, detail } = fixtureMark(flags);
  if (cell.textContent !== mark) cell.textContent = mark;
  if (cell.title !== detail) cell.title = detail;
  cell.classList.toggle("flagged", mark !== "");
}

// Redraws only the marks; the monitor's data changes them several times a second.
export function renderFixtureMarks() {
  const perFixture = currentFlags();
  markCells.forEach((cell, index) => writeMark(cell, perFixture[index]));
}

export function showNotice(text) {
  state.notice = text;
  refreshStatus();
}

export function renderFixtures() {
  const body = document.getElementById("fixtures");
  if (!body) return;
  const mode = currentTestMode();
  const rows = state.fixtures.map((fixture, index) => {
    const row = document.createElement("tr");
    if (index === state.selectedFixture) row.className = "picked";
    for (const text of fixtureCells(fixture, isLiveFixture(fixture), mode)) {
      const cell = document.createElement("td");
      cell.textContent = text;
      row.append(cell);
    }
    const mark = document.createElement("td");
    mark.className = "mark";
    writeMark(mark, currentFlags()[index]);
    row.append(mark);
    // A press here has already cleared the routing sheet's selection
    // (desk-input.js).
    row.addEventListener("click", () => {
      state.selectedFixture = index;
      renderFixtures();
    });
    return row;
  });
  markCells = rows.map((row) => row.lastElementChild);
  body.replaceChildren(...rows);
  const picked = rows[state.selectedFixture];
  if (picked) picked.scrollIntoView({ block: "nearest" });
  renderLevels();
}

export function clearFixtureSelection() {
  if (state.selectedFixture === -1) return;
  state.selectedFixture = -1;
  renderFixtures();
}

export function moveFixture(step) {
  if (state.fixtures.length === 0) return;
  state.selectedFixture = nextSelection(state.fixtures.length, state.selectedFixture, step);
  renderFixtures();
}

export function syncActive() {
  state.active.clear();
  for (const universe of activeUniverses(state.fixtures)) state.active.add(universe);
}

export function toggleFixture(fixture) {
  const mode = currentTestMode();
  const wasLive = isLiveFixture(fixture);
  const refusal = toggleRefusal(fixture, mode, wasLive);
  if (refusal) {
    showNotice(refusal);
    return;
  }
  state.notice = "";
  if (mode === "pantilt") {
    if (wasLive) {
      stopPanCycle();
      state.liveId = null;
    } else {
      state.liveId = fixture.id;
      startPanCycle();
    }
  } else {
    stopPanCycle();
    state.liveId = wasLive ? null : fixture.id;
  }
  paintAll();
  syncActive();
  renderFixtures();
  if (fixtureChannels(fixture).length === 0) state.notice = NOTE_NO_CHANNELS;
  refreshDrivers();
  refreshStatus();
  if (!state.engineHost.isRunning()) state.engineHost.start();
}

export function startOutput() {
  state.hold = true;
  paintAll();
  syncActive();
  renderFixtures();
  if (!state.engineHost.isRunning()) state.engineHost.start();
  else refreshStatus();
}

export function stopOutput() {
  state.hold = false;
  state.engineHost.stop();
}

// Four dark frames through the burst, so they are the last to leave; then the
// output stops unless START holds it.
export async function blackoutOutput() {
  stopPanCycle();
  for (const buffer of state.buffers) buffer.blackout();
  state.liveId = null;
  renderFixtures();
  try {
    await state.engineHost.burst(BLACKOUT_FRAMES);
  } finally {
    if (!state.hold) {
      state.engineHost.stop();
      state.active.clear();
      refreshStatus();
    }
  }
}

export function testModeChanged() {
  state.notice = "";
  stopPanCycle();
  state.liveId = null;
  paintAll();
  saveNet();
  renderFixtures();
  refreshStatus();
}
