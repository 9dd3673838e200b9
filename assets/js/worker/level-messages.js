// The level messages of the output socket (version 2, docs/output-socket.md):
// the page hands the service its levels and settings, and the service keeps
// the frame clock and builds the packets. Pure encoders and the reader of the
// service's answer; no document or window.

export const LEVEL_VERSION = 2;
export const LEVEL_KIND = { claim: 1, update: 2, start: 3, stop: 4, burst: 5, status: 6 };
const SECTION = {
  levels: 1,
  routes: 2,
  active: 3,
  targets: 4,
  source: 5,
  rate: 6,
  numbering: 7,
  priority: 8,
  addressPriorities: 9,
};
export const SOURCE_KIND = { system: 0, address: 1, unusable: 2 };
// A route's output number the page holds as something else than a whole
// number that fits: the service refuses it as out of range.
const OUT_UNUSABLE = 0xffffffff;
// The close code of a socket whose page lost the output to a newer one.
export const CLOSE_TAKEN = 4000;

function message(kind, body) {
  const bytes = new Uint8Array(2 + (body ? body.length : 0));
  bytes[0] = LEVEL_VERSION;
  bytes[1] = kind;
  if (body) bytes.set(body, 2);
  return bytes;
}

// `cid`: the installation's 16 CID bytes.
export function claimMessage(cid) {
  if (!cid || cid.length !== 16) throw new RangeError("a claim carries 16 CID bytes");
  return message(LEVEL_KIND.claim, Uint8Array.from(cid));
}

export const startMessage = () => message(LEVEL_KIND.start);
export const stopMessage = () => message(LEVEL_KIND.stop);
export const statusMessage = () => message(LEVEL_KIND.status);

export function burstMessage(frames) {
  const n = Math.min(255, Math.max(1, Math.ceil(Number(frames)) || 1));
  return message(LEVEL_KIND.burst, Uint8Array.of(n));
}

function routeOut(out) {
  return Number.isInteger(out) && out >= 0 && out < OUT_UNUSABLE ? out : OUT_UNUSABLE;
}

// The section bodies of an update; `ipv4Parts(text)` reads an address.
// Entries of 513 bytes: a page universe, then its 512 values.
function universeEntries(entries) {
  const body = new Uint8Array(entries.length * 513);
  entries.forEach(([universe, values], i) => {
    body[i * 513] = universe;
    body.set(values.subarray(0, 512), i * 513 + 1);
  });
  return body;
}

function sections(change, ipv4Parts) {
  const list = [];
  if (change.levels && change.levels.length) list.push([SECTION.levels, universeEntries(change.levels)]);
  if (change.routes) {
    const body = new Uint8Array(change.routes.length * 5);
    const view = new DataView(body.buffer);
    change.routes.forEach((route, i) => {
      body[i * 5] = route && route.protocol === "sacn" ? 2 : 1;
      view.setUint32(i * 5 + 1, routeOut(route && route.out));
    });
    list.push([SECTION.routes, body]);
  }
  if (change.active) list.push([SECTION.active, Uint8Array.from(change.active)]);
  if (change.targets) {
    const body = new Uint8Array(change.targets.length * 4);
    change.targets.forEach((ip, i) => body.set(ipv4Parts(ip) || [0, 0, 0, 0], i * 4));
    list.push([SECTION.targets, body]);
  }
  if (change.source) {
    const body = new Uint8Array(5);
    const { ok, source } = change.source;
    const parts = ok && source ? ipv4Parts(source) : null;
    body[0] = !ok ? SOURCE_KIND.unusable : parts ? SOURCE_KIND.address : SOURCE_KIND.system;
    if (parts) body.set(parts, 1);
    list.push([SECTION.source, body]);
  }
  if (change.fps !== undefined) list.push([SECTION.rate, Uint8Array.of(change.fps)]);
  if (change.numbering && change.numbering.length) list.push([SECTION.numbering, Uint8Array.from(change.numbering.flat())]);
  if (change.priority !== undefined) list.push([SECTION.priority, Uint8Array.of(change.priority)]);
  // The set replaces the service's whole set: an empty one ends every stream.
  if (change.addressPriorities) list.push([SECTION.addressPriorities, universeEntries(change.addressPriorities)]);
  return list;
}

// An update of what `change` holds: levels ([universe, slots] pairs), routes
// ({protocol, out} for page universe 1 on), active, targets (address texts),
// source ({ok, source}), fps, numbering ([universe, next ArtDmx sequence,
// next E1.31 sequence] triples), priority (the sACN packet priority, 1..200)
// and addressPriorities ([universe, 512 per-address priorities] pairs); each
// optional. Null when it holds nothing.
export function updateMessage(change, ipv4Parts) {
  const list = sections(change, ipv4Parts);
  if (!list.length) return null;
  const size = list.reduce((total, [, body]) => total + 5 + body.length, 0);
  const body = new Uint8Array(size);
  const view = new DataView(body.buffer);
  let at = 0;
  for (const [tag, part] of list) {
    body[at] = tag;
    view.setUint32(at + 1, part.length);
    body.set(part, at + 5);
    at += 5 + part.length;
  }
  return message(LEVEL_KIND.update, body);
}

// The service's answer to a level message: its counters, or null when the
// text is no such answer.
export function decodeStatus(text) {
  let value;
  try {
    value = JSON.parse(String(text));
  } catch (err) {
    return null;
  }
  if (!value || typeof value !== "object" || typeof value.owner !== "boolean") return null;
  if (!Number.isInteger(value.framesPerSecond) || !Number.isInteger(value.packetsPerSecond)) return null;
  return value;
}
