// Painting rules: channel classification, lamp-on and shutter-open levels,
// the level table, and whole paints into real universe buffers.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { createDmxBuffer } from "../../assets/js/shared/buffer.js";
import { channelLevel, fixtureChannels, isLamp, isPatched, isPosition, isShutterLamp, lampOnValue, paintInto, positionMoves } from "../../assets/js/page/painting.js";
import { defaultPanModes } from "../../assets/js/page/pan-modes.js";
import { plain } from "./helpers.mjs";

const [bordel, rotate, tiltOnly, panOnly] = defaultPanModes();

const ch = (name, more = {}) => ({ attribute: name, ...more });

describe("channel classification", () => {
  // [channel, lamp, shutter, position]
  const cases = [
    [ch("Dimmer"), true, false, false],
    [ch("Dimmer 2"), true, false, false],
    [ch("dimmer_fine"), true, false, false],
    [ch("Master intensity"), true, false, false],
    [ch("Dimmer2"), false, false, false],
    [ch("Shutter"), true, true, false],
    [ch("Shutter/Strobe"), true, true, false],
    [ch("  STROBE "), true, true, false],
    [ch("Strobe rate"), false, false, false],
    [ch("Pan"), false, false, true],
    [ch(" TILT"), false, false, true],
    [ch("Pan fine"), false, false, false],
    [ch("Tilt-fine"), false, false, false],
    [ch("Zářivost dimmer"), true, false, false], // diacritics separate words
    [ch("Čdimmer"), true, false, false],
    [{ attribute: "", name: "Dimmer" }, true, false, false],
    [{ attribute: null, name: "Tilt" }, false, false, true],
    [{ attribute: "Color", name: "Dimmer" }, false, false, false],
    [{ name: "" }, false, false, false],
    [{}, false, false, false],
  ];
  for (const [channel, lamp, shutter, position] of cases) {
    test(JSON.stringify(channel), () => {
      assert.equal(isLamp(channel), lamp, "lamp");
      assert.equal(isShutterLamp(channel), shutter, "shutter");
      assert.equal(isPosition(channel), position, "position");
    });
  }

  test("a position channel moves only on the pattern's axes", () => {
    assert.equal(positionMoves(ch("Pan"), "both"), true);
    assert.equal(positionMoves(ch("Pan"), "tilt"), false);
    assert.equal(positionMoves(ch("Tilt"), "tilt"), true);
    assert.equal(positionMoves(ch("Tilt"), "pan"), false);
    assert.equal(positionMoves(ch("Pan fine"), "both"), false);
  });
});

describe("lamp-on and shutter-open values", () => {
  const open = (from) => ({ name: "Open", dmx_from: from });
  const cases = [
    ["dimmer, locate 0", ch("Dimmer", { locate_value: 0 }), 255],
    ["dimmer, no locate", ch("Dimmer"), 255],
    ["dimmer, locate 180", ch("Dimmer", { locate_value: 180 }), 180],
    ["dimmer, locate as text", ch("Dimmer", { locate_value: "90" }), 90],
    ["dimmer, highlight 0 wins", ch("Dimmer", { locate_value: 180, highlight_value: 0 }), 0],
    ["dimmer, highlight 77", ch("Dimmer", { highlight_value: 77 }), 77],
    ["dimmer, highlight null", ch("Dimmer", { highlight_value: null, locate_value: 40 }), 40],
    [
      "shutter, open ranges: smallest after trim and case",
      ch("Shutter", { ranges: [{ name: "Closed", dmx_from: 0 }, open(20), { name: " open ", dmx_from: 8 }] }),
      8,
    ],
    ["shutter, open from as text", ch("Shutter", { ranges: [open("15"), open(30)] }), 15],
    ["shutter, no open range, locate 0", ch("Shutter", { locate_value: 0, ranges: [{ name: "Closed", dmx_from: 0 }] }), 32],
    ["shutter, no ranges, locate 50", ch("Shutter", { locate_value: 50 }), 50],
    ["shutter, ranges not a list", ch("Shutter", { ranges: "open" }), 32],
    ["strobe is a shutter", ch("Strobe", { ranges: [open(12)] }), 12],
    ["shutter, highlight first", ch("Shutter", { highlight_value: 3, ranges: [open(12)] }), 3],
    ["shutter, a non-number open start gives way to a number", ch("Shutter", { ranges: [open("x"), open(44)] }), 44],
  ];
  for (const [name, channel, level] of cases) {
    test(name, () => assert.equal(lampOnValue(channel), level));
  }

  test("open ranges whose starts name no number are written as 0", () => {
    const buffer = createDmxBuffer();
    buffer.setChannel(1, lampOnValue(ch("Shutter", { ranges: [open("x")] })));
    assert.equal(buffer.getChannel(1), 0);
  });
});

