// The send jobs of one tick from the page state.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { artnetTargets, buildJobs } from "../../assets/js/worker/jobs.js";
import { state } from "../../assets/js/page/state.js";
import { outputPage, withEngines } from "./helpers.mjs";

const node = (ip, protocol = "Art-Net") => ({ protocol, ip, device: "n", live: [] });

describe("jobs of a tick", () => {
  test("Art-Net targets: Art-Net records with an IPv4 address, once each, in order", () => {
    outputPage();
    state.discovered = [
      node("10.0.0.2"),
      null,
      node("10.0.0.9", "sACN"),
      node("10.0.0.2"),
      node("not-an-ip"),
      { protocol: "Art-Net" },
      node("10.0.0.1"),
      node("10.0.0.3", "art-net"),
    ];
    assert.deepEqual(Array.from(artnetTargets(state.discovered)), ["10.0.0.2", "10.0.0.1"]);
  });

  test("no active universe gives no jobs", () => {
    outputPage();
    assert.deepEqual(Array.from(buildJobs(withEngines(state))), []);
  });

  test("sACN universes: one multicast job each, in the order of the set", () => {
    outputPage();
    state.active = new Set([5, 1, 2]);
    state.routes[4] = { protocol: "sacn", out: 300 };
    state.routes[0] = { protocol: "sacn", out: 1 };
    state.routes[1] = { protocol: "sacn", out: 2 };
    state.buffers[4].setChannel(1, 99);
    const jobs = buildJobs(withEngines(state));
    assert.deepEqual(
      [...jobs].map((j) => [j.ip, j.port, j.multicast, j.label, j.packet.length, j.sequence]),
      [
        ["239.255.1.44", 5568, true, "sACN universe 300", 638, 1],
        ["239.255.0.1", 5568, true, "sACN universe 1", 638, 1],
        ["239.255.0.2", 5568, true, "sACN universe 2", 638, 1],
      ],
    );
    assert.equal(jobs[0].packet[126], 99, "the universe's own buffer");
    assert.deepEqual(Array.from(jobs[0].packet.slice(113, 115)), [0x01, 0x2c]);
    assert.equal(buildJobs(withEngines(state))[0].sequence, 2, "the engine counts on");
  });

  test("sACN output 65536 is refused with its label and no packet", () => {
    outputPage();
    state.active = new Set([3]);
    state.routes[2] = { protocol: "sacn", out: 65536 };
    const [j] = buildJobs(withEngines(state));
    assert.equal(j.label, "sACN universe 65536");
    assert.equal(j.refused, "sACN universe musí být 1 až 63999.");
    assert.equal(j.packet, undefined);
  });

  test("Art-Net universes share one target list; the label counts targets", () => {
    outputPage();
    state.discovered = [node("10.0.0.2"), node("10.0.0.3")];
    state.active = new Set([1, 2]);
    state.routes[1] = { protocol: "anything else", out: 7 };
    const jobs = buildJobs(withEngines(state));
    assert.deepEqual(
      [...jobs].map((j) => [Array.from(j.ips), j.port, j.multicast, j.label, j.packet.length, j.sequence]),
      [
        [["10.0.0.2", "10.0.0.3"], 6454, false, "Art-Net universe 0 → 2", 530, 1],
        [["10.0.0.2", "10.0.0.3"], 6454, false, "Art-Net universe 7 → 2", 530, 1],
      ],
    );
    assert.equal(jobs[0].ips, jobs[1].ips);
    assert.deepEqual(Array.from(jobs[1].packet.slice(14, 16)), [7, 0]);
  });

  test("without a node an Art-Net universe waits and its numbering does not move", () => {
    outputPage();
    state.active = new Set([4]);
    for (let i = 0; i < 3; i++) {
      assert.deepEqual({ ...buildJobs(withEngines(state))[0] }, { wait: true, label: "Art-Net universe 3" });
    }
    state.discovered = [node("10.0.0.7")];
    assert.equal(buildJobs(withEngines(state))[0].sequence, 1);
  });

  test("sACN with per-address priorities: the 0xDD packet right before the data, one numbering, the packet priority in both", () => {
    outputPage();
    state.active = new Set([2, 1]);
    state.routes[0] = { protocol: "sacn", out: 5 };
    state.routes[1] = { protocol: "sacn", out: 6 };
    const priorities = new Uint8Array(512).fill(200, 0, 3);
    const output = { ...withEngines(state), priority: 1, addressPriorities: new Map([[1, priorities]]) };
    const jobs = buildJobs(output, 5000);
    assert.deepEqual(
      jobs.map((j) => [j.ip, j.universe, j.sequence, j.packet[108], j.packet[125], j.label]),
      [
        ["239.255.0.6", 2, 1, 1, 0x00, "sACN universe 6"], // no entry: data only
        ["239.255.0.5", 1, 1, 1, 0xdd, undefined], // per-address priorities, no destination of its own
        ["239.255.0.5", 1, 2, 1, 0x00, "sACN universe 5"],
      ],
    );
    assert.deepEqual(Array.from(jobs[1].packet.slice(126, 130)), [200, 200, 200, 0]);
    assert.deepEqual([...output.addressPrioritySent], [[1, { out: 5, priorities, at: 5000 }]]);
  });

  // [name, last record of universe 1 (sent at 5000), frame time, entry, sent again]
  const same = new Uint8Array(512).fill(9, 0, 4);
  const dueCases = [
    ["nothing sent yet", null, 5001, same, true],
    ["unchanged, 999 ms later", { out: 5, priorities: same }, 5999, same, false],
    ["unchanged, a second later", { out: 5, priorities: same }, 6000, same, true],
    ["the same bytes in a new set", { out: 5, priorities: same }, 5001, Uint8Array.from(same), false],
    ["one address changed", { out: 5, priorities: same }, 5001, Uint8Array.from(same).fill(0, 3, 4), true],
    ["another output number", { out: 4, priorities: same }, 5001, same, true],
  ];
  for (const [name, last, at, entry, due] of dueCases) {
    test(`per-address priorities again: ${name}`, () => {
      outputPage();
      state.active = new Set([1]);
      state.routes[0] = { protocol: "sacn", out: 5 };
      const sent = new Map(last ? [[1, { ...last, at: 5000 }]] : []);
      const output = { ...withEngines(state), addressPriorities: new Map([[1, entry]]), addressPrioritySent: sent };
      const kinds = buildJobs(output, at).map((j) => j.packet[125]);
      assert.deepEqual(kinds, due ? [0xdd, 0] : [0]);
      assert.equal(output.addressPrioritySent.get(1).at, due ? at : 5000);
    });
  }

  test("a universe that leaves the output forgets its per-address record", () => {
    outputPage();
    state.routes[0] = { protocol: "sacn", out: 5 };
    const output = { ...withEngines(state), addressPrioritySent: new Map([[1, { out: 5, priorities: same, at: 0 }]]) };
    assert.deepEqual(buildJobs(output, 10), []);
    assert.equal(output.addressPrioritySent.size, 0);
  });
});
