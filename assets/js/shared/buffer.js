// One DMX universe of the page: 512 slot levels, channel 1 at index 0.

// JavaScript's Number conversion: "42" -> 42, "" / null / false -> 0,
// anything that names no number -> NaN.
export function dmxNumber(value) {
  return Number(value);
}

// The low `bits` bits of a value taken as a 32-bit integer (fractions cut
// toward zero, NaN and the infinities give 0, larger values wrap).
export function lowBits(value, bits) {
  const whole = Number(value) | 0;
  return bits >= 32 ? whole >>> 0 : whole & ((1 << bits) - 1);
}

function dmxChannelIndex(channel) {
  const n = dmxNumber(channel);
  return Number.isInteger(n) && n >= 1 && n <= 512 ? n - 1 : -1;
}

// Nearest whole level, halves upward, limited to 0..255; a value that is not
// finite gives 0 (so +Infinity is dark, not full).
function dmxLevel(value) {
  const n = dmxNumber(value);
  if (!Number.isFinite(n)) return 0;
  return Math.min(255, Math.max(0, Math.round(n)));
}

export function createDmxBuffer() {
  const slots = new Uint8Array(512);
  return {
    slots,
    setChannel(channel, value) {
      const index = dmxChannelIndex(channel);
      if (index >= 0) slots[index] = dmxLevel(value);
    },
    getChannel(channel) {
      const index = dmxChannelIndex(channel);
      return index >= 0 ? slots[index] : 0;
    },
    blackout() {
      slots.fill(0);
    },
    clear() {
      slots.fill(0);
    },
  };
}

// Copies the first 512 levels of `slots` into `packet` at `offset`. Missing
// levels stay 0.
export function copySlots(packet, offset, slots) {
  if (!slots) return;
  if (slots instanceof Uint8Array) {
    packet.set(slots.length > 512 ? slots.subarray(0, 512) : slots, offset);
    return;
  }
  const count = Math.min(512, slots.length >>> 0);
  for (let i = 0; i < count; i++) packet[offset + i] = slots[i];
}

// Sequence numbers run 1..255 and wrap to 1; 0 (no sequencing) is never
// sent. The number `count` packets after `sequence`.
export function dmxSequenceAfter(sequence, count) {
  return ((sequence - 1 + count) % 255) + 1;
}

// A packet engine of one page universe: numbers the packets that `build`
// (universe, slots, sequence, extra) makes, 1..255 and round again.
export function createSequencedEngine(build) {
  let sequence = 1;
  return {
    packet(universe, slots, extra) {
      const packet = build(universe, slots, sequence, extra);
      sequence = dmxSequenceAfter(sequence, 1);
      return packet;
    },
    // The packet that `packet` would make now, without counting it.
    upcoming(universe, slots, extra) {
      return build(universe, slots, sequence, extra);
    },
    // The sequence number the next packet will carry.
    next() {
      return sequence;
    },
  };
}
