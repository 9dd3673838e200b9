// RDM of the real binary against fake nodes on a bridged LAN: the search
// lists every device behind two nodes (one of them losing each device's first
// request, one device answering ACK_TIMER once), and identify, address and
// personality reach the device and come back in its row.
import assert from "node:assert/strict";
import dgram from "node:dgram";
import { after, before, test } from "node:test";
import { PAGE_ORIGIN, jsonOf, request, sleep, startDesk, stopDesk } from "../lib/desk.mjs";
import { addRdmNodes, fakeDevice } from "../lib/fake-rdm-node.mjs";
import { ARTNET_PORT, createLan, deleteLan, ip } from "./discovery-lan.mjs";

const CID = "0badcafe-1234-4abc-8def-0123456789ab";
const DESK_UID = "7ff0:0badcafe";
const page = { Origin: PAGE_ORIGIN };

let lan;
let desk;
let host;

const nodeA = {
  address: "10.50.0.11",
  reply: { shortName: "Uzel A", numPorts: 2, swOut: [0, 1, 0, 0], goodOutput: [0x80, 0x80, 0, 0] },
  dropFirst: true,
  lines: {
    0: [fakeDevice("4a4c:00000001", { address: 1, label: "Levý" }), fakeDevice("4a4c:00000002", { address: 9 })],
    1: [fakeDevice("4a4c:00000003", { address: 1, ackTimerOnce: true })],
  },
};
const nodeB = {
  address: "10.50.0.12",
  reply: { shortName: "Uzel B", sub: 1, numPorts: 1, swOut: [2, 0, 0, 0] },
  lines: { 18: [fakeDevice("4a4c:00000004", { address: 100, personality: 2 })] },
};

async function searchToEnd(body = { cid: CID }) {
  const started = await request("POST", "/rdm/search", { headers: page, body });
  assert.equal(started.status, 202, started.body.toString());
  for (let i = 0; i < 300; i++) {
    const view = jsonOf(await request("GET", "/rdm", { headers: page }));
    if (!view.running) return view;
    await sleep(100);
  }
  throw new Error("the search did not end");
}

const device = (view, uid) => view.devices.find((d) => d.uid === uid);

before(async () => {
  lan = createLan("br0", "10.50.0.1/24");
  ip("route", "add", "default", "via", "10.50.0.254", "dev", "br0");
  host = await addRdmNodes(lan, [nodeA, nodeB]);
  desk = await startDesk();
});

after(async () => {
  await stopDesk(desk);
  await host.stop();
  deleteLan(lan);
});

test("a search lists every device behind both nodes, with its fields, despite lost requests and an ACK_TIMER", async () => {
  const view = await searchToEnd();
  assert.equal(view.nodes, 2);
  assert.deepEqual(view.devices.map((d) => d.uid).sort(), [
    "4a4c:00000001",
    "4a4c:00000002",
    "4a4c:00000003",
    "4a4c:00000004",
  ]);
  assert.deepEqual(device(view, "4a4c:00000004"), {
    uid: "4a4c:00000004",
    node: "10.50.0.12",
    portAddress: 18,
    startAddress: 100,
    footprint: 16,
    personality: 2,
    personalityCount: 2,
    model: "Zkušební reflektor",
    manufacturer: "Orvanteel Test",
    label: "",
    software: "1.0",
    personalities: [
      { number: 1, footprint: 8, description: "Základní" },
      { number: 2, footprint: 16, description: "Rozšířený" },
    ],
    // The fake knows no label: its NACK reason is kept.
    problems: [{ pid: 0x82, command: "get", failure: "nack", nack: 0 }],
  });
  assert.equal(device(view, "4a4c:00000001").label, "Levý");
  assert.equal(device(view, "4a4c:00000003").startAddress, 1);
  assert.deepEqual(view.tables, []);
  assert.ok(view.counters.retries >= 3, JSON.stringify(view.counters));

  // Tables were asked by unicast, the requests came from the desk's own UID.
  const tod = host.events.filter((e) => e.event === "tod");
  assert.deepEqual(tod.find((e) => e.node === "10.50.0.11").addresses, [0, 1]);
  assert.deepEqual(tod.find((e) => e.node === "10.50.0.12").addresses, [18]);
  const requests = host.events.filter((e) => e.event === "rdm");
  assert.ok(requests.length > 0);
  for (const r of requests) assert.equal(r.source, DESK_UID);
});

