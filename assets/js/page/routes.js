// The routing sheet: protocol and output number of every page universe,
// edited like a spreadsheet (click, Shift+click and drag within one column,
// a cell editor opened by a typed character, Enter or a double-click), kept
// in local storage and marked green where a node reports that output live.
// Reads and writes the page's routes and sheet selection.

import { PAGE_UNIVERSES } from "../shared/constants.js";
import { routeConflicts, routeOutputError } from "../shared/route-checks.js";
import { state } from "./state.js";
import { readStored, writeStored } from "./storage.js";

const ROUTES_KEY = "orvanteel.dmxRoutes";
const ROUTE_LIVE_BACKGROUND = "#1f7a4d";
const ROUTE_LIVE_TEXT = "#f4fff8";
const ROUTE_COLUMNS = ["protocol", "out"];
const PROTOCOL_LABELS = { artnet: "Art-Net", sacn: "sACN" };

// ---- pure rules ----

// A stored value as an output number: Number conversion, whole numbers only
// (numeric text counts, null and "" give 0); null when unusable.
export function routeNumber(value) {
  if (value === undefined) return null;
  const n = Number(value);
  return Number.isInteger(n) ? n : null;
}

// Route of page universe `universe` from its stored element (any value).
export function routeFromStored(element, universe) {
  const stored = element !== null && typeof element === "object" ? element : {};
  const protocol = stored.protocol === "sacn" ? "sacn" : "artnet";
  const out = routeNumber(stored.out);
  if (out !== null) return { protocol, out };
  return { protocol, out: protocol === "sacn" ? universe : universe - 1 };
}

// The 99 routes from the stored text (null when nothing is stored).
export function routesFromText(text) {
  let list = [];
  if (typeof text === "string") {
    try {
      const parsed = JSON.parse(text);
      if (Array.isArray(parsed)) list = parsed;
    } catch (error) {
      list = [];
    }
  }
  const result = [];
  for (let u = 1; u <= PAGE_UNIVERSES; u++) result.push(routeFromStored(list[u - 1], u));
  return result;
}

// The record: every route whole, members in the order protocol, out.
export function routesText(list) {
  return JSON.stringify(list.map((route) => ({ protocol: route.protocol, out: route.out })));
}

// Output numbers that a multi-cell commit gives, top row first; null when the
// value is no whole number.
export function numberedOuts(value, count) {
  const first = routeNumber(String(value));
  if (first === null) return null;
  return Array.from({ length: count }, (_, i) => first + i);
}

// Whether an Art-Net node of the last scan reports that output as live.
export function artnetLive(universe, discovered) {
  const nodes = Array.isArray(discovered) ? discovered : [];
  const wanted = Number(universe);
  return nodes.some(
    (node) =>
      node !== null &&
      typeof node === "object" &&
      node.protocol === "Art-Net" &&
      Array.isArray(node.live) &&
      node.live.some((entry) => typeof entry === "number" && entry === wanted),
  );
}

// ---- storage ----

export function loadRoutes() {
  return routesFromText(readStored(ROUTES_KEY));
}

export function saveRoutes() {
  writeStored(ROUTES_KEY, routesText(state.routes));
}

// ---- selection ----

function cellRow(cell) {
  return Number(cell.dataset.row);
}

function routesBody() {
  return document.getElementById("routes");
}

// The sheet's cell at a row and column, or null.
export function sheetCell(row, col) {
  const body = routesBody();
  const tr = body && body.rows[row];
  if (!tr) return null;
  return tr.cells[1 + ROUTE_COLUMNS.indexOf(col)] || null;
}

export function clearRouteSelection() {
  for (const cell of state.routeSheet.cells) cell.classList.remove("selected");
  state.routeSheet.cells = [];
  state.routeSheet.anchor = null;
}

export function selectRouteRange(from, to) {
  if (!from || !to || from.dataset.col !== to.dataset.col) return;
  const col = from.dataset.col;
  const low = Math.min(cellRow(from), cellRow(to));
  const high = Math.max(cellRow(from), cellRow(to));
  clearRouteSelection();
  for (let row = low; row <= high; row++) {
    const cell = sheetCell(row, col);
    if (!cell) continue;
    cell.classList.add("selected");
    state.routeSheet.cells.push(cell);
  }
  state.routeSheet.anchor = from;
}

