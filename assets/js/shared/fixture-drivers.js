// Who drives each fixture of the patch, read from the monitor's levels and
// winners: per channel the winning source and its level, and the flags the
// fixture list shows beside a fixture (a foreign source over the fixture
// under test, two sources, no data, a shifted patch, an RDM device at another
// address) or a universe (data where no fixture sits). Pure rules over data.
//
// `context` of the flags: {universes, sources, testing, changes, devices,
// routes, fixtures}. `universes` maps a watched page universe to its
// {levels: Uint8Array(512), winners: Array(512)} and, when known, the winning
// per-address `priorities`; `sources` maps a source id to its row of the
// monitor's source table; `testing` is the id of the fixture under test, or
// null; `changes` maps a page universe to its history of changed blocks
// (patch-shift.js); `devices` are the last RDM search's records, placed
// through `routes`. Each member may be missing: its flags are then not given.

import { ADDRESSES } from "./monitor-cells.js";
import { sourceText } from "./monitor-sources.js";
import { protocolName, universeId } from "./monitor-universes.js";
import { universeKey } from "./monitor-watch.js";
import { fixtureSpan, patchIndex } from "./patch-index.js";
import { patchShifts } from "./patch-shift.js";
import { pageUniverseOf } from "./rdm-rules.js";
import { routeOutputError } from "./route-checks.js";
import {
  FLAG_DATA_OUTSIDE_PATCH,
  FLAG_NO_DATA,
  FLAG_OVERRIDDEN,
  FLAG_RDM_ADDRESS,
  FLAG_SHIFTED_PATCH,
  FLAG_TWO_SOURCES,
  SOURCE_ADDRESS_PRIORITY,
  dataOutsidePatchText,
  monitorUnknownSource,
  noDataText,
  overriddenText,
  overridingSource,
  rdmAddressText,
  shiftedPatchText,
  sourcePriority,
  twoSourcesText,
} from "./texts.js";

const NO_SOURCES = new Map();
const NOTHING_OCCUPIED = new Uint8Array(ADDRESSES + 1);

// A Map keyed by the monitor's universe ids ("sacn:7") keyed again by the
// page universes whose routes send there.
export function byPageUniverse(heard, routes) {
  const found = new Map();
  const list = Array.isArray(routes) ? routes : [];
  for (let i = 0; i < list.length; i++) {
    const route = list[i];
    if (!route || routeOutputError(route)) continue;
    const value = heard.get(universeId(universeKey(route.protocol, route.out)));
    if (value !== undefined) found.set(i + 1, value);
  }
  return found;
}

// "1–12, 40–44, 60" from [{from, to}, ...].
export function rangesText(ranges) {
  return ranges.map(({ from, to }) => (from === to ? `${from}` : `${from}–${to}`)).join(", ");
}

const whoIs = (source, id) => sourceText(source) || monitorUnknownSource(id);

// The priority that wins at `address` for the source: the universe's
// per-address priority when the source sends them and they are known, else
// the source's own; null for Art-Net, which has none.
function priorityAt(source, data, address) {
  if (!source || source.protocol !== "sacn") return null;
  if (source.perAddress) return data.priorities ? data.priorities[address - 1] : null;
  return Number.isFinite(source.priority) ? source.priority : null;
}

// Per address of the fixture's footprint: {channel, address, level, source
// (its id, 0 for none), who, protocol, name, ip, own, priority, perAddress}.
// `who` is how the page names the source; empty when none wins. No data for
// the fixture's universe gives an empty list.
export function fixtureDrivers(fixture, universeData, sources = NO_SOURCES) {
  const span = fixtureSpan(fixture);
  if (!span || !universeData) return [];
  const drivers = [];
  for (let address = span.from; address <= span.to; address++) {
    const id = Number(universeData.winners[address - 1]) || 0;
    const source = id ? sources.get(id) : undefined;
    drivers.push({
      channel: address - span.from + 1,
      address,
      level: universeData.levels[address - 1],
      source: id,
      who: id ? whoIs(source, id) : "",
      protocol: source ? source.protocol : null,
      name: source && source.name ? String(source.name) : "",
      ip: source && source.ip ? String(source.ip) : "",
      own: !!(source && source.own),
      priority: priorityAt(source, universeData, address),
      perAddress: !!(source && source.perAddress),
    });
  }
  return drivers;
}

