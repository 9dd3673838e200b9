// Runs tied to one card of a computer on two LANs. Nodes on LAN A answer the
// poll by broadcast to their subnet, as real nodes do; LAN B has a node that
// sends replies unasked and an sACN source. A run from a source must poll that
// card's subnet and list what came in on that card, and nothing else.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { jsonOf, request, startDesk, stopDesk } from "../lib/desk.mjs";
import { addHost, createLan, deleteLan, ip } from "./discovery-lan.mjs";

const discover = (body) => request("POST", "/discover", body === undefined ? {} : { body });

let lanA;
let lanB;
let desk;
let nodesA;
let chattyB;
const hosts = [];

before(async () => {
  lanA = createLan("br0", "10.50.0.1/24");
  lanB = createLan("br1", "10.60.0.1/24");
  ip("route", "add", "default", "via", "10.50.0.254", "dev", "br0");
  const nodeA = (i) => ({
    artnet: {
      replies: [{ shortName: `A${i}`, numPorts: 1, swOut: [i, 0, 0, 0], goodOutput: [0x80, 0, 0, 0] }],
      answer: "broadcast",
      broadcast: "10.50.0.255",
      probes: ["255.255.255.255", "10.50.0.255"],
    },
  });
  const started = await Promise.all([
    addHost(lanA, "10.50.0.11", nodeA(1)),
    addHost(lanA, "10.50.0.12", nodeA(2)),
    addHost(lanA, "10.50.0.13", nodeA(3)),
    addHost(lanA, "10.50.0.30", { sacn: { packets: [{ name: "Console A", universes: [1, 2] }], everyMs: 50 } }),
    addHost(lanB, "10.60.0.11", {
      artnet: { replies: [{ shortName: "Chatty B" }], chatty: { to: "10.60.0.255", everyMs: 50 } },
    }),
    addHost(lanB, "10.60.0.30", { sacn: { packets: [{ name: "Console B", universes: [9] }], everyMs: 50 } }),
  ]);
  hosts.push(...started);
  nodesA = started.slice(0, 3);
  chattyB = started[4];
  desk = await startDesk();
});

after(async () => {
  await stopDesk(desk);
  await Promise.all(hosts.map((host) => host.stop()));
  deleteLan(lanA);
  deleteLan(lanB);
});

const summary = (nodes) => nodes.map((node) => `${node.protocol} ${node.device} ${node.ip} ${node.universes}`).sort();

test("from LAN A: poll to its broadcast, broadcast replies heard, LAN B left out", async () => {
  for (const host of hosts) host.events.length = 0;
  const { nodes, note } = jsonOf(await discover('{"source":"10.50.0.1"}'));
  assert.equal(note, "Art-Net odpovědí 3, sACN zdrojů 1.");
  assert.deepEqual(summary(nodes), [
    "Art-Net A1 10.50.0.11 1",
    "Art-Net A2 10.50.0.12 2",
    "Art-Net A3 10.50.0.13 3",
    "sACN Console A 10.50.0.30 1, 2",
  ]);
  for (const host of nodesA) {
    const poll = host.events.find((event) => event.event === "poll");
    assert.deepEqual([poll.from, poll.port, poll.bytes], ["10.50.0.1", 6454, "4172742d4e6574000020000e0000"]);
    const targets = host.events.filter((event) => event.event === "pollTo").map((event) => event.to);
    assert.deepEqual(targets, ["10.50.0.255"]);
  }
  assert.equal(chattyB.events.filter((event) => event.event === "poll").length, 0);
});

test("from LAN B (mapped form): only what came in on LAN B", async () => {
  for (const host of hosts) host.events.length = 0;
  const { nodes, note } = jsonOf(await discover('{"source":"::ffff:10.60.0.1"}'));
  assert.equal(note, "Art-Net odpovědí 1, sACN zdrojů 1.");
  assert.deepEqual(summary(nodes), ["Art-Net Chatty B 10.60.0.11 ", "sACN Console B 10.60.0.30 9"]);
  for (const host of nodesA) assert.equal(host.events.filter((event) => event.event === "poll").length, 0);
});

test("without a source: the limited broadcast, and replies from every card", async () => {
  for (const host of hosts) host.events.length = 0;
  const { nodes } = jsonOf(await discover());
  const artNet = summary(nodes.filter((node) => node.protocol === "Art-Net"));
  assert.deepEqual(artNet, [
    "Art-Net A1 10.50.0.11 1",
    "Art-Net A2 10.50.0.12 2",
    "Art-Net A3 10.50.0.13 3",
    "Art-Net Chatty B 10.60.0.11 ",
  ]);
  for (const host of nodesA) {
    const targets = host.events.filter((event) => event.event === "pollTo").map((event) => event.to);
    assert.deepEqual(targets, ["255.255.255.255"]);
  }
});
