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
import { ARTNET_PORT, artPollReply } from "../process/discovery-lan.mjs";

const thisFile = fileURLToPath(import.meta.url);
const OP_POLL = 0x2000;
const OP_DMX = 0x5000;

const ip = (...args) => execFileSync("ip", args, { encoding: "utf8" });

// Starts the node. `reply` holds the ArtPollReply fields (see artPollReply).
// The desk's card is `card` at `deskAddress`, with a default route through
// `gateway` (nobody answers there; the route is what the card list reads).
export async function startArtNetNode({
  card = "vd0",
  deskAddress = "10.60.0.1",
  nodeAddress = "10.60.0.2",
  prefix = 24,
  gateway = "10.60.0.254",
  reply = {},
} = {}) {
  const inside = `${card}n`;
  ip("link", "add", card, "type", "veth", "peer", "name", inside);
  ip("addr", "add", `${deskAddress}/${prefix}`, "dev", card);
  ip("link", "set", card, "up");
  ip("route", "add", "default", "via", gateway, "dev", card);

  const config = { reply, address: `${nodeAddress}/${prefix}`, link: inside };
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

function runNode({ reply, address, link }) {
  const say = (event) => process.stdout.write(JSON.stringify(event) + "\n");
  ip("link", "set", "lo", "up");
  ip("addr", "add", address, "dev", link);
  ip("link", "set", link, "up");
  const packet = artPollReply(reply);
  const socket = dgram.createSocket({ type: "udp4" });
  socket.on("message", (data, from) => {
    if (data.length < 10 || data.toString("latin1", 0, 8) !== "Art-Net\0") return;
    const op = data.readUInt16LE(8);
    if (op === OP_POLL) {
      say({ event: "poll", from: from.address });
      socket.send(packet, ARTNET_PORT, from.address);
    } else if (op === OP_DMX && data.length >= 18) {
      say({
        event: "dmx",
        from: from.address,
        length: data.length,
        portAddress: data[14] | (data[15] << 8), // SubUni, Net
        sequence: data[12],
        slot1: data[18],
      });
    }
  });
  socket.bind(ARTNET_PORT, "0.0.0.0", () => say({ event: "ready" }));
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
