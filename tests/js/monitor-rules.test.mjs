// The monitor's rules without a browser: which universes the page asks to
// hear, how the universe list names and orders them, and what the source
// table shows.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { NOTHING_WATCHED, WATCH_MAX, watchList, watchMessage } from "../../assets/js/shared/monitor-watch.js";
import { routedPageUniverse, universeName, universeRows } from "../../assets/js/shared/monitor-universes.js";
import { droppedCount, sourceCells, sourceText, sourcesShown } from "../../assets/js/shared/monitor-sources.js";

// The default sheet: page universe u sends Art-Net Port-Address u - 1.
const defaultRoutes = () => Array.from({ length: 99 }, (_, i) => ({ protocol: "artnet", out: i }));
const routesWith = (changes) => {
  const routes = defaultRoutes();
  for (const [universe, route] of Object.entries(changes)) routes[universe - 1] = route;
  return routes;
};
const sacnSource = (universes, extra = {}) => ({ protocol: "sACN", ip: "10.0.0.9", cid: "ab", universes, ...extra });
const artnetNode = (universes) => ({ protocol: "Art-Net", ip: "10.0.0.20", universes, live: [], merging: [] });
const sacn = (number) => ({ protocol: "sacn", number });
const artnet = (number) => ({ protocol: "artnet", number });

describe("watchList", () => {
  const cases = [
    {
      name: "default sheet: Port-Addresses 0..98, no sACN",
      routes: defaultRoutes(),
      discovered: [],
      chosen: null,
      sacn: [],
      artnet: Array.from({ length: 99 }, (_, i) => i),
    },
    {
      name: "sACN routes, announced universes, Art-Net nodes' outputs under both protocols and the chosen one, each once",
      routes: routesWith({ 1: { protocol: "sacn", out: 7 }, 2: { protocol: "sacn", out: 7 }, 3: { protocol: "sacn", out: 0 } }),
      discovered: [sacnSource("7, 300, 64000"), artnetNode("5, 400, 0")],
      chosen: sacn(12),
      sacn: [5, 7, 12, 300, 400],
      artnet: [0, ...Array.from({ length: 99 }, (_, i) => i).filter((n) => n > 2), 400],
    },
    {
      name: "a chosen Art-Net universe beside a full sheet takes the place of the last route",
      routes: defaultRoutes(),
      discovered: [],
      chosen: artnet(5000),
      sacn: [],
      artnet: [...Array.from({ length: 98 }, (_, i) => i), 5000],
      left: { sacn: 0, artnet: 1 },
    },
    {
      name: "99 sACN routes: announced universes past them are left and counted",
      routes: Array.from({ length: 99 }, (_, i) => ({ protocol: "sacn", out: i + 1 })),
      discovered: [sacnSource("1, 500, 501")],
      chosen: null,
      sacn: Array.from({ length: 99 }, (_, i) => i + 1),
      artnet: [],
      left: { sacn: 2, artnet: 0 },
    },
    {
      name: "invalid outputs and a chosen universe out of range are not asked for",
      routes: [{ protocol: "artnet", out: 40000 }, { protocol: "sacn", out: 70000 }, { protocol: "artnet", out: 3 }],
      discovered: [sacnSource("")],
      chosen: sacn(0),
      sacn: [],
      artnet: [3],
    },
  ];
  for (const c of cases) {
    test(c.name, () => {
      const list = watchList(c.routes, c.discovered, c.chosen);
      assert.deepEqual(list.sacn, c.sacn);
      assert.deepEqual(list.artnet, c.artnet);
      assert.deepEqual(list.left, c.left || { sacn: 0, artnet: 0 });
      assert.ok(list.sacn.length <= WATCH_MAX && list.artnet.length <= WATCH_MAX);
    });
  }

  test("the message names the chosen universe, or null, and the card when one is set; nothing watched is empty lists", () => {
    const list = { sacn: [1], artnet: [0], left: { sacn: 0, artnet: 0 } };
    assert.deepEqual(watchMessage(list, sacn(1)), { watch: { sacn: [1], artnet: [0] }, chosen: { protocol: "sacn", number: 1 } });
    assert.deepEqual(watchMessage(list, null, ""), { watch: { sacn: [1], artnet: [0] }, chosen: null });
    assert.deepEqual(watchMessage(list, null, "10.0.0.1"), { watch: { sacn: [1], artnet: [0] }, chosen: null, card: "10.0.0.1" });
    assert.equal(JSON.stringify(NOTHING_WATCHED), '{"watch":{"sacn":[],"artnet":[]},"chosen":null}');
  });
});

