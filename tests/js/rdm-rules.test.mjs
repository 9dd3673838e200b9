// The RDM view's rules without a browser: universes through the routing
// sheet, the state of each device against the project, fixtures no device
// answers for, and the Czech failure reasons.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import {
  addressInput,
  pageUniverseOf,
  problemText,
  rdmRows,
  rowReason,
} from "../../assets/js/shared/rdm-rules.js";

const defaultRoutes = Array.from({ length: 99 }, (_, i) => ({ protocol: "artnet", out: i }));

const device = (uid, portAddress, startAddress, footprint, extra = {}) => ({
  uid,
  node: "10.0.0.2",
  portAddress,
  startAddress,
  footprint,
  problems: [],
  ...extra,
});
const fixture = (universe, address, footprint, extra = {}) => ({
  unit_number: extra.unit || 1,
  footprint,
  patch: { universe_number: universe, start_address: address },
  ...extra,
});

describe("pageUniverseOf", () => {
  test("default routing: Port-Address u - 1 is page universe u", () => {
    assert.equal(pageUniverseOf(0, defaultRoutes), 1);
    assert.equal(pageUniverseOf(98, defaultRoutes), 99);
    assert.equal(pageUniverseOf(99, defaultRoutes), 0);
  });
  test("a rerouted sheet: the first Art-Net route to it wins, sACN routes never", () => {
    const routes = defaultRoutes.map((r) => ({ ...r }));
    routes[0] = { protocol: "sacn", out: 5 };
    routes[3] = { protocol: "artnet", out: 300 };
    routes[7] = { protocol: "artnet", out: 300 };
    assert.equal(pageUniverseOf(300, routes), 4);
    assert.equal(pageUniverseOf(0, routes), 0);
    assert.equal(pageUniverseOf(5, routes), 6);
  });
});

describe("rdmRows", () => {
  test("each state, the fixtures not found, and the order by universe and address", () => {
    const devices = [
      device("4a4c:00000004", 1, 1, 10), // universe 2: nothing patched there
      device("4a4c:00000001", 0, 1, 16), // matches fixture 1
      device("4a4c:00000002", 0, 17, 8), // fixture there takes 12: other mode
      device("4a4c:00000003", 0, 40, 4), // not in the project
      device("4a4c:00000005", 2, 1, 10), // 1-10 and 8-12 overlap on universe 3
      device("4a4c:00000006", 2, 8, 5),
      device("4a4c:00000007", 2, 13, 4), // touches, does not overlap
    ];
    const fixtures = [
      fixture(1, 1, 16),
      fixture(1, 17, 12),
      fixture(1, 100, 4, { unit: 9 }), // nobody answers at 1-100
      fixture(1, 200, 4, { unit: 10 }), // nor at 1-200
      fixture(3, 13, 4),
      { footprint: 4, patch: null }, // unpatched: never listed
    ];
    const rows = rdmRows(devices, fixtures, defaultRoutes);
    const summary = rows.map((row) =>
      row.kind === "device"
        ? `${row.universe}-${row.device.startAddress} ${row.device.uid} ${row.state}`
        : `${row.universe}-${row.address} fixture ${row.state}`,
    );
    assert.deepEqual(summary, [
      "1-1 4a4c:00000001 sedí",
      "1-17 4a4c:00000002 jiný režim",
      "1-40 4a4c:00000003 není v projektu",
      "1-100 fixture nenalezeno",
      "1-200 fixture nenalezeno",
      "2-1 4a4c:00000004 není v projektu",
      "3-1 4a4c:00000005 překryv",
      "3-8 4a4c:00000006 překryv",
      "3-13 4a4c:00000007 sedí",
    ]);
  });

  test("the patch's own footprint wins over the fixture's", () => {
    const fixtures = [{ footprint: 4, patch: { universe_number: 1, start_address: 1, footprint: 16 } }];
    assert.equal(rdmRows([device("a:1", 0, 1, 16)], fixtures, defaultRoutes)[0].state, "sedí");
  });

  test("a device on an unrouted Port-Address has no universe and matches no fixture", () => {
    const rows = rdmRows([device("4a4c:00000001", 500, 1, 16)], [fixture(1, 1, 16)], defaultRoutes);
    // The fixture row first: rows without a universe come last.
    assert.equal(rows[0].kind, "fixture");
    assert.equal(rows[0].state, "nenalezeno");
    assert.equal(rows[1].kind, "device");
    assert.equal(rows[1].universe, 0);
    assert.equal(rows[1].state, "není v projektu");
  });

  test("a device without DEVICE_INFO has no state, only its reason, and overlaps nothing", () => {
    const silent = device("4a4c:00000009", 0, null, null, {
      problems: [{ pid: 0x0060, command: "get", failure: "noAnswer" }],
    });
    const rows = rdmRows([silent, device("4a4c:00000001", 0, 1, 16)], [], defaultRoutes);
    const row = rows.find((r) => r.device && r.device.uid === "4a4c:00000009");
    assert.equal(row.state, "");
    assert.equal(row.reason, "Údaje zařízení: zařízení neodpovědělo");
    assert.equal(rows.find((r) => r.device.uid === "4a4c:00000001").state, "není v projektu");
  });
});

describe("reasons", () => {
  const cases = [
    [{ pid: 0x00f0, failure: "nack", nack: 6 }, "Adresa: zařízení odmítlo (hodnota je mimo rozsah)"],
    [{ pid: 0x1000, failure: "noAnswer" }, "Identifikace: zařízení neodpovědělo"],
    [{ pid: 0x00e0, failure: "nack", nack: 0x0123 }, "Režim: zařízení odmítlo (kód 0x0123)"],
    [{ pid: 0x0060, failure: "badAnswer" }, "Údaje zařízení: odpověď nejde přečíst"],
    [{ pid: 0x0082, failure: "deadline" }, "hledání skončilo dřív, než zařízení odpovědělo"],
  ];
  for (const [problem, text] of cases) test(text, () => assert.equal(problemText(problem), text));

  test("a label the device does not know is no reason to show", () => {
    assert.equal(rowReason([{ pid: 0x0082, failure: "nack", nack: 0 }]), "");
    assert.equal(
      rowReason([
        { pid: 0x0082, failure: "nack", nack: 0 },
        { pid: 0x00f0, failure: "nack", nack: 4 },
      ]),
      "Adresa: zařízení odmítlo (zápis je zakázaný)",
    );
  });
});

test("addressInput takes 1 to 512 only", () => {
  const cases = [
    ["1", 1],
    [" 512 ", 512],
    ["0", null],
    ["513", null],
    ["12a", null],
    ["1.5", null],
    ["", null],
    ["-3", null],
  ];
  for (const [text, expected] of cases) assert.equal(addressInput(text), expected, text);
});
