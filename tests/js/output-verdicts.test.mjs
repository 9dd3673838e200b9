// Whether the desk's output wins the fixture under test, and what each
// Art-Net node's outputs end up with: pure rules over the monitor's data.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { outputVerdict } from "../../assets/js/shared/output-wins.js";
import { nodeOutputs } from "../../assets/js/shared/node-outputs.js";

const OWN = 1;
const CONSOLE = 2;
const PULT = 3;
const sources = new Map([
  [OWN, { id: OWN, protocol: "sacn", name: "Orvanteel", ip: "10.0.0.2", priority: 100, own: true }],
  [CONSOLE, { id: CONSOLE, protocol: "sacn", name: "Konzole", ip: "10.0.0.5", priority: 150 }],
  [PULT, { id: PULT, protocol: "sacn", name: "Pult", ip: "10.0.0.7", priority: 100, perAddress: true }],
]);
// Fixture #1 at 11..16 of page universe 1, which goes to sACN 7.
const fixture = { id: 1, unit_number: 1, model: "Wash", footprint: 6, patch: { universe_number: 1, start_address: 11 } };
const routes = [{ protocol: "sacn", out: 7 }, { protocol: "artnet", out: 3 }];

function universe(blocks, priorities) {
  const data = { levels: new Uint8Array(512), winners: new Array(512).fill(0) };
  for (const [from, to, winner] of blocks) data.winners.fill(winner, from - 1, to);
  if (priorities) data.priorities = new Uint8Array(512).fill(priorities);
  return data;
}

describe("outputVerdict", () => {
  const base = { fixture, routes, running: true, settled: true, sources };
  // [case, changes to base, verdict]
  const cases = [
    ["own stream wins every channel", { universes: new Map([[1, universe([[1, 512, OWN]])]]) }, { wins: true, text: "Výstup vyhrává" }],
    [
      "a console at a higher priority wins some of the fixture's channels",
      { universes: new Map([[1, universe([[1, 512, OWN], [14, 16, CONSOLE]])]]) },
      { wins: false, text: "Výstup nevyhrává: Konzole 10.0.0.5 (priorita 150) vyhrává 3 z 6 kanálů" },
    ],
    [
      "a per-address source names its priority over the fixture",
      { universes: new Map([[1, universe([[11, 16, PULT]], 180)]]) },
      { wins: false, text: "Výstup nevyhrává: Pult 10.0.0.7 (priorita 180) vyhrává 6 z 6 kanálů" },
    ],
    [
      "the own stream not heard yet right after the start",
      { settled: false, universes: new Map() },
      { wins: false, text: "Ověřuji, co síť slyší…" },
    ],
    [
      "the own stream never came round",
      { universes: new Map() },
      {
        wins: false,
        text: "Vlastní výstup na sACN 7 monitor neslyší: zkontroluj síťovou kartu (IP tohoto počítače).",
      },
    ],
    [
      "Art-Net: the desk cannot hear it, but names who else sends there",
      {
        fixture: { ...fixture, patch: { universe_number: 2, start_address: 1 } },
        artNetSenders: new Map([[3, [{ id: 9, protocol: "artnet", name: "grandMA", ip: "10.0.0.40" }]]]),
      },
      {
        wins: false,
        text: "Art-Net jde přímo do uzlů, vlastní výstup monitor neslyší. Na Port-Address 3 posílá i grandMA 10.0.0.40.",
      },
    ],
    ["output stopped: nothing to say", { running: false }, null],
    ["no fixture under test", { fixture: null }, null],
    ["a route that sends nothing", { routes: [{ protocol: "sacn", out: 70000 }] }, null],
  ];
  for (const [name, change, verdict] of cases) {
    test(name, () => assert.deepEqual(outputVerdict({ ...base, ...change }), verdict));
  }
});

describe("nodeOutputs", () => {
  const node = (device, ip, universes, merging = []) => ({ protocol: "Art-Net", device, ip, universes, merging });
  const artnet = (id, portAddress, name, extra = {}) => ({ id, protocol: "artnet", portAddress, name, ip: `10.0.0.${id}`, ...extra });
  const sacn = (id, universe, name) => ({ id, protocol: "sacn", universe, name, ip: `10.0.0.${id}`, priority: 100 });
  const heard = [
    artnet(11, 1, "grandMA"),
    artnet(12, 1, "Onyx"),
    artnet(13, 1, "QLC"),
    artnet(14, 2, "grandMA"),
    sacn(21, 2, "Konzole"),
    artnet(15, 5, "Orvanteel", { own: true }),
  ];

  test("per output: senders of both protocols and each warning", () => {
    const nodes = nodeOutputs(
      [node("Uzel A", "10.0.0.50", "1, 2, 3", [3]), { protocol: "sACN", ip: "10.0.0.60", universes: "1" }],
      heard,
      new Set([3]),
    );
    assert.deepEqual(nodes, [
      {
        name: "Uzel A (10.0.0.50)",
        outputs: [
          {
            portAddress: 1,
            artNet: ["grandMA 10.0.0.11", "Onyx 10.0.0.12", "QLC 10.0.0.13"],
            sacn: [],
            warnings: ["třetí odesílatel Art-Net: slučující uzel ho ignoruje"],
          },
          {
            portAddress: 2,
            artNet: ["grandMA 10.0.0.14"],
            sacn: ["Konzole 10.0.0.21"],
            warnings: ["na stejný výstup jde Art-Net i sACN"],
          },
          { portAddress: 3, artNet: ["tento počítač"], sacn: [], warnings: ["uzel hlásí slučování (merge)"] },
        ],
      },
    ]);
  });

  test("the desk's own output counts once, heard or not; Port-Address 0 has no sACN universe", () => {
    const nodes = nodeOutputs([node("", "10.0.0.51", "5, 0")], [...heard, sacn(22, 0, "bad")], new Set([5, 0]));
    assert.deepEqual(
      nodes[0].outputs.map((o) => [o.portAddress, o.artNet, o.sacn]),
      [
        [5, ["tento počítač"], []],
        [0, ["tento počítač"], []],
      ],
    );
    assert.equal(nodes[0].name, "10.0.0.51");
  });
});
