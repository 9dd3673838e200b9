// The monitor's grid of 512 addresses: made once, then each update touches
// only the cells whose level or winning source changed (text, colour, label),
// so that 30 updates a second cost the page little. Arrows move within it,
// Enter, Space or a click tell what a cell holds.

import {
  ADDRESSES,
  GRID_COLUMNS,
  cellText,
  levelFormat,
  nextCell,
  sourceColour,
  spokenLevel,
} from "../shared/monitor-cells.js";
import { sourceText } from "../shared/monitor-sources.js";
import { MONITOR_NO_SOURCE, monitorCellDetail, monitorCellLabel, monitorUnknownSource } from "../shared/texts.js";

const SIDES = ["top", "right", "bottom", "left"];
const NO_SOURCE = { text: MONITOR_NO_SOURCE, colour: null };
const MOVE_KEYS = new Set(["ArrowRight", "ArrowLeft", "ArrowDown", "ArrowUp", "Home", "End"]);

// `onDetail(text, winner)` hears what the cell last acted on holds, whenever
// that changes.
export function createMonitorGrid(container, { onDetail = () => {} } = {}) {
  const cells = [];
  const texts = [];
  const levels = new Uint8Array(ADDRESSES);
  const winners = new Int32Array(ADDRESSES);
  let format = "dmx";
  let outlines = new Array(ADDRESSES).fill(null);
  let names = []; // the name labels of the outlined fixtures
  let sources = new Map(); // id -> {text, colour}
  let sourcesText = "";
  let focused = 0;
  let acted = -1;

  // A winner not yet in a sources message has its colour already.
  const sourceOf = (id) =>
    id ? sources.get(id) || { text: monitorUnknownSource(id), colour: sourceColour(id, false) } : NO_SOURCE;

  function label(index) {
    const outline = outlines[index];
    return monitorCellLabel(
      index + 1,
      spokenLevel(levels[index], format),
      sourceOf(winners[index]).text,
      outline && outline.name,
    );
  }

  function drawLevel(index) {
    texts[index].nodeValue = cellText(levels[index], format);
    cells[index].setAttribute("aria-label", label(index));
  }

  function drawColour(index) {
    const colour = sourceOf(winners[index]).colour;
    const style = cells[index].style;
    style.backgroundColor = colour ? colour.background : "";
    style.color = colour ? colour.text : "";
  }

  function tellDetail() {
    if (acted < 0) return;
    const outline = outlines[acted];
    const text = monitorCellDetail(
      acted + 1,
      spokenLevel(levels[acted], format),
      sourceOf(winners[acted]).text,
      outline && outline.name,
    );
    onDetail(text, winners[acted]);
  }

  function drawAll() {
    for (let i = 0; i < ADDRESSES; i++) {
      drawLevel(i);
      drawColour(i);
    }
    tellDetail();
  }

  function focusCell(index) {
    cells[focused].tabIndex = -1;
    focused = index;
    cells[focused].tabIndex = 0;
    cells[focused].focus();
  }

  function act(index) {
    if (acted >= 0) cells[acted].removeAttribute("aria-selected");
    acted = index;
    cells[acted].setAttribute("aria-selected", "true");
    tellDetail();
  }

  for (let row = 0; row < ADDRESSES / GRID_COLUMNS; row++) {
    const line = document.createElement("div");
    line.setAttribute("role", "row");
    for (let column = 0; column < GRID_COLUMNS; column++) {
      const index = row * GRID_COLUMNS + column;
      const cell = document.createElement("div");
      cell.className = "monitor-cell";
      cell.setAttribute("role", "gridcell");
      cell.dataset.address = String(index + 1);
      cell.tabIndex = index === 0 ? 0 : -1;
      const text = document.createTextNode("");
      cell.append(text);
      cells.push(cell);
      texts.push(text);
      line.append(cell);
    }
    container.append(line);
  }
  drawAll();

  container.addEventListener("keydown", (event) => {
    const index = cells.indexOf(event.target);
    if (index < 0) return;
    if (MOVE_KEYS.has(event.key)) {
      focusCell(nextCell(index, event.key));
    } else if (event.key === "Enter" || event.key === " ") {
      act(index);
    } else {
      return;
    }
    // The document's keys (fixture list, routing sheet) stay out of it.
    event.preventDefault();
    event.stopPropagation();
  });
  container.addEventListener("click", (event) => {
    const cell = event.target instanceof Element ? event.target.closest(".monitor-cell") : null;
    const index = cells.indexOf(cell);
    if (index < 0) return;
    focusCell(index);
    act(index);
  });

  return {
    // The chosen universe's levels (512 bytes) and winners (512 source ids).
    paint(nextLevels, nextWinners) {
      let actedChanged = false;
      for (let i = 0; i < ADDRESSES; i++) {
        const level = nextLevels[i];
        const winner = nextWinners[i] | 0;
        const newWinner = winner !== winners[i];
        if (level === levels[i] && !newWinner) continue;
        levels[i] = level;
        winners[i] = winner;
        drawLevel(i);
        if (newWinner) drawColour(i);
        if (i === acted) actedChanged = true;
      }
      if (actedChanged) tellDetail();
    },
    clear() {
      levels.fill(0);
      winners.fill(0);
      drawAll();
    },
    setFormat(name) {
      const next = levelFormat(name);
      if (next === format) return;
      format = next;
      drawAll();
    },
    // The service's source records: the cells' colours and labels follow
    // their names and ownership.
    setSources(list) {
      const next = new Map();
      for (const source of Array.isArray(list) ? list : []) {
        if (!source || !source.id) continue;
        next.set(source.id, { text: sourceText(source), colour: sourceColour(source.id, !!source.own) });
      }
      const nextText = JSON.stringify([...next]);
      if (nextText === sourcesText) return;
      sources = next;
      sourcesText = nextText;
      drawAll();
    },
    // The fixture outlines of fixtureOutlines().
    setOutlines(next) {
      outlines = next;
      for (const name of names) name.remove();
      names = [];
      for (let i = 0; i < ADDRESSES; i++) {
        const outline = outlines[i];
        const classes = cells[i].classList;
        for (const side of SIDES) classes.toggle(`edge-${side}`, !!outline && outline.sides[side]);
        classes.toggle("overlap", !!outline && outline.overlap);
        if (outline && outline.first) {
          const name = document.createElement("span");
          name.className = "fixture-name";
          name.textContent = outline.name;
          name.style.setProperty("--name-cells", String(outline.nameCells));
          cells[i].append(name);
          names.push(name);
        }
      }
      drawAll();
    },
    focus: () => focusCell(focused),
  };
}
