// What the RDM view shows: each device found beside the project's patch, in
// the page's universe numbering, with its state, and every patched fixture
// that no device answers for. Pure rules over the service's device records,
// the project's fixtures and the routing sheet.

import {
  FAILURE_BAD_ANSWER,
  FAILURE_DEADLINE,
  FAILURE_NO_ANSWER,
  NACK_REASONS,
  RDM_PARAMETER_NAMES,
  STATE_MATCHES,
  STATE_NOT_FOUND,
  STATE_NOT_IN_PROJECT,
  STATE_OTHER_MODE,
  STATE_OVERLAP,
  rdmRefused,
  rdmUnknownCode,
} from "./texts.js";

// E1.20 parameters the desk names in a failure.
export const PID = {
  deviceInfo: 0x0060,
  deviceLabel: 0x0082,
  dmxPersonality: 0x00e0,
  dmxPersonalityDescription: 0x00e1,
  dmxStartAddress: 0x00f0,
  identifyDevice: 0x1000,
};

const PID_NAMES = new Map(Object.entries(RDM_PARAMETER_NAMES).map(([name, text]) => [PID[name], text]));

// The Czech reason of one failed request: "Adresa: zařízení odmítlo (hodnota
// je mimo rozsah)".
export function problemText(problem) {
  const p = problem && typeof problem === "object" ? problem : {};
  let reason = FAILURE_NO_ANSWER;
  if (p.failure === "nack") {
    const code = Number(p.nack);
    const known = Number.isInteger(code) && code >= 0 && code < NACK_REASONS.length;
    reason = rdmRefused(known ? NACK_REASONS[code] : rdmUnknownCode(Number(code) || 0));
  } else if (p.failure === "badAnswer") {
    reason = FAILURE_BAD_ANSWER;
  } else if (p.failure === "deadline") {
    reason = FAILURE_DEADLINE;
  }
  const name = PID_NAMES.get(p.pid);
  return name ? `${name}: ${reason}` : reason;
}

// The reason a row shows: failures of its reads and writes, except optional
// labels a device does not know.
export function rowReason(problems) {
  const list = Array.isArray(problems) ? problems : [];
  return list
    .filter((p) => p && (PID_NAMES.has(p.pid) || p.failure !== "nack"))
    .map(problemText)
    .join("; ");
}

// The first page universe (1..count) whose route sends Art-Net to
// `portAddress`, or 0 when none does.
export function pageUniverseOf(portAddress, routes) {
  const list = Array.isArray(routes) ? routes : [];
  for (let i = 0; i < list.length; i++) {
    const route = list[i];
    if (route && route.protocol !== "sacn" && route.out === portAddress) return i + 1;
  }
  return 0;
}

function wholeNumber(value) {
  const n = Number(value);
  return Number.isInteger(n) && n > 0 ? n : 0;
}

// A project fixture's place: page universe, start address, footprint; null
// when it is not patched to a page universe.
export function fixturePlace(fixture) {
  if (!fixture || typeof fixture !== "object" || !fixture.patch || typeof fixture.patch !== "object") return null;
  const universe = wholeNumber(fixture.patch.universe_number);
  const address = wholeNumber(fixture.patch.start_address);
  if (!universe || !address) return null;
  const footprint = wholeNumber(fixture.patch.footprint) || wholeNumber(fixture.footprint);
  return { universe, address, footprint };
}

// Whether a device record carries its DMX place (DEVICE_INFO was answered).
function placed(device) {
  return Number.isInteger(device.startAddress) && device.startAddress >= 1 && device.startAddress <= 512;
}

function overlaps(a, b) {
  if (!placed(a) || !placed(b) || !(a.footprint > 0) || !(b.footprint > 0)) return false;
  return a.startAddress < b.startAddress + b.footprint && b.startAddress < a.startAddress + a.footprint;
}

// The rows of the RDM table, ordered by universe and address: one per device
// ({kind: "device", device, universe, state, reason}) and one per patched
// fixture without a device at its address ({kind: "fixture", fixture,
// universe, address, footprint, state: "nenalezeno"}).
export function rdmRows(devices, fixtures, routes) {
  const found = (Array.isArray(devices) ? devices : []).filter((d) => d && typeof d === "object");
  const places = (Array.isArray(fixtures) ? fixtures : [])
    .map((fixture) => ({ fixture, place: fixturePlace(fixture) }))
    .filter((entry) => entry.place !== null);

  const rows = found.map((device) => {
    const universe = pageUniverseOf(device.portAddress, routes);
    const reason = rowReason(device.problems);
    if (!placed(device)) return { kind: "device", device, universe, state: "", reason };
    // Devices on one Port-Address get the same data, whichever node they hang on.
    const crowded = found.some(
      (other) => other !== device && other.portAddress === device.portAddress && overlaps(device, other),
    );
    const atAddress = universe
      ? places.filter((p) => p.place.universe === universe && p.place.address === device.startAddress)
      : [];
    let state = STATE_NOT_IN_PROJECT;
    if (crowded) state = STATE_OVERLAP;
    else if (atAddress.some((p) => p.place.footprint === device.footprint)) state = STATE_MATCHES;
    else if (atAddress.length > 0) state = STATE_OTHER_MODE;
    return { kind: "device", device, universe, state, reason };
  });

  for (const { fixture, place } of places) {
    const answered = rows.some(
      (row) => row.kind === "device" && row.universe === place.universe && row.device.startAddress === place.address,
    );
    if (!answered) rows.push({ kind: "fixture", fixture, universe: place.universe, ...place, state: STATE_NOT_FOUND });
  }
  const addressOf = (row) => (row.kind === "device" ? row.device.startAddress || 0 : row.address);
  const uidOf = (row) => (row.kind === "device" ? row.device.uid || "" : "");
  rows.sort(
    (a, b) =>
      (a.universe || 1000) - (b.universe || 1000) ||
      addressOf(a) - addressOf(b) ||
      uidOf(a).localeCompare(uidOf(b)),
  );
  return rows;
}

// The description of the device's current personality, or "".
export function currentPersonality(device) {
  const list = device && Array.isArray(device.personalities) ? device.personalities : [];
  const current = list.find((p) => p && p.number === device.personality);
  return current ? String(current.description) : "";
}

// An address typed into a row: a whole number 1..512, else null.
export function addressInput(text) {
  const trimmed = String(text).trim();
  if (!/^\d{1,3}$/.test(trimmed)) return null;
  const n = Number(trimmed);
  return n >= 1 && n <= 512 ? n : null;
}