// The sources winning the span's addresses, most addresses first, of equals
// the lower id: [[id, won], ...]. Mostly one source wins a whole fixture,
// which one pass without a Map finds.
function winsOver(span, winners) {
  const first = winners[span.from - 1] | 0;
  let address = span.from + 1;
  while (address <= span.to && (winners[address - 1] | 0) === first) address++;
  if (address > span.to) return first ? [[first, span.to - span.from + 1]] : [];
  const wins = new Map();
  for (address = span.from; address <= span.to; address++) {
    const id = winners[address - 1] | 0;
    if (id) wins.set(id, (wins.get(id) || 0) + 1);
  }
  return [...wins].sort((a, b) => b[1] - a[1] || a[0] - b[0]);
}

// "priorita 150", the highest of its per-address priorities over the span
// when it sends them; "Art-Net" for a source without priority; "" for a
// source the table does not list yet.
export function priorityText(source, id, span, data) {
  if (!source) return "";
  if (source.protocol !== "sacn") return protocolName(source.protocol);
  if (!source.perAddress) return sourcePriority(source.priority);
  if (!data.priorities) return SOURCE_ADDRESS_PRIORITY;
  let highest = 0;
  for (let address = span.from; address <= span.to; address++) {
    if ((data.winners[address - 1] | 0) === id) highest = Math.max(highest, data.priorities[address - 1]);
  }
  return sourcePriority(highest);
}

function dataFlags(span, data, context, flags) {
  const sources = context.sources || NO_SOURCES;
  const wins = winsOver(span, data.winners);
  const footprint = span.to - span.from + 1;
  const tested = context.testing !== null && context.testing !== undefined && span.fixture.id === context.testing;
  const foreign = tested ? wins.filter(([id]) => !(sources.get(id) && sources.get(id).own)) : [];
  if (foreign.length > 0) {
    const parts = foreign.map(([id, won]) => {
      const source = sources.get(id);
      return overridingSource(whoIs(source, id), priorityText(source, id, span, data), won, footprint);
    });
    flags.push({ flag: FLAG_OVERRIDDEN, text: overriddenText(parts) });
  }
  if (wins.length > 1) {
    const parts = wins.map(([id, won]) => ({ source: whoIs(sources.get(id), id), won }));
    flags.push({ flag: FLAG_TWO_SOURCES, text: twoSourcesText(parts) });
  }
  if (wins.length === 0) flags.push({ flag: FLAG_NO_DATA, text: noDataText(rangesText([span])) });
}

const isPlaced = (device) =>
  !!device && Number.isInteger(device.startAddress) && device.startAddress >= 1 && device.startAddress <= ADDRESSES;

const placedDevices = new WeakMap();

// The placed devices of the last search by page universe, and all of them;
// kept per device list and routing sheet.
function devicePlaces(devices, routes) {
  const known = placedDevices.get(devices);
  if (known && known.routes === routes) return known;
  const places = { routes, all: [], byUniverse: new Map() };
  for (const device of devices) {
    if (!isPlaced(device)) continue;
    const universe = pageUniverseOf(device.portAddress, routes);
    const from = device.startAddress;
    const place = { device, universe, from, to: from + Math.max(1, device.footprint || 0) - 1 };
    places.all.push(place);
    if (!universe) continue;
    if (!places.byUniverse.has(universe)) places.byUniverse.set(universe, []);
    places.byUniverse.get(universe).push(place);
  }
  placedDevices.set(devices, places);
  return places;
}

const overlap = (a, b) => Math.min(a.to, b.to) - Math.max(a.from, b.from) + 1;

// The fixture a device belongs to: one patched at its start address, else
// the one whose footprint it overlaps most, of equals the one starting
// nearest it.
function ownerOf(place, universe) {
  let owner = null;
  const closer = (span) => {
    if (!owner) return true;
    if (owner.from === place.from) return false;
    if (span.from === place.from) return true;
    const more = overlap(place, span) - overlap(place, owner);
    return more > 0 || (more === 0 && Math.abs(span.from - place.from) < Math.abs(owner.from - place.from));
  };
  for (let address = place.from; address <= Math.min(place.to, ADDRESSES); address++) {
    for (const span of universe.covering[address] || []) if (closer(span)) owner = span;
  }
  return owner;
}