describe("channel level table", () => {
  const locate = { mode: "locate", pattern: bordel, step: 0 };
  const pantilt = (pattern, step) => ({ mode: "pantilt", pattern, step });
  // [what, channel, live, look, level]
  const cases = [
    ["lamp of a live fixture in locate", ch("Dimmer", { locate_value: 200 }), true, locate, 200],
    ["lamp of a fixture that is not live", ch("Dimmer", { locate_value: 200 }), false, locate, 0],
    ["lamp of the live fixture in pan/tilt", ch("Dimmer", { locate_value: 200 }), true, pantilt(bordel, 1), 0],
    ["pan of the live fixture, bordel step 1", ch("Pan", { locate_value: 9 }), true, pantilt(bordel, 1), 128],
    ["tilt, bordel step 3", ch("Tilt", { locate_value: 9 }), true, pantilt(bordel, 3), 255],
    ["step wraps around the pattern", ch("Tilt", { locate_value: 9 }), true, pantilt(bordel, 6), 0],
    ["pan with tilt only stays at locate", ch("Pan", { locate_value: 9 }), true, pantilt(tiltOnly, 1), 9],
    ["tilt with pan only stays at locate", ch("Tilt", { locate_value: 9 }), true, pantilt(panOnly, 1), 9],
    ["all rotate moves pan", ch("Pan", { locate_value: 9 }), true, pantilt(rotate, 1), 255],
    ["pan in locate mode", ch("Pan", { locate_value: 9 }), true, locate, 9],
    ["pan of a fixture that is not live", ch("Pan", { locate_value: 9 }), false, pantilt(bordel, 1), 9],
    ["fine channel stays at locate", ch("Tilt fine", { locate_value: 4 }), true, pantilt(tiltOnly, 1), 4],
    ["other channel, locate 0", ch("Zoom", { locate_value: 0 }), false, locate, 0],
    ["other channel without locate", ch("Zoom"), true, locate, 0],
    ["other channel, locate null", ch("Zoom", { locate_value: null }), true, locate, 0],
  ];
  for (const [name, channel, live, look, level] of cases) {
    test(name, () => assert.equal(Number(channelLevel(channel, live, look)), level));
  }
});

describe("patch and channel list", () => {
  test("fixtureChannels prefers channels, then dmx_channels", () => {
    const a = [ch("Pan")];
    const b = [ch("Tilt")];
    assert.equal(fixtureChannels({ channels: a, dmx_channels: b }), a);
    assert.equal(fixtureChannels({ channels: "x", dmx_channels: b }), b);
    assert.deepEqual(plain(fixtureChannels({ channels: null })), []);
    assert.deepEqual(plain(fixtureChannels(null)), []);
  });

  const patched = [
    [{ patch: { universe_number: 1, start_address: 1 } }, true],
    [{ patch: { start_address: 0 } }, true],
    [{ patch: { start_address: "" } }, true],
    [{ patch: { universe_number: 1, start_address: null } }, false],
    [{ patch: { universe_number: 1 } }, false],
    [{ patch: null }, false],
    [{}, false],
    [null, false],
  ];
  for (const [fixture, expected] of patched) {
    test(`isPatched ${JSON.stringify(fixture)}`, () => assert.equal(isPatched(fixture), expected));
  }
});

