// E1.31 data packet: root, framing and DMP layers around 512 slots, 638 bytes.

import { copySlots, createSequencedEngine, dmxNumber, dmxSequenceAfter, lowBits } from "../shared/buffer.js";

export const E131_LENGTH = 638;
const E131_ACN_ID = [0x41, 0x53, 0x43, 0x2d, 0x45, 0x31, 0x2e, 0x31, 0x37, 0x00, 0x00, 0x00];
// The CID used when none is given: receivers see the desk as the same source
// across reloads.
export const E131_DEFAULT_CID = Object.freeze([
  0x3f, 0x1c, 0x0b, 0x2a, 0x4d, 0x5e, 0x6f, 0x70, 0x81, 0x92, 0xa3, 0xb4, 0xc5, 0xd6, 0xe7, 0xf8,
]);
export const E131_SOURCE_NAME = "Orvanteel";
// Options byte: the source stops sending this universe.
export const E131_STREAM_TERMINATED = 0x40;
export const E131_AT = {
  preamble: 0,
  acnId: 4,
  rootFlags: 16,
  rootVector: 18,
  cid: 22,
  framingFlags: 38,
  framingVector: 40,
  sourceName: 44,
  priority: 108,
  syncAddress: 109,
  sequence: 111,
  options: 112,
  universe: 113,
  dmpFlags: 115,
  dmpVector: 117,
  addressType: 118,
  firstAddress: 119,
  increment: 121,
  valueCount: 123,
  startCode: 125,
  data: 126,
};
const E131_VECTOR_ROOT_DATA = 4;
const E131_VECTOR_FRAMING_DMP = 2;
const E131_VECTOR_DMP_SET_PROPERTY = 0x02;
const E131_ADDRESS_TYPE = 0xa1;
const E131_DEFAULT_PRIORITY = 100;
const E131_MAX_PRIORITY = 200;

// The ANSI E1.31 group of a universe: 239.255.<high byte>.<low byte>.
export function sacnMulticast(universe) {
  const u = lowBits(universe, 16);
  return "239.255." + (u >> 8) + "." + (u & 0xff);
}

// Flags (0x7) and the layer's length from `offset` to the end, high byte first.
export function writeFlags(packet, offset, length) {
  const word = 0x7000 | length;
  packet[offset] = (word >> 8) & 0xff;
  packet[offset + 1] = word & 0xff;
}

export function sacnPriority(priority) {
  let p = dmxNumber(priority);
  if (p === 0 || Number.isNaN(p)) p = E131_DEFAULT_PRIORITY;
  return Math.trunc(Math.min(E131_MAX_PRIORITY, Math.max(0, p)));
}

// The 16 bytes of a CID given as UUID text (hex digits, dashes anywhere) or
// as 16 byte values; the default CID for anything else.
export function cidBytes(value) {
  if (typeof value === "string") {
    const hex = value.replace(/-/g, "");
    if (!/^[0-9a-fA-F]{32}$/.test(hex)) return E131_DEFAULT_CID;
    return Array.from({ length: 16 }, (_, i) => parseInt(hex.slice(2 * i, 2 * i + 2), 16));
  }
  if (value && value.length === 16) {
    const bytes = Array.from(value, Number);
    if (bytes.every((b) => Number.isInteger(b) && b >= 0 && b <= 255)) return bytes;
  }
  return E131_DEFAULT_CID;
}

function writeSourceName(packet) {
  for (let i = 0; i < E131_SOURCE_NAME.length; i++) {
    packet[E131_AT.sourceName + i] = E131_SOURCE_NAME.charCodeAt(i);
  }
}

// Root layer of both packet kinds: preamble, ACN identifier, flags and
// length, vector and CID.
function writeRoot(packet, vector, cid) {
  packet[E131_AT.preamble + 1] = 0x10;
  packet.set(E131_ACN_ID, E131_AT.acnId);
  writeFlags(packet, E131_AT.rootFlags, packet.length - E131_AT.rootFlags);
  packet[E131_AT.rootVector + 3] = vector;
  packet.set(cidBytes(cid), E131_AT.cid);
}

// Start codes of the DMP layer's first value: levels, or the per-address
// priorities that receivers merging by address read beside them.
export const E131_START_LEVELS = 0x00;
export const E131_START_ADDRESS_PRIORITY = 0xdd;

