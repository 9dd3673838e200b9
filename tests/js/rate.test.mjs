// The frame-rate setting: what the field and the stored record accept, and
// that a stored rate survives the pan/tilt settings being saved.
import { test } from "node:test";
import assert from "node:assert/strict";
import { deskRecordText, storedFps } from "../../assets/js/page/desk-record.js";
import { parseFps } from "../../assets/js/shared/frame-rate.js";
import { defaultPanGaps, defaultPanModes } from "../../assets/js/page/pan-modes.js";

test("whole numbers 1..44 only, numeric text counts", () => {
  const cases = [
    [1, 1],
    [44, 44],
    ["40", 40],
    [" 12 ", 12],
    [0, null],
    [45, null],
    [-3, null],
    [2.5, null],
    ["", null],
    ["  ", null],
    ["abc", null],
    [null, null],
    [undefined, null],
    [true, null],
    [NaN, null],
    [Infinity, null],
  ];
  for (const [value, want] of cases) assert.equal(parseFps(value), want, JSON.stringify(value));
});

test("the rate is read back from the desk record with the pan/tilt settings", () => {
  const text = deskRecordText("locate", "bordel", defaultPanGaps(), defaultPanModes(), 25);
  assert.equal(JSON.parse(text).fps, 25);
  assert.equal(storedFps(text), 25);
  for (const bad of [null, "", "{", "[]", '{"fps":0}', '{"fps":"x"}', '{"mode":"locate"}']) assert.equal(storedFps(bad), null, String(bad));
  assert.equal(JSON.parse(deskRecordText("locate", "bordel", defaultPanGaps(), defaultPanModes())).fps, undefined);
});
