// The service's "watched" push as the page keeps it: per watched universe
// heard now its levels, the winning source per address and, where an sACN
// source sends per-address priority, the winners' priorities; and the
// sources behind them by id. A universe the push names alone keeps what it
// had; one the push leaves out is heard no more. Pure: no DOM.

import { ADDRESSES, decodeLevels } from "./monitor-cells.js";
import { universeId } from "./monitor-universes.js";
import { isUniverse, universeKey } from "./monitor-watch.js";

const HIGHEST_ID = 0xffffffff;

// Winner ids from runs of [id, count] covering the 512 addresses in order,
// or null when the runs are not that.
function winnersOf(runs) {
  if (!Array.isArray(runs)) return null;
  const winners = new Uint32Array(ADDRESSES);
  let at = 0;
  for (const run of runs) {
    if (!Array.isArray(run) || run.length !== 2) return null;
    const [id, count] = run;
    if (!Number.isInteger(id) || id < 0 || id > HIGHEST_ID) return null;
    if (!Number.isInteger(count) || count < 1 || count > ADDRESSES - at) return null;
    winners.fill(id, at, at + count);
    at += count;
  }
  return at === ADDRESSES ? winners : null;
}

// 512 bytes from base64, or null.
function bytesOf(text) {
  if (typeof text !== "string") return null;
  const bytes = new Uint8Array(ADDRESSES);
  return decodeLevels(text, bytes) ? bytes : null;
}

// A universe entry carrying its data: {levels, winners, priorities}, or
// null when any of it cannot be read.
function dataOf(entry) {
  const levels = bytesOf(entry.levels);
  const winners = winnersOf(entry.winners);
  if (!levels || !winners) return null;
  if (entry.priorities === undefined) return { levels, winners, priorities: undefined };
  const priorities = bytesOf(entry.priorities);
  return priorities ? { levels, winners, priorities } : null;
}

const isSource = (row) => !!row && typeof row === "object" && Number.isInteger(row.id) && row.id > 0;

// `universes`: Map "sacn:7" / "artnet:3" -> {key, levels: Uint8Array(512),
// winners: Uint32Array(512) (0: no source), priorities: Uint8Array(512) or
// undefined, version}; a universe's version moves whenever its data is
// replaced and never repeats. `sources`: Map id -> the message's row.
// `version` moves with every message taken. apply() takes one message and
// says whether it was one; clear() forgets everything (the socket closed).
export function createWatchedStore() {
  let universes = new Map();
  let sources = new Map();
  let version = 0;

  return {
    get universes() {
      return universes;
    },
    get sources() {
      return sources;
    },
    get version() {
      return version;
    },

    // A listed entry without a readable universe is left out; one whose data
    // cannot be read keeps what the page had of it, as one named alone does.
    apply(message) {
      if (!message || typeof message !== "object" || message.type !== "watched") return false;
      if (!Array.isArray(message.universes)) return false;
      version += 1;
      const next = new Map();
      for (const entry of message.universes) {
        if (!entry || typeof entry !== "object") continue;
        const key = universeKey(entry.protocol, entry.number);
        if (entry.protocol !== key.protocol || !isUniverse(key)) continue;
        const id = universeId(key);
        const data = entry.levels === undefined ? null : dataOf(entry);
        if (data) next.set(id, { key, ...data, version });
        else if (universes.has(id)) next.set(id, universes.get(id));
      }
      universes = next;
      sources = new Map();
      for (const row of Array.isArray(message.sources) ? message.sources : []) {
        if (isSource(row)) sources.set(row.id, row);
      }
      return true;
    },

    clear() {
      universes = new Map();
      sources = new Map();
      version += 1;
    },
  };
}
