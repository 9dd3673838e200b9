// Routing sheet rules without a browser: reading the stored routes, what a
// committed value does to the routes and the record, and the live marks.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { artnetLive, commitRouteValue, loadRoutes, saveRoutes } from "../../assets/js/page/routes.js";
import { resetState, state } from "../../assets/js/page/state.js";
import { fakePage, plain } from "./helpers.mjs";

const KEY = "orvanteel.dmxRoutes";

function fakeStorage(items = {}) {
  const data = new Map(Object.entries(items));
  return {
    writes: 0,
    getItem: (key) => (data.has(key) ? data.get(key) : null),
    setItem(key, value) {
      this.writes++;
      data.set(key, String(value));
    },
  };
}

// The routing sheet over a fake storage and a document without the sheet,
// with the page state it shares.
function sheet({ stored, discovered = [] } = {}) {
  const storage = fakeStorage(stored === undefined ? {} : { [KEY]: stored });
  resetState();
  fakePage();
  globalThis.localStorage = storage;
  state.discovered = discovered;
  state.routes = loadRoutes();
  return { storage };
}

const defaultRoute = (u) => ({ protocol: "artnet", out: u - 1 });

describe("loadRoutes", () => {
  // [what, stored text, {universe: route} expected; every other universe keeps its default]
  const cases = [
    ["nothing stored", undefined, { 1: defaultRoute(1), 99: defaultRoute(99) }],
    ["text that is not JSON", "[{", {}],
    ["JSON that is not a list", '{"0":{"protocol":"sacn","out":5}}', {}],
    ["JSON null", "null", {}],
    ["first element sACN without a number", '[{"protocol":"sacn"}]', { 1: { protocol: "sacn", out: 1 } }],
    ["numeric text", '[{"protocol":"artnet","out":"12"}]', { 1: { protocol: "artnet", out: 12 } }],
    ["numeric text with spaces and a prefix", '[{"protocol":"sacn","out":" 0x10 "}]', { 1: { protocol: "sacn", out: 16 } }],
    ["7.5 gives the default", '[null,null,{"protocol":"artnet","out":7.5}]', { 3: defaultRoute(3) }],
    ["7.5 on sACN gives u", '[null,null,{"protocol":"sacn","out":7.5}]', { 3: { protocol: "sacn", out: 3 } }],
    ["null and empty text give 0", '[{"protocol":"sacn","out":null},{"out":""}]', { 1: { protocol: "sacn", out: 0 }, 2: { protocol: "artnet", out: 0 } }],
    ["letters give the default", '[{"protocol":"sacn","out":"abc"},{"out":"abc"}]', { 1: { protocol: "sacn", out: 1 }, 2: defaultRoute(2) }],
    ["no range on the number", '[{"out":-3},{"protocol":"sacn","out":70000}]', { 1: { protocol: "artnet", out: -3 }, 2: { protocol: "sacn", out: 70000 } }],
    ["protocol compared exactly", '[{"protocol":"SACN","out":4},{"protocol":"e131","out":5}]', { 1: { protocol: "artnet", out: 4 }, 2: { protocol: "artnet", out: 5 } }],
    ["elements that are not objects", '[5,"sacn",[1],true]', { 1: defaultRoute(1), 2: defaultRoute(2), 3: defaultRoute(3), 4: defaultRoute(4) }],
    ["a short list: the rest default", '[{"protocol":"sacn","out":9}]', { 1: { protocol: "sacn", out: 9 }, 2: defaultRoute(2), 99: defaultRoute(99) }],
  ];
  for (const [what, stored, expected] of cases) {
    test(what, () => {
      sheet({ stored });
      const routes = plain(state.routes);
      assert.equal(routes.length, 99);
      routes.forEach((route, i) => assert.deepEqual(route, expected[i + 1] || defaultRoute(i + 1), `universe ${i + 1}`));
    });
  }

  test("elements beyond the 99th are ignored", () => {
    const list = Array.from({ length: 120 }, () => ({ protocol: "sacn", out: 7 }));
    sheet({ stored: JSON.stringify(list) });
    assert.equal(state.routes.length, 99);
    assert.ok(state.routes.every((route) => route.protocol === "sacn" && route.out === 7));
  });

  test("the record is written whole, members in the order protocol, out", () => {
    const { storage } = sheet({ stored: '[{"out":"5","protocol":"sacn","extra":1}]' });
    saveRoutes();
    const text = storage.getItem(KEY);
    assert.ok(text.startsWith('[{"protocol":"sacn","out":5},{"protocol":"artnet","out":1},'), text);
    assert.equal(JSON.parse(text).length, 99);
  });
});

