// E1.31 data packet: root, framing and DMP layers around 512 slots, 638 bytes.

import { copySlots, createSequencedEngine, dmxNumber, lowBits } from "./buffer.js";

export const E131_LENGTH = 638;
const E131_ACN_ID = [0x41, 0x53, 0x43, 0x2d, 0x45, 0x31, 0x2e, 0x31, 0x37, 0x00, 0x00, 0x00];
// One fixed CID: receivers see the desk as the same source across reloads.
const E131_CID = [
  0x3f, 0x1c, 0x0b, 0x2a, 0x4d, 0x5e, 0x6f, 0x70, 0x81, 0x92, 0xa3, 0xb4, 0xc5, 0xd6, 0xe7, 0xf8,
];
const E131_SOURCE_NAME = "Orvanteel";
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

export function sacnPacket(universe, slots, sequence, priority) {
  const packet = new Uint8Array(E131_LENGTH);
  // Root layer
  packet[E131_AT.preamble + 1] = 0x10;
  packet.set(E131_ACN_ID, E131_AT.acnId);
  writeFlags(packet, E131_AT.rootFlags, E131_LENGTH - E131_AT.rootFlags);
  packet[E131_AT.rootVector + 3] = E131_VECTOR_ROOT_DATA;
  packet.set(E131_CID, E131_AT.cid);
  // Framing layer
  writeFlags(packet, E131_AT.framingFlags, E131_LENGTH - E131_AT.framingFlags);
  packet[E131_AT.framingVector + 3] = E131_VECTOR_FRAMING_DMP;
  for (let i = 0; i < E131_SOURCE_NAME.length; i++) {
    packet[E131_AT.sourceName + i] = E131_SOURCE_NAME.charCodeAt(i);
  }
  packet[E131_AT.priority] = sacnPriority(priority);
  packet[E131_AT.sequence] = lowBits(sequence, 8);
  const u = lowBits(universe, 16);
  packet[E131_AT.universe] = u >> 8;
  packet[E131_AT.universe + 1] = u & 0xff;
  // DMP layer: one set-property message of the start code and 512 slots
  writeFlags(packet, E131_AT.dmpFlags, E131_LENGTH - E131_AT.dmpFlags);
  packet[E131_AT.dmpVector] = E131_VECTOR_DMP_SET_PROPERTY;
  packet[E131_AT.addressType] = E131_ADDRESS_TYPE;
  packet[E131_AT.increment + 1] = 1;
  packet[E131_AT.valueCount] = 513 >> 8;
  packet[E131_AT.valueCount + 1] = 513 & 0xff;
  packet[E131_AT.startCode] = 0;
  copySlots(packet, E131_AT.data, slots);
  return packet;
}

export function createSacnEngine() {
  return createSequencedEngine((universe, slots, sequence) => sacnPacket(universe, slots, sequence, E131_DEFAULT_PRIORITY));
}
