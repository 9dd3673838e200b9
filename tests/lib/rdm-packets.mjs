// RDM over Art-Net for the fake nodes of the tests: E1.20 frames and the
// Art-Net 4 packets that carry them, written from the byte tables.

const ID = Buffer.from("Art-Net\0", "latin1");
export const OP_POLL = 0x2000;
export const OP_TOD_REQUEST = 0x8000;
export const OP_TOD_DATA = 0x8100;
export const OP_TOD_CONTROL = 0x8200;
export const OP_RDM = 0x8300;

export const GET = 0x20;
export const SET = 0x30;
export const ACK = 0x00;
export const ACK_TIMER = 0x01;
export const NACK_REASON = 0x02;

export const PID = {
  queuedMessage: 0x0020,
  statusMessages: 0x0030,
  deviceInfo: 0x0060,
  deviceModelDescription: 0x0080,
  manufacturerLabel: 0x0081,
  deviceLabel: 0x0082,
  softwareVersionLabel: 0x00c0,
  dmxPersonality: 0x00e0,
  dmxPersonalityDescription: 0x00e1,
  dmxStartAddress: 0x00f0,
  identifyDevice: 0x1000,
};
export const NACK = { unknownPid: 0, formatError: 1, unsupportedCommandClass: 5, dataOutOfRange: 6 };

export const opCodeOf = (data) =>
  data.length >= 10 && data.subarray(0, 8).equals(ID) ? data.readUInt16LE(8) : null;

// "4a4c:00000001" <-> six bytes.
export const uidBytes = (text) => Buffer.from(text.replace(":", ""), "hex");
export const uidText = (bytes) => `${bytes.toString("hex", 0, 2)}:${bytes.toString("hex", 2, 6)}`;

function header(opCode, length) {
  const packet = Buffer.alloc(length);
  ID.copy(packet, 0); // ID
  packet.writeUInt16LE(opCode, 8); // OpCode
  packet[11] = 14; // ProtVer
  return packet;
}

// ArtTodData blocks for one Port-Address: at most `perBlock` UIDs each.
export function artTodData(portAddress, uids, { perBlock = 200, port = 1 } = {}) {
  const blocks = [];
  for (let from = 0, block = 0; from < uids.length || block === 0; from += perBlock, block++) {
    const part = uids.slice(from, from + perBlock);
    const packet = header(OP_TOD_DATA, 28 + 6 * part.length);
    packet[12] = 1; // RdmVer
    packet[13] = port; // Port
    packet[20] = 1; // BindIndex
    packet[21] = (portAddress >> 8) & 0x7f; // Net
    packet[22] = 0; // CommandResponse TodFull
    packet[23] = portAddress & 0xff; // Address
    packet.writeUInt16BE(uids.length, 24); // UidTotal
    packet[26] = block; // BlockCount
    packet[27] = part.length; // UidCount
    part.forEach((uid, i) => uidBytes(uid).copy(packet, 28 + 6 * i)); // ToD
    blocks.push(packet);
    if (uids.length === 0) break;
  }
  return blocks;
}

// The Port-Addresses an ArtTodRequest asks for.
export function todRequestAddresses(data) {
  const net = data[21] & 0x7f;
  const count = Math.min(data[23], 32, data.length - 24);
  return Array.from({ length: Math.max(0, count) }, (_, i) => (net << 8) | data[24 + i]);
}

export const todControlAddress = (data) => ((data[21] & 0x7f) << 8) | data[23];

const sum = (bytes) => bytes.reduce((total, byte) => total + byte, 0) & 0xffff;

// An E1.20 frame from the start code through the checksum.
export function rdmFrame({ destination, source, transaction, portOrResponse, messageCount = 0, commandClass, pid, data = [] }) {
  const frame = Buffer.alloc(26 + data.length);
  frame[0] = 0xcc; // START Code
  frame[1] = 0x01; // Sub-START Code
  frame[2] = 24 + data.length; // Message Length
  uidBytes(destination).copy(frame, 3); // Destination UID
  uidBytes(source).copy(frame, 9); // Source UID
  frame[15] = transaction; // Transaction Number
  frame[16] = portOrResponse; // Port ID / Response Type
  frame[17] = messageCount; // Message Count
  frame.writeUInt16BE(0, 18); // Sub-Device
  frame[20] = commandClass; // Command Class
  frame.writeUInt16BE(pid, 21); // PID
  frame[23] = data.length; // PDL
  Buffer.from(data).copy(frame, 24); // Parameter Data
  frame.writeUInt16BE(sum(frame.subarray(0, 24 + data.length)), 24 + data.length); // Checksum
  return frame;
}

// The frame's fields, or null when it is not a whole RDM frame.
export function readRdmFrame(frame) {
  if (frame.length < 26 || frame[0] !== 0xcc || frame[1] !== 0x01) return null;
  const length = frame[2];
  if (length !== 24 + frame[23] || frame.length < length + 2) return null;
  if (sum(frame.subarray(0, length)) !== frame.readUInt16BE(length)) return null;
  return {
    destination: uidText(frame.subarray(3, 9)),
    source: uidText(frame.subarray(9, 15)),
    transaction: frame[15],
    portOrResponse: frame[16],
    commandClass: frame[20],
    pid: frame.readUInt16BE(21),
    data: frame.subarray(24, length),
  };
}

// ArtRdm carrying `frame` without its start code.
export function artRdm(portAddress, frame) {
  const packet = header(OP_RDM, 24 + frame.length - 1);
  packet[12] = 1; // RdmVer
  packet[21] = (portAddress >> 8) & 0x7f; // Net
  packet[22] = 0; // Command ArProcess
  packet[23] = portAddress & 0xff; // Address
  frame.copy(packet, 24, 1); // RdmPacket from the Sub-START Code
  return packet;
}

// {portAddress, frame (with its start code put back)} of an ArtRdm.
export function readArtRdm(data) {
  if (opCodeOf(data) !== OP_RDM || data.length < 24) return null;
  const carried = data.subarray(24);
  const frame = carried[0] === 0xcc ? carried : Buffer.concat([Buffer.from([0xcc]), carried]);
  return { portAddress: ((data[21] & 0x7f) << 8) | data[23], frame };
}