// A data-layout packet: 512 values after `startCode`.
function e131DataPacket(universe, values, sequence, priority, cid, options, startCode) {
  const packet = new Uint8Array(E131_LENGTH);
  writeRoot(packet, E131_VECTOR_ROOT_DATA, cid);
  // Framing layer
  writeFlags(packet, E131_AT.framingFlags, E131_LENGTH - E131_AT.framingFlags);
  packet[E131_AT.framingVector + 3] = E131_VECTOR_FRAMING_DMP;
  writeSourceName(packet);
  packet[E131_AT.priority] = sacnPriority(priority);
  packet[E131_AT.sequence] = lowBits(sequence, 8);
  packet[E131_AT.options] = lowBits(options, 8);
  const u = lowBits(universe, 16);
  packet[E131_AT.universe] = u >> 8;
  packet[E131_AT.universe + 1] = u & 0xff;
  // DMP layer: one set-property message of the start code and 512 values
  writeFlags(packet, E131_AT.dmpFlags, E131_LENGTH - E131_AT.dmpFlags);
  packet[E131_AT.dmpVector] = E131_VECTOR_DMP_SET_PROPERTY;
  packet[E131_AT.addressType] = E131_ADDRESS_TYPE;
  packet[E131_AT.increment + 1] = 1;
  packet[E131_AT.valueCount] = 513 >> 8;
  packet[E131_AT.valueCount + 1] = 513 & 0xff;
  packet[E131_AT.startCode] = startCode;
  copySlots(packet, E131_AT.data, values);
  return packet;
}

// `cid` and `options` may be left out: the default CID, no option bits.
export function sacnPacket(universe, slots, sequence, priority, cid, options) {
  return e131DataPacket(universe, slots, sequence, priority, cid, options, E131_START_LEVELS);
}

// The per-address priorities of a universe (0 to 200 each; 0: this source
// does not drive the address), sent beside its levels with the same CID,
// packet priority and numbering.
export function sacnAddressPriorityPacket(universe, priorities, sequence, priority, cid) {
  return e131DataPacket(universe, priorities, sequence, priority, cid, 0, E131_START_ADDRESS_PRIORITY);
}

// `cid` as for cidBytes. `packet(universe, values, kind)` numbers data,
// per-address-priority and terminating packets alike; `kind` holds
// `priority` (the packet priority, 100 when left out), `options` and
// `startCode`, each optional.
export function createSacnEngine(cid) {
  const bytes = cidBytes(cid);
  return createSequencedEngine((universe, values, sequence, kind = {}) =>
    e131DataPacket(
      universe,
      values,
      sequence,
      kind.priority ?? E131_DEFAULT_PRIORITY,
      bytes,
      kind.options,
      kind.startCode ?? E131_START_LEVELS,
    ),
  );
}

// A copy of an E1.31 packet numbered `count` packets later.
export function sacnNumberedAhead(packet, count) {
  const copy = Uint8Array.from(packet);
  copy[E131_AT.sequence] = dmxSequenceAfter(packet[E131_AT.sequence], count);
  return copy;
}

// ---- universe discovery ----

// Discovery goes to the group of universe 64214 (SACN_DISCOVERY_GROUP).
export const E131_DISCOVERY_INTERVAL_MS = 10000;
export const E131_DISCOVERY_PER_PAGE = 512;
const E131_HIGHEST_UNIVERSE = 63999;
const E131_VECTOR_ROOT_EXTENDED = 8;
const E131_VECTOR_FRAMING_DISCOVERY = 2;
const E131_VECTOR_DISCOVERY_LIST = 1;
export const DISCOVERY_AT = { reserved: 108, layerFlags: 112, layerVector: 114, page: 118, lastPage: 119, list: 120 };

// The universes a discovery packet may list: whole numbers 1..63999, each
// once, rising.
export function discoveryUniverses(universes) {
  const valid = Array.from(universes || [], Number).filter((u) => Number.isInteger(u) && u >= 1 && u <= E131_HIGHEST_UNIVERSE);
  return [...new Set(valid)].sort((a, b) => a - b);
}

// One universe-discovery packet (page `page` of `lastPage`) listing `list`,
// which must already be valid (see discoveryUniverses), at most 512.
export function discoveryPacket(list, page, lastPage, cid) {
  const packet = new Uint8Array(DISCOVERY_AT.list + 2 * list.length);
  writeRoot(packet, E131_VECTOR_ROOT_EXTENDED, cid);
  writeFlags(packet, E131_AT.framingFlags, packet.length - E131_AT.framingFlags);
  packet[E131_AT.framingVector + 3] = E131_VECTOR_FRAMING_DISCOVERY;
  writeSourceName(packet);
  writeFlags(packet, DISCOVERY_AT.layerFlags, packet.length - DISCOVERY_AT.layerFlags);
  packet[DISCOVERY_AT.layerVector + 3] = E131_VECTOR_DISCOVERY_LIST;
  packet[DISCOVERY_AT.page] = page;
  packet[DISCOVERY_AT.lastPage] = lastPage;
  list.forEach((u, i) => {
    packet[DISCOVERY_AT.list + 2 * i] = u >> 8;
    packet[DISCOVERY_AT.list + 2 * i + 1] = u & 0xff;
  });
  return packet;
}

// The discovery pages announcing `universes`: 512 a page, none for an empty
// list (a source that sends nothing has nothing to announce). At most 256
// pages fit the page byte; 63999 universes need 125.
export function discoveryPackets(universes, cid) {
  const list = discoveryUniverses(universes);
  const pages = [];
  for (let at = 0; at < list.length; at += E131_DISCOVERY_PER_PAGE) pages.push(list.slice(at, at + E131_DISCOVERY_PER_PAGE));
  return pages.map((page, i) => discoveryPacket(page, i, pages.length - 1, cid));
}