describe("universe names", () => {
  const routes = routesWith({ 3: { protocol: "sacn", out: 7 }, 4: { protocol: "sacn", out: 7 }, 5: { protocol: "artnet", out: 99999 } });
  const cases = [
    [sacn(7), 3, "U 3"], // the first page universe routed there
    [sacn(1), 0, "sACN 1"],
    [artnet(0), 1, "U 1"],
    [artnet(2), 0, "Art-Net 2"], // page universe 3 sends sACN now
    [artnet(99999), 0, "Art-Net 99999"], // an invalid route is no route
  ];
  for (const [key, page, name] of cases) {
    test(`${key.protocol} ${key.number} is ${name}`, () => {
      assert.equal(routedPageUniverse(key, routes), page);
      assert.equal(universeName(key, routes), name);
    });
  }
});

describe("universeRows", () => {
  const routes = routesWith({ 2: { protocol: "sacn", out: 40 } });
  const heard = [
    { protocol: "sacn", number: 40, sources: 2, rate: 44, heard: true },
    { protocol: "artnet", number: 300, sources: 1, rate: 0, heard: true },
    { protocol: "artnet", number: 0, sources: 1, rate: 30, heard: true },
    { protocol: "sacn", number: 9, sources: 1, rate: 10, heard: true },
  ];
  // Two sources announce 9 (heard by data too) and 12 (announced only).
  const discovered = [sacnSource("9, 12"), sacnSource("12", { ip: "10.0.0.10" }), artnetNode("0, 1")];

  test("routed first in page order, then sACN, then Art-Net; data before announcements; the chosen one always", () => {
    const rows = universeRows(heard, discovered, artnet(7000), routes);
    assert.deepEqual(
      rows.map((r) => [r.name, r.protocol, r.number, r.sources, r.activity, r.chosen]),
      [
        ["U 1", "Art-Net", 0, 1, "30/s", false],
        ["U 2", "sACN", 40, 2, "44/s", false],
        ["sACN 9", "sACN", 9, 1, "10/s", false],
        ["sACN 12", "sACN", 12, 2, "jen ohlášeno", false],
        ["Art-Net 300", "Art-Net", 300, 1, "ticho", false],
        ["Art-Net 7000", "Art-Net", 7000, 0, "ticho", true],
      ],
    );
  });

  test("records that are no universe are left out; nothing heard lists nothing", () => {
    const odd = [null, { protocol: "sacn", number: 0 }, { protocol: "dmx", number: 1 }, { protocol: "artnet", number: 1.5 }];
    assert.deepEqual(universeRows(odd, [], null, routes), []);
    assert.deepEqual(universeRows(undefined, undefined, null, routes), []);
  });
});

describe("sources", () => {
  const console10 = {
    id: 3,
    protocol: "sacn",
    cid: "0123456789abcdef0123456789abcdef",
    name: "Konzole",
    ip: "10.0.0.5",
    universe: 7,
    priority: 100,
    perAddress: true,
    syncAddress: 0,
    preview: false,
    rate: 44,
    sequenceErrors: 2,
    sequence: 17,
    state: "vysílá",
    own: false,
  };
  const node = {
    id: 4,
    protocol: "artnet",
    name: "",
    ip: "10.0.0.6",
    portAddress: 0,
    physical: 1,
    rate: 30,
    sequence: 0,
    state: "ztracen",
    own: false,
  };
  const own = { ...console10, id: 5, name: "Orvanteel", ip: "10.0.0.1", own: true, syncAddress: 9, preview: true };

  test("who a source is in a cell's label", () => {
    assert.equal(sourceText(console10), "Konzole 10.0.0.5");
    assert.equal(sourceText(node), "10.0.0.6");
    assert.equal(sourceText(own), "tento počítač");
    assert.equal(sourceText({ id: 8 }), "zdroj 8");
  });

  test("table cells of each protocol: what the other protocol has stays empty", () => {
    assert.deepEqual(sourceCells(console10), ["Konzole 10.0.0.5", "sACN", "10.0.0.5", "01234567…", "7", "", "100", "ano", "", "", "44", "2", "17", "vysílá"]);
    assert.deepEqual(sourceCells(node), ["10.0.0.6", "Art-Net", "10.0.0.6", "", "0", "1", "", "", "", "", "30", "", "0", "ztracen"]);
    assert.deepEqual(sourceCells(own).slice(0, 1).concat(sourceCells(own).slice(8, 10)), ["tento počítač", "9", "ano"]);
  });

  test("the table shows the chosen universe's sources, all while none is chosen", () => {
    const all = [console10, node, own, null];
    assert.deepEqual(sourcesShown(all, sacn(7)).map((s) => s.id), [3, 5]);
    assert.deepEqual(sourcesShown(all, artnet(0)).map((s) => s.id), [4]);
    assert.deepEqual(sourcesShown(all, artnet(7)), []);
    assert.deepEqual(sourcesShown(all, null).map((s) => s.id), [3, 4, 5]);
  });

  test("dropped datagrams: every count, nested ones too", () => {
    assert.equal(droppedCount({ noRoom: 3, outOfOrder: 2, malformed: { artdmx: 4 }, note: "x" }), 9);
    assert.equal(droppedCount(undefined), 0);
  });
});
