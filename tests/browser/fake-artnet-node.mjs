// A fake Art-Net node for the browser tests: a host in a network namespace of
// its own, joined to the test file's namespace by a veth pair, that answers
// ArtPoll with an ArtPollReply and reports every ArtDmx it receives. The
// desk's side of the pair is a LAN card with a default gateway, so the
// desk's discovery and its card list see an ordinary network.
//
// Only used inside the namespace that tests/run-node-tests.sh gives each test
// file, where the test is root and may create links and namespaces.
import { execFileSync, spawn } from "node:child_process";
import dgram from "node:dgram";
import readline from "node:readline";
import { fileURLToPath } from "node:url";
import { watchChild } from "../lib/child-events.mjs";
import { ARTNET_PORT, DISCOVERY_GROUP, SACN_PORT, artPollReply, sacnDiscovery } from "../process/discovery-lan.mjs";

const thisFile = fileURLToPath(import.meta.url);
const OP_POLL = 0x2000;
const OP_DMX = 0x5000;

const ip = (...args) => execFileSync("ip", args, { encoding: "utf8" });

// Starts the node. `reply` holds the ArtPollReply fields (see artPollReply).
// `answerEvery` n answers only every n-th poll (a node that misses runs).
// `others` adds nodes on the same link, each {nodeAddress, reply,
// answerEvery}; every node answers from its own address, and each ArtDmx
// report names the address it was sent to (`to`). `sacn` makes the first node
// an sACN peer as well: {announce: [{name, universes, cid}], groups: [...]}
// announces those sources' universe lists every 200 ms and reports every E1.31
// data packet sent to the groups (event "sacn" with its universe).
// The desk's card is `card` at `deskAddress`, with a default route through
// `gateway` (nobody answers there; the route is what the card list reads).
export async function startArtNetNode({
  card = "vd0",
  deskAddress = "10.60.0.1",
  nodeAddress = "10.60.0.2",
  prefix = 24,
  gateway = "10.60.0.254",
  reply = {},
  answerEvery = 1,
  others = [],
  sacn = null,
} = {}) {
  const inside = `${card}n`;
  ip("link", "add", card, "type", "veth", "peer", "name", inside);
  ip("addr", "add", `${deskAddress}/${prefix}`, "dev", card);
  ip("link", "set", card, "up");
  ip("route", "add", "default", "via", gateway, "dev", card);

  const nodes = [{ nodeAddress, reply, answerEvery }, ...others];
  const config = { nodes, prefix, link: inside, sacn };
  const child = spawn("unshare", ["-n", process.execPath, thisFile, "node", JSON.stringify(config)], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  const node = { address: nodeAddress, deskAddress, gateway, card, ...watchChild(child, "fake node") };
  // ArtDmx reports from index `from` on.
  node.dmx = (from = 0) => node.events.slice(from).filter((event) => event.event === "dmx");
  try {
    await node.waitFor((event) => event.event === "started", { ms: 30000 });
    ip("link", "set", inside, "netns", String(child.pid));
    child.stdin.write("go\n");
    await node.waitFor((event) => event.event === "ready", { ms: 30000 });
  } catch (error) {
    await node.stop();
    throw error;
  }
  return node;
}

// ---- the node's own process ----

async function runSacnPeer({ announce = [], groups = [] }, address, say) {
  const listener = dgram.createSocket({ type: "udp4", reuseAddr: true });
  await new Promise((resolve) => listener.bind(SACN_PORT, "0.0.0.0", resolve));
  for (const group of groups) listener.addMembership(group, address);
  listener.on("message", (data) => {
    // Root vector 4: a data packet (discovery packets carry 8).
    if (data.length < 126 || data.readUInt32BE(18) !== 4) return;
    say({ event: "sacn", length: data.length, universe: data.readUInt16BE(113), options: data[112] });
  });
  const source = dgram.createSocket({ type: "udp4" });
  await new Promise((resolve) => source.bind(0, address, resolve));
  source.setMulticastInterface(address);
  const packets = announce.map((fields) => sacnDiscovery(fields));
  const send = () => packets.forEach((packet) => source.send(packet, SACN_PORT, DISCOVERY_GROUP));
  send();
  setInterval(send, 200);
}

async function runNode({ nodes, prefix, link, sacn }) {
  const say = (event) => process.stdout.write(JSON.stringify(event) + "\n");
  ip("link", "set", "lo", "up");
  for (const node of nodes) ip("addr", "add", `${node.nodeAddress}/${prefix}`, "dev", link);
  ip("link", "set", link, "up");
  const bind = (socket, address) => new Promise((resolve) => socket.bind(ARTNET_PORT, address, resolve));
  const isArtNet = (data) => data.length >= 10 && data.toString("latin1", 0, 8) === "Art-Net\0";
  const reportDmx = (data, from, to) => {
    if (data.readUInt16LE(8) !== OP_DMX || data.length < 18) return;
    say({
      event: "dmx",
      from: from.address,
      to,
      length: data.length,
      portAddress: data[14] | (data[15] << 8), // SubUni, Net
      sequence: data[12],
      slot1: data[18],
      at: Date.now(), // the wall clock, which the test's process shares
    });
  };
  // One socket per node address: it sends that node's replies and hears the
  // ArtDmx sent to it. Polls are broadcast and reach only the wildcard socket.
  const own = [];
  for (const node of nodes) {
    const socket = dgram.createSocket({ type: "udp4", reuseAddr: true });
    await bind(socket, node.nodeAddress);
    socket.on("message", (data, from) => isArtNet(data) && reportDmx(data, from, node.nodeAddress));
    own.push({ socket, packet: artPollReply(node.reply || {}), every: Math.max(1, node.answerEvery || 1), polls: 0 });
  }
  const wildcard = dgram.createSocket({ type: "udp4", reuseAddr: true });
  wildcard.on("message", (data, from) => {
    if (!isArtNet(data)) return;
    if (data.readUInt16LE(8) !== OP_POLL) return reportDmx(data, from, "");
    say({ event: "poll", from: from.address });
    for (const node of own) {
      if (node.polls++ % node.every === 0) node.socket.send(node.packet, ARTNET_PORT, from.address);
    }
  });
  await bind(wildcard, "0.0.0.0");
  if (sacn) await runSacnPeer(sacn, nodes[0].nodeAddress, say);
  say({ event: "ready" });
}

if (process.argv[1] === thisFile && process.argv[2] === "node") {
  const config = JSON.parse(process.argv[3]);
  process.stdout.write(JSON.stringify({ event: "started" }) + "\n");
  const lines = readline.createInterface({ input: process.stdin });
  // The parent has moved our end of the pair in by now.
  lines.once("line", () => runNode(config));
  // The node ends with its parent.
  process.stdin.on("end", () => process.exit(0));
}
