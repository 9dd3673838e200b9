// DMX packets whose fixed fields are what the service checks (Art-Net's ID,
// OpDmx and protocol version; E1.31's identifier, vectors and universe), with
// a distinct byte pattern in the channels so that a swapped or cut packet shows.

export function artDmx(seed) {
  const packet = Buffer.alloc(530);
  packet.write("Art-Net\0", 0, "latin1"); // ID
  packet.writeUInt16LE(0x5000, 8); // OpDmx, low byte first
  packet.writeUInt16BE(14, 10); // protocol version
  packet.writeUInt16BE(512, 16); // channels
  for (let i = 18; i < packet.length; i++) packet[i] = (i * 7 + seed) & 0xff;
  return packet;
}

// E1.31 data for `universe`, whose multicast group is 239.255.hi.lo.
export function e131(seed, universe = 1) {
  const packet = Buffer.alloc(638);
  packet.writeUInt16BE(0x0010, 0); // preamble size
  packet.write("ASC-E1.17\0\0\0", 4, "latin1"); // ACN packet identifier
  packet.writeUInt16BE(0x7000 | 622, 16); // root flags and length
  packet.writeUInt32BE(4, 18); // root vector: data
  packet.writeUInt16BE(0x7000 | 600, 38); // framing flags and length
  packet.writeUInt32BE(2, 40); // framing vector: data packet
  packet[108] = 100; // priority
  packet.writeUInt16BE(universe, 113);
  packet.writeUInt16BE(0x7000 | 523, 115); // DMP flags and length
  packet[117] = 2; // DMP vector: set property
  packet[118] = 0xa1; // address and data type
  packet.writeUInt16BE(1, 121); // address increment
  packet.writeUInt16BE(513, 123); // start code and 512 channels
  for (let i = 125; i < packet.length; i++) packet[i] = (i * 13 + seed) & 0xff;
  return packet;
}
