// Who drives the project's fixtures over every watched universe: keeps what
// the monitor's "watched" messages say, works the flags out again when the
// data or what it is read against changed, and tells the fixture list, the
// status panel and the Monitor page. The rules are in shared/fixture-drivers.js,
// shared/output-wins.js and shared/node-outputs.js.

import { state } from "./state.js";
import { byPageUniverse, patchFlags } from "../shared/fixture-drivers.js";
import { createWatchedStore } from "../shared/monitor-watched.js";
import { nodeOutputs } from "../shared/node-outputs.js";
import { outputVerdict } from "../shared/output-wins.js";
import { ADDRESSES } from "../shared/monitor-cells.js";
import { universeId } from "../shared/monitor-universes.js";
import { universeKey } from "../shared/monitor-watch.js";
import { changedBlocks, rememberChanges } from "../shared/patch-shift.js";
import { routeOutputError } from "../shared/route-checks.js";

// A test's own packets come round within this; before it, silence is no news.
const SETTLE_MS = 1500;
// A watched universe nobody is heard on counts as silent only after this: an
// sACN source that keeps its levels sends them again at least every second,
// and the service needs a moment to join a new group.
const SILENT_AFTER_MS = 3000;
// What a silent universe reads as: no level, no source.
const SILENCE = Object.freeze({ levels: new Uint8Array(ADDRESSES), winners: new Uint32Array(ADDRESSES) });

const store = createWatchedStore();
const kept = new Map(); // universe id -> {version, levels}: the levels the last history step saw
const histories = new Map(); // universe id -> rememberChanges() history
const listeners = new Set();
let drawn = [];
let testSince = { id: null, at: 0 };
const watchedSince = new Map(); // universe id -> when the page first asked to hear it
let heardSinceOpen = false; // the service has answered on this socket

// What the views read: {pages (page universe -> data), sources (id -> row),
// changes (page universe -> history), flags (patchFlags), verdict
// (outputVerdict or null), nodes (nodeOutputs)}.
export const drivers = {
  pages: new Map(),
  sources: new Map(),
  changes: new Map(),
  flags: { fixtures: [], universes: new Map() },
  fixtures: null, // the list the flags were worked out for
  verdict: null,
  nodes: [],
  version: 0,
};

// `listener()` runs after every recomputation.
export function onDrivers(listener) {
  listeners.add(listener);
}

// Each universe's history of changed blocks follows its data, message by message.
function trackChanges() {
  for (const [id, data] of store.universes) {
    const last = kept.get(id);
    if (last && last.version === data.version) continue;
    if (last) histories.set(id, rememberChanges(histories.get(id), changedBlocks(last.levels, data, store.sources)));
    kept.set(id, { version: data.version, levels: Uint8Array.from(data.levels) });
  }
  for (const id of [...kept.keys()]) {
    if (!store.universes.has(id)) {
      kept.delete(id);
      histories.delete(id);
    }
  }
}

// The Port-Addresses the running output sends ArtDmx to.
function deskArtNet(running) {
  const ports = new Set();
  if (!running) return ports;
  for (const universe of state.active) {
    const route = state.routes[universe - 1];
    if (route && route.protocol !== "sacn" && !routeOutputError(route)) ports.add(route.out);
  }
  return ports;
}

function foreignArtNetByPort() {
  const found = new Map();
  for (const source of store.sources.values()) {
    if (source.protocol !== "artnet" || source.own) continue;
    if (!found.has(source.portAddress)) found.set(source.portAddress, []);
    found.get(source.portAddress).push(source);
  }
  return found;
}

// The watched universes the service hears nobody on, long enough to say so,
// by universe id. Left out: a group the system refused to join, and an
// Art-Net output the desk itself sends to, which it cannot hear.
function silentUniverses(now, deskSends) {
  const m = state.monitor;
  const silent = new Map();
  const asked = new Set();
  for (const protocol of ["sacn", "artnet"]) {
    for (const number of m.watched[protocol] || []) {
      const id = universeId(universeKey(protocol, number));
      asked.add(id);
      if (!watchedSince.has(id)) watchedSince.set(id, now);
      if (!heardSinceOpen || store.universes.has(id) || now - watchedSince.get(id) < SILENT_AFTER_MS) continue;
      if (protocol === "sacn" ? m.refused.includes(number) : deskSends.has(number)) continue;
      silent.set(id, SILENCE);
    }
  }
  for (const id of [...watchedSince.keys()]) if (!asked.has(id)) watchedSince.delete(id);
  return silent;
}

const routesKey = () => state.routes.map((route) => (route ? `${route.protocol}:${route.out}` : "")).join();

function liveFixture() {
  if (state.liveId === null || state.liveId === undefined) return null;
  return state.fixtures.find((fixture) => fixture && fixture.id === state.liveId) || null;
}

// Works everything out again when anything it reads changed; `now` on the page's clock.
export function refreshDrivers(now = performance.now()) {
  const stats = state.engineHost ? state.engineHost.stats() : {};
  const running = !!stats.running;
  if (testSince.id !== state.liveId || !running) testSince = { id: running ? state.liveId : null, at: now };
  const settled = now - testSince.at >= SETTLE_MS;
  const rdm = state.rdmView && Array.isArray(state.rdmView.devices) ? state.rdmView.devices : undefined;
  const listening = !!state.monitor.open;
  const deskSends = deskArtNet(running);
  const silent = silentUniverses(now, deskSends);
  // Routes and the active set are edited in place: they are compared by content.
  const inputs = [
    store.version,
    state.fixtures,
    routesKey(),
    [...state.active].join(),
    [...silent.keys()].join(),
    state.liveId,
    rdm,
    state.discovered,
    running,
    settled,
    listening,
  ];
  if (inputs.every((input, i) => input === drawn[i])) return;
  drawn = inputs;
  const pages = byPageUniverse(silent.size ? new Map([...store.universes, ...silent]) : store.universes, state.routes);
  const changes = byPageUniverse(histories, state.routes);
  const context = { universes: pages, sources: store.sources, testing: state.liveId, changes, devices: rdm };
  drivers.pages = pages;
  drivers.sources = store.sources;
  drivers.changes = changes;
  drivers.fixtures = state.fixtures;
  drivers.flags = patchFlags(state.fixtures, { ...context, routes: state.routes, fixtures: state.fixtures });
  // Without the monitor's socket nothing is heard, which says nothing of the output.
  const heard = { universes: pages, sources: store.sources, artNetSenders: foreignArtNetByPort() };
  drivers.verdict = listening
    ? outputVerdict({ fixture: liveFixture(), routes: state.routes, running, settled, ...heard })
    : null;
  drivers.nodes = nodeOutputs(state.discovered, store.sources.values(), deskSends);
  drivers.version += 1;
  for (const listener of listeners) listener();
}

// A "watched" message of the monitor socket.
export function takeWatched(message) {
  if (!store.apply(message)) return;
  heardSinceOpen = true;
  trackChanges();
  refreshDrivers();
}

// The socket closed: nothing is heard until it says again.
export function forgetWatched() {
  store.clear();
  heardSinceOpen = false;
  watchedSince.clear();
  trackChanges();
  refreshDrivers();
}