// The device the search found in the fixture's place: the one with the
// fixture's UID when it has one, else one at its start address (then all is
// well), else the one of the devices it owns that overlaps it most.
function deviceInPlace(span, places, universe) {
  const uid = span.fixture.uid;
  if (uid) return places.all.find((place) => place.device.uid === uid) || null;
  const here = places.byUniverse.get(span.universe) || [];
  const atStart = here.find((place) => place.from === span.from);
  if (atStart) return atStart;
  let best = null;
  for (const place of here) {
    if (overlap(place, span) <= 0 || ownerOf(place, universe) !== span) continue;
    if (!best || overlap(place, span) > overlap(best, span)) best = place;
  }
  return best;
}

function rdmFlag(span, universe, context, flags) {
  const place = deviceInPlace(span, devicePlaces(context.devices, context.routes), universe);
  if (!place || (place.universe === span.universe && place.from === span.from)) return;
  const found = place.universe === span.universe ? `${place.from}` : `${place.universe || "?"}-${place.from}`;
  const patched = place.universe === span.universe ? `${span.from}` : `${span.universe}-${span.from}`;
  flags.push({ flag: FLAG_RDM_ADDRESS, text: rdmAddressText(place.device.uid, found, patched) });
}

function spanFlags(span, index, context) {
  const flags = [];
  const universe = index.universes.get(span.universe);
  const data = context.universes ? context.universes.get(span.universe) : undefined;
  if (data) dataFlags(span, data, context, flags);
  const history = context.changes ? context.changes.get(span.universe) : undefined;
  const shift = Array.isArray(history) ? patchShifts(universe, history).get(span) : undefined;
  if (shift) {
    const moved = { from: Math.max(1, span.from + shift), to: Math.min(ADDRESSES, span.to + shift) };
    flags.push({ flag: FLAG_SHIFTED_PATCH, text: shiftedPatchText(shift, rangesText([moved])) });
  }
  if (Array.isArray(context.devices)) rdmFlag(span, universe, context, flags);
  return flags;
}

// The flags of one fixture: [{flag, text}], `flag` the flag's name. Its
// neighbours, which a shifted patch and an RDM device are told apart from,
// come from context.fixtures when that lists it.
export function fixtureFlags(fixture, context) {
  const listed = Array.isArray(context.fixtures) && context.fixtures.includes(fixture);
  const index = patchIndex(listed ? context.fixtures : [fixture]);
  const span = index.spans.find((entry) => entry.fixture === fixture);
  return span ? spanFlags(span, index, context) : [];
}

// The addresses of a universe carrying data where no fixture sits, as
// [{from, to}]: a level above 0, or a foreign source that sends per-address
// priority winning it. Most sources send all 512 levels, so a source winning
// an address at 0 claims it only when its per-address priority says so.
export function dataOutsidePatch(data, universe, sources = NO_SOURCES) {
  const occupied = universe ? universe.occupied : NOTHING_OCCUPIED;
  const { levels, winners } = data;
  const ranges = [];
  let from = 0;
  let lastId = 0;
  let lastClaims = false;
  for (let address = 1; address <= ADDRESSES + 1; address++) {
    let carries = false;
    if (address <= ADDRESSES && !occupied[address]) {
      const id = winners[address - 1] | 0;
      if (id !== lastId) {
        const source = sources.get(id);
        lastId = id;
        lastClaims = !!(source && source.perAddress && !source.own);
      }
      carries = levels[address - 1] > 0 || (id !== 0 && lastClaims);
    }
    if (carries && !from) from = address;
    if (!carries && from) {
      ranges.push({ from, to: address - 1 });
      from = 0;
    }
  }
  return ranges;
}

// Every fixture's flags at once: {fixtures, universes}. `fixtures` holds a
// list of flags per fixture, in list order; `universes` maps a watched page
// universe with data off the patch to its flags.
export function patchFlags(fixtures, context) {
  const index = patchIndex(fixtures);
  const perFixture = (Array.isArray(fixtures) ? fixtures : []).map(() => []);
  for (const span of index.spans) {
    const flags = spanFlags(span, index, context);
    if (flags.length > 0) perFixture[span.position] = flags;
  }
  const universes = new Map();
  for (const [page, data] of context.universes || []) {
    const ranges = dataOutsidePatch(data, index.universes.get(page), context.sources || NO_SOURCES);
    if (ranges.length > 0) {
      universes.set(page, [{ flag: FLAG_DATA_OUTSIDE_PATCH, text: dataOutsidePatchText(rangesText(ranges)) }]);
    }
  }
  return { fixtures: perFixture, universes };
}