describe("painting into the buffers", () => {
  const fresh = () => Array.from({ length: 99 }, () => createDmxBuffer());
  const dimmerAndPan = (id, universe, start, more = {}) => ({
    id,
    patch: { universe_number: universe, start_address: start },
    channels: [
      ch("Dimmer", { channel_number: 1, locate_value: 200 }),
      ch("Pan", { channel_number: 2, locate_value: 40 }),
      ch("Tilt", { channel_number: 3, locate_value: 50 }),
      ch("Tilt fine", { channel_number: 4, locate_value: 60 }),
    ],
    ...more,
  });
  const locate = { mode: "locate", pattern: bordel, step: 0 };
  const levels = (buffer, from, count) => Array.from({ length: count }, (_, i) => buffer.getChannel(from + i));

  test("every patched fixture stands at locate with closed lamps; the live one opens", () => {
    const buffers = fresh();
    paintInto(buffers, [dimmerAndPan(1, 1, 1), dimmerAndPan(2, 1, 11)], 2, locate);
    assert.deepEqual(levels(buffers[0], 1, 4), [0, 40, 50, 60]);
    assert.deepEqual(levels(buffers[0], 11, 4), [200, 40, 50, 60]);
  });

  test("live ids compare by type and value", () => {
    const buffers = fresh();
    paintInto(buffers, [dimmerAndPan(7, 1, 1), dimmerAndPan("8", 1, 11)], "7", locate);
    assert.equal(buffers[0].getChannel(1), 0);
    paintInto(buffers, [dimmerAndPan(7, 1, 1), dimmerAndPan("8", 1, 11)], "8", locate);
    assert.equal(buffers[0].getChannel(11), 200);
  });

  test("a paint starts from black", () => {
    const buffers = fresh();
    buffers[4].setChannel(100, 99);
    paintInto(buffers, [], null, locate);
    assert.equal(buffers[4].getChannel(100), 0);
  });

  test("tilt only: tilt alternates, pan and tilt fine hold, lamps closed", () => {
    const buffers = fresh();
    const seen = [0, 1, 2, 3].map((step) => {
      paintInto(buffers, [dimmerAndPan(1, 1, 1)], 1, { mode: "pantilt", pattern: tiltOnly, step });
      return levels(buffers[0], 1, 4);
    });
    assert.deepEqual(seen, [
      [0, 40, 0, 60],
      [0, 40, 255, 60],
      [0, 40, 0, 60],
      [0, 40, 255, 60],
    ]);
  });

  test("addresses beyond 512 are dropped", () => {
    const buffers = fresh();
    paintInto(buffers, [dimmerAndPan(1, 1, 510)], null, locate);
    assert.deepEqual(levels(buffers[0], 510, 3), [0, 40, 50]);
    assert.equal(buffers[1].getChannel(1), 0);
  });

  test("start address 0 counts as patched; channel 1 falls on address 0", () => {
    const buffers = fresh();
    paintInto(buffers, [dimmerAndPan(1, 1, 0)], null, locate);
    assert.deepEqual(levels(buffers[0], 1, 3), [40, 50, 60]);
  });

  for (const universe of [0, 100, 2.5, "x", null]) {
    test(`universe ${JSON.stringify(universe)} is not painted`, () => {
      const buffers = fresh();
      paintInto(buffers, [dimmerAndPan(1, universe, 1)], null, locate);
      assert.ok(buffers.every((buffer) => buffer.slots.every((level) => level === 0)));
    });
  }

  test("numeric text universe and start address", () => {
    const buffers = fresh();
    paintInto(buffers, [dimmerAndPan(1, "3", "5")], null, locate);
    assert.equal(buffers[2].getChannel(6), 40);
  });

  test("overlapping patches: the later fixture decides", () => {
    const buffers = fresh();
    const later = { id: 2, patch: { universe_number: 1, start_address: 2 }, channels: [ch("Zoom", { channel_number: 1, locate_value: 7 })] };
    paintInto(buffers, [dimmerAndPan(1, 1, 1), later], null, locate);
    assert.equal(buffers[0].getChannel(2), 7);
  });

  test("channels without a number and entries that are no objects are skipped", () => {
    const buffers = fresh();
    const odd = { id: 1, patch: { universe_number: 1, start_address: 1 }, channels: [null, ch("Zoom", { locate_value: 5 }), ch("Zoom", { channel_number: 2, locate_value: 6 })] };
    paintInto(buffers, [odd, null, "x"], null, locate);
    assert.deepEqual(levels(buffers[0], 1, 2), [0, 6]);
  });
});
