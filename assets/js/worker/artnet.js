// ArtDmx (Art-Net 4, OpDmx): always a full 512-slot frame, 530 bytes.

import { copySlots, createSequencedEngine, lowBits } from "../shared/buffer.js";

export const ARTDMX_LENGTH = 530;
// Every Art-Net packet starts with "Art-Net\0".
export const ARTNET_ID = [0x41, 0x72, 0x74, 0x2d, 0x4e, 0x65, 0x74, 0x00];
const ARTDMX_OPCODE = 0x5000; // written low byte first
const ARTDMX_PROTOCOL_VERSION = 14;
export const ARTDMX_AT = {
  opcode: 8,
  versionHi: 10,
  versionLo: 11,
  sequence: 12,
  physical: 13,
  subUni: 14,
  net: 15,
  lengthHi: 16,
  lengthLo: 17,
  data: 18,
};

// `universe` is the Port-Address; only its low 15 bits go on the wire.
export function artnetPacket(universe, slots, sequence) {
  const packet = new Uint8Array(ARTDMX_LENGTH);
  packet.set(ARTNET_ID, 0);
  packet[ARTDMX_AT.opcode] = ARTDMX_OPCODE & 0xff;
  packet[ARTDMX_AT.opcode + 1] = ARTDMX_OPCODE >> 8;
  packet[ARTDMX_AT.versionHi] = 0;
  packet[ARTDMX_AT.versionLo] = ARTDMX_PROTOCOL_VERSION;
  packet[ARTDMX_AT.sequence] = lowBits(sequence, 8);
  packet[ARTDMX_AT.physical] = 0;
  const portAddress = lowBits(universe, 15);
  packet[ARTDMX_AT.subUni] = portAddress & 0xff;
  packet[ARTDMX_AT.net] = portAddress >> 8;
  packet[ARTDMX_AT.lengthHi] = 512 >> 8;
  packet[ARTDMX_AT.lengthLo] = 512 & 0xff;
  copySlots(packet, ARTDMX_AT.data, slots);
  return packet;
}

export function createArtNetEngine() {
  return createSequencedEngine(artnetPacket);
}
