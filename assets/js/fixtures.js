// The fixture list of the test page and the live test: selection, Enter,
// START, STOP, BLACKOUT, the test mode, and the set of universes sent.

const NOTE_NO_PATCH = "Tohle světlo nemá patch, testovat nejde.";
const NOTE_BAD_UNIVERSE = "Universe projektu je mimo 1 až 99.";
const NOTE_NO_POSITION = "Tohle světlo nemá pan ani tilt.";
const NOTE_NO_CHANNELS = "Světlo nemá v knihovně kanály. Packet budou samé nuly.";
const EMPTY_CELL = "—";
const BLACKOUT_FRAMES = 4;

function isBlankNumber(value) {
  return value === undefined || value === null || value === "" || value === 0;
}

// The six cell texts of one row.
function fixtureCells(fixture, live, mode) {
  const f = isJsonObject(fixture) ? fixture : {};
  const text = (value) => (isPresentValue(value) ? String(value) : "");
  let patch = "bez patche";
  if (isJsonObject(f.patch) && !isBlankNumber(f.patch.start_address)) {
    const universe = isBlankNumber(f.patch.universe_number) ? EMPTY_CELL : String(f.patch.universe_number);
    patch = `${universe}-${f.patch.start_address}`;
  }
  return [
    isBlankNumber(f.unit_number) ? EMPTY_CELL : String(f.unit_number),
    text(f.model),
    text(f.mode_name),
    isBlankNumber(f.footprint) ? EMPTY_CELL : String(f.footprint),
    patch,
    live ? (mode === "pantilt" ? "jede" : "svítí") : "",
  ];
}

// The selection after an arrow key; wraps at both ends.
function nextSelection(count, current, step) {
  if (count <= 0) return current;
  if (current < 0 || current >= count) return step > 0 ? 0 : count - 1;
  return (((current + step) % count) + count) % count;
}

// Why a fixture cannot be toggled, or "" when it can.
function toggleRefusal(fixture, mode, isLive) {
  if (!isPatched(fixture)) return NOTE_NO_PATCH;
  if (!fixtureUniverse(fixture)) return NOTE_BAD_UNIVERSE;
  if (mode === "pantilt" && !isLive && !hasPosition(fixture)) return NOTE_NO_POSITION;
  return "";
}

// The page universes of all patched fixtures, in list order, each once.
function activeUniverses(list) {
  const universes = [];
  for (const fixture of list) {
    const universe = isPatched(fixture) ? fixtureUniverse(fixture) : 0;
    if (universe && !universes.includes(universe)) universes.push(universe);
  }
  return universes;
}

function isLiveFixture(fixture) {
  return liveId !== null && isJsonObject(fixture) && fixture.id === liveId;
}

// ---- page side ----

function showNotice(text) {
  notice = text;
  renderStatus(controller.stats());
}

function renderFixtures() {
  const body = document.getElementById("fixtures");
  if (!body) return;
  const mode = currentTestMode();
  const rows = fixtures.map((fixture, index) => {
    const row = document.createElement("tr");
    if (index === selectedFixture) row.className = "picked";
    for (const text of fixtureCells(fixture, isLiveFixture(fixture), mode)) {
      const cell = document.createElement("td");
      cell.textContent = text;
      row.append(cell);
    }
    row.addEventListener("click", () => {
      if (typeof clearRouteSelection === "function") clearRouteSelection();
      selectedFixture = index;
      renderFixtures();
    });
    return row;
  });
  body.replaceChildren(...rows);
  const picked = rows[selectedFixture];
  if (picked && typeof picked.scrollIntoView === "function") picked.scrollIntoView({ block: "nearest" });
}

function clearFixtureSelection() {
  if (selectedFixture === -1) return;
  selectedFixture = -1;
  renderFixtures();
}

function moveFixture(step) {
  if (fixtures.length === 0) return;
  selectedFixture = nextSelection(fixtures.length, selectedFixture, step);
  renderFixtures();
}

function syncActive() {
  active.clear();
  for (const universe of activeUniverses(fixtures)) active.add(universe);
}

function toggleFixture(fixture) {
  const mode = currentTestMode();
  const wasLive = isLiveFixture(fixture);
  const refusal = toggleRefusal(fixture, mode, wasLive);
  if (refusal) {
    showNotice(refusal);
    return;
  }
  notice = "";
  if (mode === "pantilt") {
    if (wasLive) {
      stopPanCycle();
      liveId = null;
    } else {
      liveId = fixture.id;
      startPanCycle();
    }
  } else {
    stopPanCycle();
    liveId = wasLive ? null : fixture.id;
  }
  paintAll();
  syncActive();
  renderFixtures();
  if (fixtureChannels(fixture).length === 0) notice = NOTE_NO_CHANNELS;
  renderStatus(controller.stats());
  if (!controller.isRunning()) controller.start();
}

function startOutput() {
  hold = true;
  paintAll();
  syncActive();
  renderFixtures();
  if (!controller.isRunning()) controller.start();
  else renderStatus(controller.stats());
}

function stopOutput() {
  hold = false;
  controller.stop();
}

// Four dark frames through the burst, so they are the last to leave; then the
// output stops unless START holds it.
async function blackoutOutput() {
  stopPanCycle();
  for (const buffer of buffers) buffer.blackout();
  liveId = null;
  renderFixtures();
  try {
    await controller.burst(BLACKOUT_FRAMES);
  } finally {
    if (!hold) {
      controller.stop();
      active.clear();
      renderStatus(controller.stats());
    }
  }
}

function testModeChanged() {
  notice = "";
  stopPanCycle();
  liveId = null;
  paintAll();
  saveNet();
  renderFixtures();
  renderStatus(controller.stats());
}

function isTypingTarget(element) {
  const name = element && element.tagName;
  return name === "INPUT" || name === "SELECT" || name === "TEXTAREA";
}

function routeCellsSelected() {
  return !!routeSheet && Array.isArray(routeSheet.cells) && routeSheet.cells.length > 0;
}

function deskKeyDown(event) {
  if (isTypingTarget(document.activeElement)) return;
  const key = event.key;
  if (key === "ArrowDown" || key === "ArrowUp") {
    event.preventDefault();
    moveFixture(key === "ArrowDown" ? 1 : -1);
    return;
  }
  const sheetEditor = typeof openRouteEditor === "function" && routeCellsSelected();
  if (key === "Enter" && sheetEditor) {
    event.preventDefault();
    openRouteEditor(routeSheet.anchor, "");
    return;
  }
  const testPage = document.getElementById("page-test");
  if (
    key === "Enter" &&
    selectedFixture >= 0 &&
    selectedFixture < fixtures.length &&
    testPage &&
    !testPage.hidden
  ) {
    event.preventDefault();
    toggleFixture(fixtures[selectedFixture]);
    return;
  }
  if (sheetEditor && [...key].length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey) {
    event.preventDefault();
    openRouteEditor(routeSheet.anchor, key);
  }
}

function deskPointerDown(event) {
  const target = event.target instanceof Element ? event.target : null;
  const list = document.getElementById("fixtures");
  if (!target || !list || !list.contains(target)) clearFixtureSelection();
  const sheet = document.getElementById("route-table");
  if (typeof clearRouteSelection === "function" && routeCellsSelected() && (!target || !sheet || !sheet.contains(target))) {
    clearRouteSelection();
  }
}