// A sheet cell as commitRouteValue sees it.
const cell = (row, col) => ({ dataset: { row: String(row), col } });

describe("commitRouteValue", () => {
  // [what, column, selected rows (in selection order), edited row, value, {row: expected route}, saved]
  const cases = [
    ["four Out cells numbered from the top", "out", [2, 3, 4, 5], 2, "1", { 2: 1, 3: 2, 4: 3, 5: 4 }, true],
    ["selected from the bottom up: the top row still gets the number", "out", [5, 4, 3, 2], 5, "1", { 2: 1, 3: 2, 4: 3, 5: 4 }, true],
    ["number read with spaces and a prefix", "out", [0, 1], 0, " 0x10 ", { 0: 16, 1: 17 }, true],
    ["an emptied field numbers from 0", "out", [7, 8], 7, "", { 7: 0, 8: 1 }, true],
    ["negative numbers are taken", "out", [1, 2], 1, "-2", { 1: -2, 2: -1 }, true],
    ["letters change nothing", "out", [2, 3, 4, 5], 2, "abc", {}, false],
    ["a fraction changes nothing", "out", [2, 3], 2, "1.5", {}, false],
    ["one Out cell", "out", [10], 10, "42", { 10: 42 }, true],
    ["no selection: the edited cell alone", "out", [], 10, "42", { 10: 42 }, true],
    ["an emptied single field gives 0", "out", [], 10, "", { 10: 0 }, true],
    ["one selected cell elsewhere: the edited cell takes the number", "out", [20], 10, "42", { 10: 42 }, true],
  ];
  for (const [what, col, selected, edited, value, expected, saved] of cases) {
    test(what, () => {
      const { storage } = sheet();
      state.routeSheet.cells = selected.map((row) => cell(row, col));
      state.routeSheet.anchor = state.routeSheet.cells[0] || null;
      commitRouteValue(cell(edited, col), value);
      plain(state.routes).forEach((route, i) =>
        assert.deepEqual(route, { protocol: "artnet", out: i in expected ? expected[i] : i }, `row ${i}`),
      );
      assert.equal(storage.writes, saved ? 1 : 0);
      if (saved) assert.deepEqual(JSON.parse(storage.getItem(KEY)), plain(state.routes));
    });
  }

  test("selected cells of the other column are not targets", () => {
    sheet();
    state.routeSheet.cells = [cell(3, "protocol"), cell(4, "protocol")];
    commitRouteValue(cell(3, "out"), "50");
    assert.deepEqual(plain(state.routes).slice(2, 6).map((r) => r.out), [2, 50, 4, 5]);
  });

  // [value, protocol every target gets]
  for (const [value, protocol] of [["sacn", "sacn"], ["artnet", "artnet"], ["SACN", "artnet"], ["", "artnet"]]) {
    test(`protocol cells 1 to 10 given "${value}" become ${protocol}, numbers kept`, () => {
      sheet({ stored: JSON.stringify(Array.from({ length: 99 }, (_, i) => ({ protocol: "sacn", out: 100 + i }))) });
      state.routeSheet.cells = Array.from({ length: 10 }, (_, row) => cell(row, "protocol"));
      commitRouteValue(cell(4, "protocol"), value);
      plain(state.routes).forEach((route, i) =>
        assert.deepEqual(route, { protocol: i < 10 ? protocol : "sacn", out: 100 + i }, `row ${i}`),
      );
    });
  }
});

describe("artnetLive", () => {
  const artnet = (live) => ({ protocol: "Art-Net", ip: "10.0.0.9", live });
  // [what, discovered, output number, live?]
  const cases = [
    ["no scan result", [], 5, false],
    ["an Art-Net node outputting 5", [artnet([5])], 5, true],
    ["another number", [artnet([5])], 4, false],
    ["repeats and several nodes", [artnet([]), artnet([1, 7, 7])], 7, true],
    ["an sACN record never counts", [{ protocol: "sACN", ip: "10.0.0.9", live: [5] }], 5, false],
    ["a record without a live list", [artnet(null), { protocol: "Art-Net" }], 0, false],
    ["a missing record", [null, artnet([0])], 0, true],
    ["Port-Address 0", [artnet([0])], 0, true],
  ];
  for (const [what, discovered, out, expected] of cases) {
    test(what, () => {
      sheet({ discovered });
      assert.equal(artnetLive(out, state.discovered), expected);
    });
  }
});
