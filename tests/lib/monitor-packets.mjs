// Packets other programs send the desk's input monitor, built field by field
// so that a test can set any of them, wrong ones included, and a reader of
// the ArtPollReply the desk answers a poll with.

export const ACN_PACKET_ID = "ASC-E1.17\0\0\0";
export const ART_NET_ID = "Art-Net\0";

// E1.31 options bits.
export const PREVIEW = 0x80;
export const TERMINATED = 0x40;

// The multicast group of an sACN universe.
export const sacnGroup = (universe) => `239.255.${universe >> 8}.${universe & 0xff}`;

// A CID as 16 bytes from a number, so that tests can name thousands.
export function cidOf(n) {
  const cid = Buffer.alloc(16);
  cid.writeUInt16BE(0xc1d0, 0);
  cid.writeUInt32BE(n >>> 0, 12);
  return cid;
}

// An E1.31 data packet. `slots` after the start code; `count` overrides the
// property value count and `lengths` the three flags-and-length fields, to
// make packets whose lengths disagree.
export function e131Data({
  cid = cidOf(1),
  name = "",
  priority = 100,
  syncAddress = 0,
  sequence = 0,
  options = 0,
  universe = 1,
  startCode = 0,
  slots = [],
  count,
  lengths = {},
  vectors = {},
} = {}) {
  const packet = Buffer.alloc(126 + slots.length);
  const flagsLength = (from) => 0x7000 | ((lengths[from] ?? packet.length - from) & 0x0fff);
  packet.writeUInt16BE(0x0010, 0); // Preamble Size
  packet.writeUInt16BE(0x0000, 2); // Post-amble Size
  packet.write(ACN_PACKET_ID, 4, "latin1"); // ACN Packet Identifier
  packet.writeUInt16BE(flagsLength(16), 16); // Root Flags and Length
  packet.writeUInt32BE(vectors.root ?? 0x00000004, 18); // Root Vector: E1.31 data
  Buffer.from(cid).copy(packet, 22); // CID
  packet.writeUInt16BE(flagsLength(38), 38); // Framing Flags and Length
  packet.writeUInt32BE(vectors.framing ?? 0x00000002, 40); // Framing Vector: data packet
  Buffer.from(name, "utf8").copy(packet, 44, 0, 64); // Source Name
  packet[108] = priority; // Priority
  packet.writeUInt16BE(syncAddress, 109); // Synchronization Address
  packet[111] = sequence; // Sequence Number
  packet[112] = options; // Options
  packet.writeUInt16BE(universe, 113); // Universe
  packet.writeUInt16BE(flagsLength(115), 115); // DMP Flags and Length
  packet[117] = vectors.dmp ?? 0x02; // DMP Vector: set property
  packet[118] = 0xa1; // Address Type and Data Type
  packet.writeUInt16BE(0x0000, 119); // First Property Address
  packet.writeUInt16BE(0x0001, 121); // Address Increment
  packet.writeUInt16BE(count ?? slots.length + 1, 123); // Property Value Count
  packet[125] = startCode; // START Code
  Buffer.from(slots).copy(packet, 126); // Property Values
  return packet;
}

// An E1.31 synchronization packet (49 bytes).
export function e131Sync({ cid = cidOf(1), sequence = 0, syncAddress = 1 } = {}) {
  const packet = Buffer.alloc(49);
  packet.writeUInt16BE(0x0010, 0); // Preamble Size
  packet.writeUInt16BE(0x0000, 2); // Post-amble Size
  packet.write(ACN_PACKET_ID, 4, "latin1"); // ACN Packet Identifier
  packet.writeUInt16BE(0x7000 | 33, 16); // Root Flags and Length
  packet.writeUInt32BE(0x00000008, 18); // Root Vector: E1.31 extended
  Buffer.from(cid).copy(packet, 22); // CID
  packet.writeUInt16BE(0x7000 | 11, 38); // Framing Flags and Length
  packet.writeUInt32BE(0x00000001, 40); // Framing Vector: synchronization
  packet[44] = sequence; // Sequence Number
  packet.writeUInt16BE(syncAddress, 45); // Synchronization Address
  packet.writeUInt16BE(0x0000, 47); // Reserved
  return packet;
}

// An Art-Net 4 ArtDmx; `length` overrides the Length field.
export function artDmx({
  portAddress = 0,
  sequence = 0,
  physical = 0,
  slots = new Uint8Array(512),
  length,
  version = 14,
} = {}) {
  const packet = Buffer.alloc(18 + slots.length);
  packet.write(ART_NET_ID, 0, "latin1"); // ID
  packet.writeUInt16LE(0x5000, 8); // OpCode: OpDmx, low byte first
  packet.writeUInt16BE(version, 10); // ProtVerHi, ProtVerLo
  packet[12] = sequence; // Sequence
  packet[13] = physical; // Physical
  packet[14] = portAddress & 0xff; // SubUni
  packet[15] = (portAddress >> 8) & 0x7f; // Net
  packet.writeUInt16BE(length ?? slots.length, 16); // Length, high byte first
  Buffer.from(slots).copy(packet, 18); // Data
  return packet;
}

// An Art-Net 4 ArtPoll; with `target` ({bottom, top}) in targeted mode.
export function artPoll({ flags = 0, target } = {}) {
  const packet = Buffer.alloc(22);
  packet.write(ART_NET_ID, 0, "latin1"); // ID
  packet.writeUInt16LE(0x2000, 8); // OpCode: OpPoll, low byte first
  packet.writeUInt16BE(14, 10); // ProtVerHi, ProtVerLo
  packet[12] = flags | (target ? 0x20 : 0); // Flags; 0x20: targeted mode
  packet[13] = 0x00; // DiagPriority
  packet.writeUInt16BE(target ? target.top : 0, 14); // TargetPortAddressTop
  packet.writeUInt16BE(target ? target.bottom : 0, 16); // TargetPortAddressBottom
  packet.writeUInt16BE(0x0000, 18); // EstaMan
  packet.writeUInt16BE(0x0000, 20); // Oem
  return packet;
}

const textAt = (packet, at, width) => {
  const field = packet.subarray(at, at + width);
  const end = field.indexOf(0);
  return field.subarray(0, end < 0 ? width : end).toString("utf8");
};

// The fields of an ArtPollReply the tests look at; `portAddresses` are the
// listed output ports' full Port-Addresses.
export function readPollReply(packet) {
  if (packet.length < 213 || packet.toString("latin1", 0, 8) !== ART_NET_ID || packet.readUInt16LE(8) !== 0x2100)
    return null;
  const net = packet[18];
  const sub = packet[19];
  const ports = packet.readUInt16BE(172);
  const portAddresses = [];
  for (let i = 0; i < Math.min(ports, 4); i++) portAddresses.push((net << 8) | (sub << 4) | (packet[190 + i] & 0x0f));
  return {
    ip: [...packet.subarray(10, 14)].join("."),
    shortName: textAt(packet, 26, 18),
    nodeReport: textAt(packet, 108, 64),
    ports,
    portTypes: [...packet.subarray(174, 174 + Math.min(ports, 4))],
    goodOutputA: [...packet.subarray(182, 182 + Math.min(ports, 4))],
    portAddresses,
    style: packet[200],
    bindIp: [...packet.subarray(207, 211)].join("."),
    bindIndex: packet[211],
  };
}
