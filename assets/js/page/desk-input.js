// The document's keys and presses, shared by the fixture list and the routing
// sheet: arrows move the fixture selection, Enter tests the selected fixture
// or opens the sheet's editor, a typed character starts an edit, and a press
// outside one of the two clears its selection.

import { clearFixtureSelection, moveFixture, toggleFixture } from "./fixtures.js";
import { clearRouteSelection, openRouteEditor } from "./routes.js";
import { state } from "./state.js";

function isTypingTarget(element) {
  const name = element && element.tagName;
  return name === "INPUT" || name === "SELECT" || name === "TEXTAREA";
}

function routeCellsSelected() {
  return !!state.routeSheet && Array.isArray(state.routeSheet.cells) && state.routeSheet.cells.length > 0;
}

export function deskKeyDown(event) {
  if (isTypingTarget(document.activeElement)) return;
  const key = event.key;
  if (key === "ArrowDown" || key === "ArrowUp") {
    event.preventDefault();
    // The arrows take the user to the list: a later Enter acts there, not on
    // sheet cells selected before.
    if (routeCellsSelected()) clearRouteSelection();
    moveFixture(key === "ArrowDown" ? 1 : -1);
    return;
  }
  const sheetEditor = routeCellsSelected();
  if (key === "Enter" && sheetEditor) {
    event.preventDefault();
    openRouteEditor(state.routeSheet.anchor, "");
    return;
  }
  const testPage = document.getElementById("page-test");
  if (
    key === "Enter" &&
    state.selectedFixture >= 0 &&
    state.selectedFixture < state.fixtures.length &&
    testPage &&
    !testPage.hidden
  ) {
    event.preventDefault();
    toggleFixture(state.fixtures[state.selectedFixture]);
    return;
  }
  if (sheetEditor && [...key].length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey) {
    event.preventDefault();
    openRouteEditor(state.routeSheet.anchor, key);
  }
}

export function deskPointerDown(event) {
  const target = event.target instanceof Element ? event.target : null;
  const list = document.getElementById("fixtures");
  if (!target || !list || !list.contains(target)) clearFixtureSelection();
  const sheet = document.getElementById("route-table");
  if (routeCellsSelected() && (!target || !sheet || !sheet.contains(target))) {
    clearRouteSelection();
  }
}

// A page select (test mode, card chooser) gives the keys back once a choice
// is made or Escape is pressed; otherwise arrows and Enter would stay in it.
export function releaseSelect(event) {
  const select = event && event.currentTarget;
  if (select && typeof select.blur === "function") select.blur();
}

export function releaseSelectOnEscape(event) {
  if (event.key === "Escape") releaseSelect(event);
}
