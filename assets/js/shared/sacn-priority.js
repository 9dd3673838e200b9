// The priorities of the desk's sACN output, from the two settings of the
// network tab: the packet priority of every sACN packet, and with "only the
// tested fixture" on, the per-address priorities (start code 0xDD) of every
// active sACN universe. Pure rules of data; no document.

import { ADDRESSES } from "./monitor-cells.js";
import { fixtureSpan } from "./patch-index.js";

export const SACN_PRIORITY_DEFAULT = 100;
export const SACN_PRIORITY_MAX = 200;
// The packet priority while only the tested fixture is the desk's. Receivers
// without per-address priority merge whole packets by it: 1 is the lowest the
// builders send (0 stands for 100), so a console at its usual 100, or at
// anything from 2 up, keeps its output there, and a receiver with no other
// source still shows the desk.
export const ONLY_TESTED_PACKET_PRIORITY = 1;

// A priority as typed or stored: a whole number 1..200 (numeric text counts),
// else null.
export function parseSacnPriority(value) {
  if (value === null || value === undefined || typeof value === "boolean") return null;
  if (typeof value === "string" && value.trim() === "") return null;
  const n = Number(value);
  return Number.isInteger(n) && n >= 1 && n <= SACN_PRIORITY_MAX ? n : null;
}

// `settings`: {sacnPriority, onlyTested}. A priority that is not valid counts
// as the default.
function chosenPriority(settings) {
  return parseSacnPriority(settings && settings.sacnPriority) ?? SACN_PRIORITY_DEFAULT;
}

// The packet priority of every sACN packet: data, per-address priority and
// terminating.
export function packetPriority(settings) {
  return settings && settings.onlyTested ? ONLY_TESTED_PACKET_PRIORITY : chosenPriority(settings);
}

function testedFixture(fixtures, liveId) {
  if (liveId === null || liveId === undefined || !Array.isArray(fixtures)) return null;
  return fixtures.find((fixture) => fixture && typeof fixture === "object" && fixture.id === liveId) || null;
}

// The per-address priorities, [page universe, 512 bytes] for every active
// page universe routed to sACN, rising: the chosen priority on the addresses
// of the fixture under test, 0 everywhere else. None while the option is
// off. `page` holds the settings ({sacnPriority, onlyTested}) and fixtures,
// liveId, active (page universes) and routes (one {protocol, out} per page
// universe).
export function addressPriorities(page) {
  if (!page || !page.onlyTested) return [];
  const tested = testedFixture(page.fixtures, page.liveId);
  const span = tested ? fixtureSpan(tested) : null;
  const universes = [...new Set(page.active || [])]
    .filter((u) => Number.isInteger(u) && page.routes?.[u - 1]?.protocol === "sacn")
    .sort((a, b) => a - b);
  return universes.map((universe) => {
    // 0: the desk does not drive the address; receivers take other sources.
    const priorities = new Uint8Array(ADDRESSES);
    if (span && span.universe === universe) priorities.fill(chosenPriority(page), span.from - 1, span.to);
    return [universe, priorities];
  });
}
