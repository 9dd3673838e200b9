// The project's patch by address: where each fixture's data sits and, per
// page universe, which fixtures cover each address. Built once per fixture
// list, so that rules run on every monitor update walk footprints instead of
// asking every fixture about every address.

import { ADDRESSES } from "./monitor-cells.js";
import { fixturePlace } from "./rdm-rules.js";

// Where a fixture's data sits: {universe, from, to}, addresses 1..512 with
// both ends included; null when it is not patched to a page universe. A
// fixture without a footprint takes its start address, as on the monitor's
// grid; a footprint running past 512 ends there.
export function fixtureSpan(fixture) {
  const place = fixturePlace(fixture);
  if (!place || place.address > ADDRESSES) return null;
  const to = Math.min(ADDRESSES, place.address + Math.max(1, place.footprint) - 1);
  return { universe: place.universe, from: place.address, to };
}

const built = new WeakMap();

// {spans, universes}. `spans` holds {fixture, position, slot, universe,
// from, to} for each patched fixture in list order (`position`: its index in
// the list; `slot`: in its universe's spans). `universes` maps a page
// universe to {spans, covering, occupied}: covering[address] lists the spans
// over that address (undefined where no fixture sits), occupied[address] is 1
// where one does; index 0 unused. The page replaces its fixture list when the
// project changes, so an index is kept per list and built once.
export function patchIndex(fixtures) {
  const list = Array.isArray(fixtures) ? fixtures : [];
  const known = built.get(list);
  if (known) return known;
  const index = { spans: [], universes: new Map() };
  list.forEach((fixture, position) => {
    const span = fixtureSpan(fixture);
    if (!span) return;
    if (!index.universes.has(span.universe)) {
      const covering = new Array(ADDRESSES + 1);
      index.universes.set(span.universe, { spans: [], covering, occupied: new Uint8Array(ADDRESSES + 1) });
    }
    const universe = index.universes.get(span.universe);
    const entry = { fixture, position, slot: universe.spans.length, ...span };
    index.spans.push(entry);
    universe.spans.push(entry);
    for (let address = span.from; address <= span.to; address++) {
      (universe.covering[address] ||= []).push(entry);
      universe.occupied[address] = 1;
    }
  });
  built.set(list, index);
  return index;
}