test("identify, address and personality change the device and its row follows", async () => {
  const talk = (body) => request("POST", "/rdm/device", { headers: page, body: { cid: CID, ...body } });
  let reply = await talk({ uid: "4a4c:00000002", identify: true });
  assert.equal(reply.status, 200, reply.body.toString());
  await host.waitFor((e) => e.event === "identify" && e.uid === "4a4c:00000002" && e.on === true);
  reply = await talk({ uid: "4a4c:00000002", identify: false });
  assert.equal(reply.status, 200);
  await host.waitFor((e) => e.event === "identify" && e.uid === "4a4c:00000002" && e.on === false);

  reply = await talk({ uid: "4a4c:00000002", address: 200 });
  assert.equal(reply.status, 200);
  assert.equal(jsonOf(reply).device.startAddress, 200);
  await host.waitFor((e) => e.event === "address" && e.uid === "4a4c:00000002" && e.address === 200);

  reply = await talk({ uid: "4a4c:00000002", personality: 2 });
  assert.equal(jsonOf(reply).device.personality, 2);
  assert.equal(jsonOf(reply).device.footprint, 16);
  // The listed row follows.
  const view = jsonOf(await request("GET", "/rdm", { headers: page }));
  assert.equal(device(view, "4a4c:00000002").startAddress, 200);
  assert.equal(device(view, "4a4c:00000002").personality, 2);

  // An address the device refuses: its reason comes back, the row is read again.
  reply = await talk({ uid: "4a4c:00000002", address: 510 });
  assert.equal(reply.status, 200);
  assert.deepEqual(jsonOf(reply).device.problems[0], { pid: 0xf0, command: "set", failure: "nack", nack: 6 });
  assert.equal(jsonOf(reply).device.startAddress, 200);
});

test("refused inputs name their field", async () => {
  const cases = [
    ["/rdm/device", { cid: CID, uid: "4a4c:00000002", address: 0 }, 400, "Adresa je 1 až 512."],
    ["/rdm/device", { cid: CID, uid: "4a4c:00000002", address: 513 }, 400, "Adresa je 1 až 512."],
    ["/rdm/device", { cid: CID, uid: "4a4c:00000002", personality: 0 }, 400, "Režim je číslo 1 až 255."],
    ["/rdm/device", { cid: CID, uid: "4a4c-00000002", identify: true }, 400, "UID zařízení má tvar mmmm:dddddddd."],
    ["/rdm/device", { cid: CID, uid: "4a4c:00000002" }, 400, "Požadavek neříká, co se zařízením udělat."],
    ["/rdm/device", { cid: CID, uid: "4a4c:0000beef", identify: true }, 404, "Toto zařízení poslední hledání nenašlo."],
    ["/rdm/device", { uid: "4a4c:00000002", identify: true }, 400, "Chybí CID této instalace (UUID)."],
    ["/rdm/search", { cid: "not a cid" }, 400, "Chybí CID této instalace (UUID)."],
    ["/rdm/search", { cid: CID, source: "10.50.0" }, 400, "IP tohoto počítače musí být IPv4."],
  ];
  for (const [path, body, status, error] of cases) {
    const reply = await request("POST", path, { headers: page, body });
    assert.equal(reply.status, status, JSON.stringify(body));
    assert.deepEqual(jsonOf(reply), { error }, JSON.stringify(body));
  }
  assert.equal((await request("GET", "/rdm/search", { headers: page })).status, 405);
});

test("foreign origins cannot reach RDM", async () => {
  const foreign = { Origin: "https://elsewhere.example" };
  for (const [method, path] of [
    ["GET", "/rdm"],
    ["POST", "/rdm/search"],
    ["POST", "/rdm/device"],
  ]) {
    const reply = await request(method, path, { headers: foreign, body: { cid: CID, uid: "4a4c:00000002", identify: true } });
    assert.equal(reply.status, 403, `${method} ${path}`);
  }
  await sleep(200);
  assert.equal(host.events.filter((e) => e.event === "identify").length, 2);
});

test("searching again flushes the tables first; a search meets no second one", async () => {
  const from = host.events.length;
  const started = await request("POST", "/rdm/search", { headers: page, body: { cid: CID } });
  assert.equal(started.status, 202);
  const again = await request("POST", "/rdm/search", { headers: page, body: { cid: CID } });
  assert.equal(again.status, 409);
  const busy = await request("POST", "/rdm/device", { headers: page, body: { cid: CID, uid: "4a4c:00000001", identify: true } });
  assert.equal(busy.status, 409);
  await host.waitFor((e) => e.event === "flush" && e.node === "10.50.0.12" && e.portAddress === 18, { from, ms: 10000 });
  let view;
  for (let i = 0; i < 300; i++) {
    view = jsonOf(await request("GET", "/rdm", { headers: page }));
    if (!view.running) break;
    await sleep(100);
  }
  assert.equal(view.devices.length, 4);
});

// Unicast replies go to one of the sockets sharing a port (on Linux the last
// bound), broadcasts to all: a program that already holds 6454 no longer keeps
// the desk from starting, and hears the desk's polls.
test("another Art-Net program that holds port 6454 first shares it with the desk", async () => {
  await stopDesk(desk);
  const other = dgram.createSocket({ type: "udp4", reuseAddr: true });
  await new Promise((resolve, reject) => {
    other.once("error", reject);
    other.bind(ARTNET_PORT, "0.0.0.0", resolve);
  });
  const heard = [];
  other.on("message", (data) => heard.push(data.readUInt16LE(8)));
  try {
    desk = await startDesk();
    const { nodes } = jsonOf(await request("POST", "/discover", { headers: page, body: "{}" }));
    assert.deepEqual(nodes.map((n) => n.ip).sort(), ["10.50.0.11", "10.50.0.12"]);
    assert.ok(heard.includes(0x2000), JSON.stringify(heard));
    const view = await searchToEnd();
    assert.equal(view.devices.length, 4);
  } finally {
    other.close();
  }
});
