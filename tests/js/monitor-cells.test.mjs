// The monitor grid's rules without a browser: a level's three formats, the
// levels read from base64, source colours, the arrows' moves, and the
// fixtures' outlines over the 32 × 16 cells.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { cellText, decodeLevels, levelFormat, nextCell, sourceColour, spokenLevel } from "../../assets/js/shared/monitor-cells.js";
import { fixtureName, fixtureOutlines } from "../../assets/js/shared/monitor-outlines.js";

describe("levels", () => {
  // [level, format, cell, label]
  const cases = [
    [0, "dmx", "0", "0"],
    [255, "dmx", "255", "255"],
    [0, "percent", "0", "0 %"],
    [128, "percent", "50", "50 %"],
    [1, "percent", "0", "0 %"], // under half a percent
    [3, "percent", "1", "1 %"],
    [255, "percent", "100", "100 %"],
    [10, "hex", "0A", "0A"],
    [255, "hex", "FF", "FF"],
    [17, "octal", "17", "17"], // an unknown format is the default
  ];
  for (const [level, format, cell, label] of cases) {
    test(`${level} as ${format}`, () => {
      assert.equal(cellText(level, format), cell);
      assert.equal(spokenLevel(level, format), label);
    });
  }
  test("a stored format is kept only when it names one", () => {
    assert.deepEqual(["hex", "percent", "dmx", null, "HEX"].map(levelFormat), ["hex", "percent", "dmx", "dmx", "dmx"]);
  });

  test("base64 of 512 bytes, a shorter text, and text that is no base64", () => {
    const bytes = Buffer.alloc(512);
    bytes[0] = 255; // address 1
    bytes[11] = 128; // address 12
    bytes[511] = 7; // address 512
    const into = new Uint8Array(512).fill(9);
    assert.equal(decodeLevels(bytes.toString("base64"), into), true);
    assert.deepEqual([into[0], into[11], into[100], into[511]], [255, 128, 0, 7]);

    // Three bytes: the rest reads 0, nothing of the last message stays.
    assert.equal(decodeLevels(Buffer.from([1, 2, 3]).toString("base64"), into), true);
    assert.deepEqual([...into.subarray(0, 4), into[511]], [1, 2, 3, 0, 0]);

    assert.equal(decodeLevels("***", into), false);
    assert.deepEqual([...into.subarray(0, 3)], [1, 2, 3]);
  });
});

describe("source colours", () => {
  test("stable per id, apart for neighbours, none without a source, grey for the desk's own", () => {
    assert.equal(sourceColour(0, false), null);
    assert.deepEqual(sourceColour(5, false), sourceColour(5, false));
    const hue = (id) => Number(/hsl\((\d+)/.exec(sourceColour(id, false).background)[1]);
    for (let id = 1; id < 40; id++) {
      const apart = Math.abs(hue(id) - hue(id + 1));
      assert.ok(Math.min(apart, 360 - apart) >= 30, `ids ${id} and ${id + 1}`);
    }
    assert.match(sourceColour(5, true).background, /hsl\(0 0% /);
    assert.doesNotMatch(sourceColour(5, false).background, / 0% /);
  });
});

describe("nextCell", () => {
  // [from index, key, to index]; index 0 is address 1, a row is 32 cells.
  const cases = [
    [0, "ArrowRight", 1],
    [31, "ArrowRight", 32], // row end to the next row
    [511, "ArrowRight", 0], // last to first
    [0, "ArrowLeft", 511],
    [32, "ArrowLeft", 31],
    [5, "ArrowDown", 37],
    [485, "ArrowDown", 5], // bottom row to the top
    [5, "ArrowUp", 485],
    [40, "Home", 32],
    [40, "End", 63],
    [40, "a", 40],
  ];
  for (const [from, key, to] of cases) {
    test(`${key} from ${from}`, () => assert.equal(nextCell(from, key), to));
  }
});

describe("fixtureOutlines", () => {
  const fixture = (unit, universe, address, footprint, model = "Wash") => ({
    unit_number: unit,
    model,
    footprint,
    patch: { universe_number: universe, start_address: address, footprint },
  });
  const sides = (cell) => ["top", "right", "bottom", "left"].filter((side) => cell.sides[side]).join(" ");

  test("a fixture over a row's end: each cell's outer sides, the name in its first cell", () => {
    // Address 30, footprint 4: cells 29, 30, 31 end row 1, cell 32 starts row 2.
    const cells = fixtureOutlines([fixture(3, 2, 30, 4)], 2);
    assert.deepEqual(
      [28, 29, 30, 31, 32, 33].map((i) => (cells[i] ? sides(cells[i]) : null)),
      [null, "top bottom left", "top bottom", "top right bottom", "top right bottom left", null],
    );
    assert.deepEqual([cells[29].first, cells[29].name, cells[29].nameCells], [true, "#3 Wash", 3]);
    assert.equal(cells[30].first, false);
  });

  test("a block over rows: inner cells have no sides", () => {
    // Address 1, footprint 70: rows 1 and 2 whole, 6 cells of row 3.
    const cells = fixtureOutlines([fixture(1, 1, 1, 70)], 1);
    assert.equal(sides(cells[0]), "top left");
    assert.equal(sides(cells[33]), "");
    assert.equal(sides(cells[40]), "bottom"); // nothing of it under
    assert.equal(sides(cells[69]), "right bottom");
    assert.equal(cells[0].nameCells, 32);
  });

  const cases = [
    { name: "other page universes and unpatched fixtures are left out", fixtures: [fixture(1, 3, 1, 4), { unit_number: 2, patch: null }], page: 1, covered: [] },
    { name: "no page universe (the chosen universe is not routed): no outlines", fixtures: [fixture(1, 1, 1, 4)], page: 0, covered: [] },
    { name: "a footprint past 512 is cut", fixtures: [fixture(1, 1, 510, 8)], page: 1, covered: [509, 510, 511] },
    { name: "no footprint: the start address", fixtures: [{ unit_number: 1, patch: { universe_number: 1, start_address: 9 } }], page: 1, covered: [8] },
    { name: "a start past 512 covers nothing", fixtures: [fixture(1, 1, 513, 2)], page: 1, covered: [] },
  ];
  for (const c of cases) {
    test(c.name, () => {
      const cells = fixtureOutlines(c.fixtures, c.page);
      assert.equal(cells.length, 512);
      assert.deepEqual(cells.flatMap((cell, i) => (cell ? [i] : [])), c.covered);
    });
  }

  test("overlapping fixtures: the first listed keeps the cell, which says so", () => {
    const cells = fixtureOutlines([fixture(1, 1, 1, 4, "A"), fixture(2, 1, 3, 4, "B")], 1);
    assert.deepEqual(cells.slice(0, 6).map((c) => [c.name, c.overlap]), [
      ["#1 A", false],
      ["#1 A", false],
      ["#1 A", true],
      ["#1 A", true],
      ["#2 B", false],
      ["#2 B", false],
    ]);
  });

  test("a fixture's name: head number and model, either alone", () => {
    assert.deepEqual(
      [fixtureName({ unit_number: 7, model: "Spot" }), fixtureName({ model: "Spot" }), fixtureName({ unit_number: 7 }), fixtureName(null)],
      ["#7 Spot", "Spot", "#7", ""],
    );
  });
});
