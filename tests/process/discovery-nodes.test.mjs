// Discovery runs of the real binary against fake Art-Net nodes, each a host in
// a namespace of its own on one bridged LAN, answering the broadcast poll.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { jsonOf, request, startDesk, stopDesk } from "../lib/desk.mjs";
import { addHost, createLan, deleteLan, ip } from "./discovery-lan.mjs";

const discover = (body) => request("POST", "/discover", body === undefined ? {} : { body });

let lan;
let desk;
const hosts = [];

// Node i: "Node i" with two ports at Net 0, Sub 1, universes i and i + 1, the
// first one outputting.
function nodeReply(i) {
  return {
    shortName: `Node ${i}`,
    longName: `Fake node number ${i}`,
    oem: 0x0011,
    sub: 1,
    numPorts: 2,
    swOut: [i % 16, (i + 1) % 16, 0, 0],
    goodOutput: [0x80, 0x00, 0, 0],
    mac: [0x02, 0, 0, 0, 0, i],
    ipField: [192, 0, 2, i], // not the sender: the sender's address wins
  };
}

function expectedRecord(i) {
  const address = `10.50.0.${10 + i}`;
  const first = 16 + (i % 16);
  const second = 16 + ((i + 1) % 16);
  return {
    protocol: "Art-Net",
    device: `Node ${i}`,
    ip: address,
    manufacturer: "OEM 0x0011",
    ports: "2",
    universes: `${first}, ${second}`,
    status: "odpověděl",
    detail:
      `Protocol: Art-Net\nIP: ${address}\nMAC: 02:00:00:00:00:${i.toString(16).padStart(2, "0")}\n` +
      `Short name: Node ${i}\nLong name: Fake node number ${i}\nOEM: 0x0011\nESTA: 0x0000\nPorts: 2\n` +
      `port 1 universe ${first}\nport 2 universe ${second}`,
    live: [first],
    cid: "",
    merging: [],
  };
}

before(async () => {
  lan = createLan("br0", "10.50.0.1/24");
  // A default route, as any office LAN has: the limited broadcast leaves by it.
  ip("route", "add", "default", "via", "10.50.0.254", "dev", "br0");
  const starting = [];
  for (let i = 1; i <= 10; i++) {
    starting.push(addHost(lan, `10.50.0.${10 + i}`, { artnet: { replies: [nodeReply(i)], probes: ["255.255.255.255"] } }));
  }
  // One node that answers twice (one reply per group of four ports).
  starting.push(
    addHost(lan, "10.50.0.99", {
      artnet: {
        replies: [
          { shortName: "Twice", numPorts: 4, swOut: [1, 2, 3, 4], goodOutput: [0x88, 0x08, 0x80, 0x00] },
          { shortName: "Twice B", numPorts: 4, swOut: [5, 6, 7, 8] },
        ],
      },
    }),
  );
  hosts.push(...(await Promise.all(starting)));
  desk = await startDesk();
});

after(async () => {
  await stopDesk(desk);
  await Promise.all(hosts.map((host) => host.stop()));
  deleteLan(lan);
});

test("ten nodes answering at once are all listed with exact records; a node answering twice once, merging ports shown", async () => {
  const reply = await discover('{"source":""}');
  assert.equal(reply.status, 200);
  const { nodes, note } = jsonOf(reply);
  assert.equal(note, "Art-Net odpovědí 11, sACN zdrojů 0. Žádný sACN Universe Discovery nepřišel.");
  const byIp = new Map(nodes.map((node) => [node.ip, node]));
  assert.equal(nodes.length, 11);
  for (let i = 1; i <= 10; i++) assert.deepEqual(byIp.get(`10.50.0.${10 + i}`), expectedRecord(i));
  // Field order is part of the reply.
  assert.deepEqual(Object.keys(nodes[0]), [
    "protocol",
    "device",
    "ip",
    "manufacturer",
    "ports",
    "universes",
    "status",
    "detail",
    "live",
    "cid",
    "merging",
  ]);
  const twice = byIp.get("10.50.0.99");
  assert.equal(twice.device, "Twice");
  assert.equal(twice.universes, "1, 2, 3, 4");
  // GoodOutput 0x80 is output, 0x08 merging.
  assert.deepEqual(twice.live, [1, 3]);
  assert.deepEqual(twice.merging, [1, 2]);
});

test("the poll: 14 bytes of ArtPoll from port 6454 to the limited broadcast", async () => {
  for (const host of hosts) host.events.length = 0;
  jsonOf(await discover());
  for (const host of hosts.slice(0, 10)) {
    const poll = await host.waitFor((event) => event.event === "poll");
    assert.equal(poll.bytes, "4172742d4e6574000020000e0000");
    assert.equal(poll.from, "10.50.0.1");
    assert.equal(poll.port, 6454);
    await host.waitFor((event) => event.event === "pollTo" && event.to === "255.255.255.255");
  }
});

test("each run polls afresh and lists every node again", async () => {
  for (let run = 0; run < 3; run++) {
    const { nodes } = jsonOf(await discover("not json at all"));
    assert.equal(nodes.length, 11, `run ${run}`);
  }
});
