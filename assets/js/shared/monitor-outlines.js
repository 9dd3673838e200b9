// The project's fixtures over the monitor's grid: which cells each fixture of
// the chosen page universe covers, which of their sides bound it, and where
// its name goes. Pure rules over the fixtures and a page universe.

import { ADDRESSES, GRID_COLUMNS } from "./monitor-cells.js";
import { fixturePlace } from "./rdm-rules.js";

// "#3 Wash": the head number the fixture list shows, then the model.
export function fixtureName(fixture) {
  const unit = fixture && fixture.unit_number ? `#${fixture.unit_number}` : "";
  const model = fixture && fixture.model ? String(fixture.model) : "";
  return [unit, model].filter(Boolean).join(" ");
}

// One entry per address (index 0 is address 1): null where no fixture sits,
// else {name, sides: {top, right, bottom, left}, first, nameCells, overlap}.
// `first` marks the fixture's first address, where the name is written;
// `nameCells` counts its cells left in that row, the room the name has. Where
// fixtures overlap, a cell belongs to the one listed first and says `overlap`.
// A fixture without a footprint takes its start address.
export function fixtureOutlines(fixtures, pageUniverse) {
  const cells = new Array(ADDRESSES).fill(null);
  if (!pageUniverse) return cells;
  const spans = [];
  for (const fixture of Array.isArray(fixtures) ? fixtures : []) {
    const place = fixturePlace(fixture);
    if (!place || place.universe !== pageUniverse || place.address > ADDRESSES) continue;
    const from = place.address - 1;
    const to = Math.min(ADDRESSES, from + Math.max(1, place.footprint)) - 1;
    spans.push({ from, to, name: fixtureName(fixture) });
  }
  for (const { from, to, name } of spans) {
    const inside = (index) => index >= from && index <= to;
    for (let index = from; index <= to; index++) {
      if (cells[index]) {
        cells[index].overlap = true;
        continue;
      }
      const column = index % GRID_COLUMNS;
      cells[index] = {
        name,
        sides: {
          top: !inside(index - GRID_COLUMNS),
          right: column === GRID_COLUMNS - 1 || !inside(index + 1),
          bottom: !inside(index + GRID_COLUMNS),
          left: column === 0 || !inside(index - 1),
        },
        first: index === from,
        nameCells: index === from ? Math.min(to, index - column + GRID_COLUMNS - 1) - index + 1 : 0,
        overlap: false,
      };
    }
  }
  return cells;
}