// The sheet's cell that holds `element`, or null.
function sheetCellOf(element) {
  const body = routesBody();
  const cell = element instanceof Element ? element.closest("td[data-col]") : null;
  return cell && body && body.contains(cell) ? cell : null;
}

export function routeMouseDown(event) {
  if (event.button !== 0) return;
  let cell = event.currentTarget;
  if (state.routeEditor && state.routeEditor.cell === cell && state.routeEditor.field.contains(event.target)) return;
  // The document's pointerdown (desk-input.js) has cleared the fixture
  // selection already.
  event.preventDefault();
  if (state.routeEditor) {
    // The press keeps the focus where it is, so the open editor would never
    // be left: close it the way leaving it would, for the edited cell alone.
    const row = cellRow(cell);
    const col = cell.dataset.col;
    clearRouteSelection();
    state.routeEditor.close(true);
    cell = sheetCell(row, col);
    if (!cell) return;
  }
  if (event.shiftKey && state.routeSheet.anchor) {
    selectRouteRange(state.routeSheet.anchor, cell);
    return;
  }
  clearRouteSelection();
  state.routeSheet.anchor = cell;
  state.routeSheet.cells = [cell];
  cell.classList.add("selected");
  state.routeSheet.dragging = true;
}

export function routeMouseMove(event) {
  if (!state.routeSheet.dragging || !state.routeSheet.anchor) return;
  const cell = sheetCellOf(event.target);
  if (cell) selectRouteRange(state.routeSheet.anchor, cell);
}

export function routeMouseUp() {
  state.routeSheet.dragging = false;
}

// ---- drawing ----

function routeCell(index, col, text, value) {
  const cell = document.createElement("td");
  cell.dataset.row = String(index);
  cell.dataset.col = col;
  cell.dataset.value = value;
  cell.textContent = text;
  cell.addEventListener("mousedown", routeMouseDown);
  cell.addEventListener("dblclick", () => openRouteEditor(cell, ""));
  return cell;
}

function paintLive(cell, live) {
  cell.style.background = live ? ROUTE_LIVE_BACKGROUND : "";
  cell.style.color = live ? ROUTE_LIVE_TEXT : "";
}

// The warning cell: why the output cannot be sent, or who else acts on it
// while the desk sends that page universe.
function routeWarningCell(index, out) {
  const route = state.routes[index];
  const invalid = routeOutputError(route);
  const conflicts = !invalid && state.active.has(index + 1) ? routeConflicts(route, state.discovered, state.cid) : [];
  const cell = document.createElement("td");
  cell.className = "route-warning";
  cell.textContent = invalid || conflicts.join(", ");
  if (invalid) out.classList.add("route-invalid");
  else if (conflicts.length) out.classList.add("route-conflict");
  return cell;
}

function routeCells(index) {
  const route = state.routes[index];
  const protocol = route.protocol === "sacn" ? "sacn" : "artnet";
  const out = routeCell(index, "out", String(route.out), String(route.out));
  paintLive(out, protocol === "artnet" && artnetLive(route.out, state.discovered));
  const warning = routeWarningCell(index, out);
  return [routeCell(index, "protocol", PROTOCOL_LABELS[protocol], protocol), out, warning];
}

function routeRow(index) {
  const row = document.createElement("tr");
  const uni = document.createElement("td");
  uni.textContent = String(index + 1);
  row.append(uni, ...routeCells(index));
  return row;
}

// The row of an open editor is kept, not rebuilt: taking the focused field out
// of the page would end the edit. Its other cells are new; the editor's cell
// takes the new value, colour and text to restore.
function refreshEditorRow(row, index) {
  const fresh = routeCells(index);
  const col = state.routeEditor.cell.dataset.col;
  for (const cell of fresh) {
    if (!cell.dataset.col) {
      row.cells[1 + ROUTE_COLUMNS.length].replaceWith(cell);
      continue;
    }
    const old = row.cells[1 + ROUTE_COLUMNS.indexOf(cell.dataset.col)];
    if (cell.dataset.col !== col) {
      old.replaceWith(cell);
      continue;
    }
    old.dataset.value = cell.dataset.value;
    old.style.background = cell.style.background;
    old.style.color = cell.style.color;
    for (const name of [...old.classList]) if (name.startsWith("route-")) old.classList.remove(name);
    old.classList.add(...cell.classList);
    state.routeEditor.remembered = cell.textContent;
  }
}

