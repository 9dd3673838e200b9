// The page's IPv4 checks: address texts, netmasks, and the output's source
// address from the network tab's two fields.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { ipv4Parts, isIpv4, isNetmask, sourceFromFields } from "../../assets/js/shared/ipv4.js";

describe("IPv4 texts and netmasks", () => {
    test("isIpv4 / ipv4Parts", () => {
    const cases = [
      ["192.168.1.10", [192, 168, 1, 10]],
      ["192.168.001.010", [192, 168, 1, 10]],
      ["0.0.0.0", [0, 0, 0, 0]],
      ["255.255.255.255", [255, 255, 255, 255]],
      ["1.2.3", null],
      ["1.2.3.4.5", null],
      ["256.1.1.1", null],
      ["1.2.3.-4", null],
      ["1..2.3", null],
      ["1.2.3.+4", null],
      [" 1.2.3.4", null],
      ["1.2.3.4 ", null],
      ["1.2.3.٤", null], // a non-ASCII digit
      ["", null],
      [null, null],
      [undefined, null],
    ];
    for (const [text, parts] of cases) {
      assert.deepEqual(ipv4Parts(text) && Array.from(ipv4Parts(text)), parts, String(text));
      assert.equal(isIpv4(text), parts !== null, String(text));
    }
  });

  test("isNetmask: ones from the top, then zeros; 0 is none", () => {
    const cases = [
      [[255, 255, 255, 0], true],
      [[255, 255, 255, 255], true],
      [[128, 0, 0, 0], true],
      [[255, 255, 254, 0], true],
      [[0, 0, 0, 0], false],
      [[255, 0, 255, 0], false],
      [[255, 255, 255, 1], false],
      [[0, 255, 255, 255], false],
      [null, false],
    ];
    for (const [parts, ok] of cases) assert.equal(isNetmask(parts), ok, JSON.stringify(parts));
  });
});

describe("local source", () => {
  const BAD = "IP tohoto počítače a maska musí být IPv4. Maska je třeba 255.255.255.0.";
  test("the address and mask texts decide the source", () => {
    const cases = [
      ["", "", { ok: true, source: "" }],
      ["  ", " ", { ok: true, source: "" }],
      [" 10.0.0.5 ", "255.255.255.0", { ok: true, source: "10.0.0.5" }],
      ["10.0.0.5", "", { ok: false, error: BAD }],
      ["", "255.255.255.0", { ok: false, error: BAD }],
      ["10.0.0.5", "0.0.0.0", { ok: false, error: BAD }],
      ["10.0.0.5", "255.0.255.0", { ok: false, error: BAD }],
      ["10.0.0", "255.255.255.0", { ok: false, error: BAD }],
    ];
    for (const [local, mask, want] of cases) {
      assert.deepEqual(sourceFromFields(local, mask), want, `${local} / ${mask}`);
    }
  });
});
