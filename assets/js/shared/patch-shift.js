// Whether a console drives a fixture a few addresses off its patch: the
// blocks of addresses that change together, frame by frame, held against
// each fixture's footprint and that footprint moved by 1 to 3 addresses.
// Pure rules over a universe's recent changes and the patch index.

import { ADDRESSES } from "./monitor-cells.js";

export const SHIFT_MAX = 3;
// Frames of changes kept per universe: enough to see a block come back.
export const CHANGE_FRAMES = 8;
// One block may be a coincidence; a shift needs this many in its favour.
const BLOCKS_NEEDED = 2;
// ...and at most one block against it for this many in favour.
const FAVOUR_PER_AGAINST = 4;

// The blocks of addresses whose level changed from `before` (512 levels) to
// `after` ({levels, winners}), as [from, to] pairs of addresses 1..512 in
// ascending order. Addresses the desk's own output wins are left out: its
// levels follow the patch, so they tell nothing about where a fixture listens.
// `before` must be a copy kept apart: a buffer the next message is decoded
// into would compare with itself.
export function changedBlocks(before, after, sources) {
  const blocks = [];
  let from = 0;
  for (let i = 0; i < ADDRESSES; i++) {
    let changed = before[i] !== after.levels[i];
    if (changed && after.winners[i]) {
      const source = sources.get(after.winners[i]);
      changed = !(source && source.own);
    }
    if (changed && !from) from = i + 1;
    if (!changed && from) {
      blocks.push([from, i]);
      from = 0;
    }
  }
  if (from) blocks.push([from, ADDRESSES]);
  return blocks;
}

// The history with one frame's blocks added and frames past CHANGE_FRAMES
// dropped, oldest first. A frame without changes adds nothing, so a quiet
// universe keeps what it showed last. The history given stays as it was.
export function rememberChanges(history, blocks) {
  const kept = Array.isArray(history) ? history : [];
  if (blocks.length === 0) return kept;
  return [...kept.slice(1 - CHANGE_FRAMES), blocks];
}

// The shifts s for which the span's footprint moved by s holds the block
// from..to run from lowShift to highShift (none when low > high), within
// ±SHIFT_MAX. Two numbers, not an object: they are asked for per block and
// per neighbour on every update.
const lowShift = (span, to) => Math.max(-SHIFT_MAX, to - span.to);
const highShift = (span, from) => Math.min(SHIFT_MAX, from - span.from);

// The one span whose moved footprint can hold the block, null when none or
// more than one can (a block two fixtures explain says nothing of either).
function onlyMovedHolder(universe, from, to) {
  let found = null;
  for (let address = from - SHIFT_MAX; address <= from + SHIFT_MAX; address++) {
    for (const span of (address >= 1 && address <= ADDRESSES && universe.covering[address]) || []) {
      if (span === found || lowShift(span, to) > highShift(span, from)) continue;
      if (found) return null;
      found = span;
    }
  }
  return found;
}

const SHIFTS = 2 * SHIFT_MAX + 1;
// The order shifts are weighed in: of equals the smaller move is named.
const SMALLER_FIRST = [1, -1, 2, -2, 3, -3];

// A block within the footprint speaks against each shift whose footprint
// does not hold it; a block off the footprint speaks for each shift whose
// footprint holds it and against the others. A span's tally is its slot's
// SHIFTS places in `favour` and `against`, indexed by shift + SHIFT_MAX.
function count(tally, span, from, to) {
  const low = lowShift(span, to);
  const high = highShift(span, from);
  const inPlace = low <= 0 && high >= 0;
  const at = span.slot * SHIFTS + SHIFT_MAX;
  for (let shift = -SHIFT_MAX; shift <= SHIFT_MAX; shift++) {
    if (shift === 0) continue;
    const holds = shift >= low && shift <= high;
    if (!holds) tally.against[at + shift] += 1;
    else if (!inPlace) tally.favour[at + shift] += 1;
  }
}

// The shift a span's tally names, or 0: the most favoured that enough blocks
// favour and few speak against.
function namedShift(tally, span) {
  const at = span.slot * SHIFTS + SHIFT_MAX;
  let best = 0;
  let bestScore = 0;
  for (const shift of SMALLER_FIRST) {
    const favour = tally.favour[at + shift];
    const against = tally.against[at + shift];
    if (favour < BLOCKS_NEEDED || favour < FAVOUR_PER_AGAINST * against) continue;
    if (favour - against > bestScore) {
      best = shift;
      bestScore = favour - against;
    }
  }
  return best;
}

const remembered = new WeakMap();

// The fixtures of one universe (an entry of patchIndex's `universes`) whose
// data sits off their footprint, as a Map from span to shift (±1..3), read
// from the universe's history of changed blocks. Each block of two or more
// addresses (one changing address says nothing) counts for the fixtures
// whose footprint holds it, or else for the one fixture whose moved
// footprint does. The answer is kept per history, which rememberChanges
// replaces whenever it adds a frame.
export function patchShifts(universe, history) {
  const known = remembered.get(history);
  if (known && known.universe === universe) return known.shifts;
  const size = universe.spans.length * SHIFTS;
  const tally = { favour: new Uint16Array(size), against: new Uint16Array(size) };
  for (const frame of history) {
    for (const [from, to] of frame) {
      if (to <= from) continue;
      let held = false;
      for (const span of universe.covering[from] || []) {
        if (span.to < to) continue;
        count(tally, span, from, to);
        held = true;
      }
      if (held) continue;
      const moved = onlyMovedHolder(universe, from, to);
      if (moved) count(tally, moved, from, to);
    }
  }
  const shifts = new Map();
  for (const span of universe.spans) {
    const shift = namedShift(tally, span);
    if (shift) shifts.set(span, shift);
  }
  if (Array.isArray(history)) remembered.set(history, { universe, shifts });
  return shifts;
}