export function renderRoutes() {
  const body = routesBody();
  if (!body) return;
  const selected = state.routeSheet.cells.map((cell) => [cellRow(cell), cell.dataset.col]);
  const anchor = state.routeSheet.anchor ? [cellRow(state.routeSheet.anchor), state.routeSheet.anchor.dataset.col] : null;
  const editorRow = state.routeEditor ? state.routeEditor.cell.parentElement : null;
  const kept = editorRow && editorRow.parentElement === body ? editorRow : null;
  const keptIndex = kept ? cellRow(state.routeEditor.cell) : -1;

  for (const row of [...body.rows]) if (row !== kept) row.remove();
  const before = [];
  const afterKept = [];
  for (let index = 0; index < PAGE_UNIVERSES; index++) {
    if (index === keptIndex) refreshEditorRow(kept, index);
    else (kept && index > keptIndex ? afterKept : before).push(routeRow(index));
  }
  if (kept) {
    kept.before(...before);
    kept.after(...afterKept);
  } else {
    body.append(...before);
  }

  state.routeSheet.cells = [];
  for (const [row, col] of selected) {
    const cell = sheetCell(row, col);
    if (!cell) continue;
    cell.classList.add("selected");
    state.routeSheet.cells.push(cell);
  }
  state.routeSheet.anchor = anchor ? sheetCell(anchor[0], anchor[1]) : null;
}

// ---- editor ----

function protocolEditor(cell) {
  const select = document.createElement("select");
  for (const key of ["artnet", "sacn"]) {
    const option = document.createElement("option");
    option.value = key;
    option.textContent = PROTOCOL_LABELS[key];
    select.append(option);
  }
  select.value = cell.dataset.value === "sacn" ? "sacn" : "artnet";
  return select;
}

export function openRouteEditor(cell, typed) {
  if (!cell || cell.querySelector("input, select")) return;
  const isProtocol = cell.dataset.col === "protocol";
  const editor = { cell, field: null, remembered: cell.textContent, closed: false };
  const typedText = typeof typed === "string" ? typed : "";
  cell.textContent = "";
  let field;
  if (isProtocol) {
    field = protocolEditor(cell);
  } else {
    field = document.createElement("input");
    field.type = "text";
    field.value = typedText || editor.remembered;
  }
  editor.field = field;

  editor.close = (save) => {
    if (editor.closed) return;
    editor.closed = true;
    if (state.routeEditor === editor) state.routeEditor = null;
    const value = field.value;
    const home = editor.cell;
    field.remove();
    home.textContent = editor.remembered;
    if (save) commitRouteValue(home, value);
  };
  state.routeEditor = editor;

  field.addEventListener("keydown", (event) => {
    event.stopPropagation();
    if (event.key === "Enter" || event.key === "Escape") {
      event.preventDefault();
      editor.close(event.key === "Enter");
    }
  });
  field.addEventListener("blur", () => {
    if (field.parentNode !== editor.cell) return;
    if (isProtocol) setTimeout(() => editor.close(true), 0);
    else editor.close(true);
  });
  if (isProtocol) field.addEventListener("change", () => editor.close(true));

  cell.append(field);
  field.focus();
  if (!isProtocol) {
    if (typedText) field.setSelectionRange(field.value.length, field.value.length);
    else field.select();
  }
}

export function commitRouteValue(cell, value) {
  const col = cell.dataset.col;
  let targets = state.routeSheet.cells.filter((selected) => selected.dataset.col === col);
  if (targets.length === 0) targets = [cell];
  const rows = targets.map(cellRow).sort((a, b) => a - b);
  const numbers = col === "out" && rows.length > 1 ? numberedOuts(value, rows.length) : null;

  if (numbers) {
    rows.forEach((row, i) => (state.routes[row].out = numbers[i]));
  } else if (col === "protocol") {
    const protocol = value === "sacn" ? "sacn" : "artnet";
    for (const row of rows) state.routes[row].protocol = protocol;
  } else {
    const out = routeNumber(String(value));
    if (out === null) return;
    state.routes[cellRow(cell)].out = out;
  }
  saveRoutes();
  renderRoutes();
}
