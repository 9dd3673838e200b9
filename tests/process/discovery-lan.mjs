// Fake lighting networks for discovery tests: a bridge in the test's own
// namespace stands for a LAN card of the desk's computer, and every fake
// Art-Net node or sACN source is a host in a namespace of its own, joined to
// the bridge by a veth pair. The hosts run this same file ("host" mode) and
// report what they see as JSON lines.
//
// Only used inside the namespace that tests/run-node-tests.sh gives each test
// file, where the test is root and may create links and namespaces.
import { execFileSync, spawn } from "node:child_process";
import dgram from "node:dgram";
import { fileURLToPath } from "node:url";
import { ARTNET_PORT, SACN_DISCOVERY_GROUP, SACN_PORT } from "../../assets/js/shared/constants.js";
import { runAsHost, watchChild } from "../lib/child-events.mjs";

const thisFile = fileURLToPath(import.meta.url);

export { ARTNET_PORT, SACN_PORT, SACN_DISCOVERY_GROUP as DISCOVERY_GROUP };

export function ip(...args) {
  return execFileSync("ip", args, { encoding: "utf8" });
}

// --- packets ----------------------------------------------------------------

// The CID of every fake source unless a test gives one, and its text form.
export const CID = "30313233343536373839616263646566";
export const cidText = (hex) => hex.replace(/^(.{8})(.{4})(.{4})(.{4})(.{12})$/, "$1-$2-$3-$4-$5");

// An Art-Net 4 ArtPollReply of `length` bytes (239 is the full reply).
export function artPollReply({
  ipField = [0, 0, 0, 0],
  net = 0,
  sub = 0,
  oem = 0,
  esta = 0,
  shortName = "",
  longName = "",
  numPorts = 0,
  goodOutput = [0, 0, 0, 0],
  swOut = [0, 0, 0, 0],
  mac = [0, 0, 0, 0, 0, 0],
  length = 239,
} = {}) {
  const packet = Buffer.alloc(239);
  packet.write("Art-Net\0", 0, "latin1"); // ID
  packet.writeUInt16LE(0x2100, 8); // OpPollReply
  packet.set(ipField, 10); // IP Address
  packet.writeUInt16LE(ARTNET_PORT, 14); // Port
  packet[18] = net; // NetSwitch
  packet[19] = sub; // SubSwitch
  packet.writeUInt16BE(oem, 20); // Oem
  packet.writeUInt16LE(esta, 24); // EstaMan
  Buffer.from(shortName, "utf8").copy(packet, 26, 0, 18); // ShortName
  Buffer.from(longName, "utf8").copy(packet, 44, 0, 64); // LongName
  packet.writeUInt16BE(numPorts, 172); // NumPorts
  packet.set(goodOutput, 182); // GoodOutputA
  packet.set(swOut, 190); // SwOut
  packet.set(mac, 201); // MAC
  return packet.subarray(0, length);
}

// An E1.31 universe-discovery packet (one page of a source's list); `cid` is
// 16 bytes, given as 32 hex digits.
export function sacnDiscovery({ name = "", universes = [], page = 0, lastPage = 0, cid = CID } = {}) {
  const packet = Buffer.alloc(120 + 2 * universes.length);
  const flagsLength = (from) => 0x7000 | (packet.length - from);
  packet.writeUInt16BE(0x0010, 0); // Preamble Size
  packet.write("ASC-E1.17\0\0\0", 4, "latin1"); // ACN Packet Identifier
  packet.writeUInt16BE(flagsLength(16), 16); // Root Flags and Length
  packet.writeUInt32BE(8, 18); // Root Vector: E1.31 extended
  Buffer.from(cid, "hex").copy(packet, 22); // CID
  packet.writeUInt16BE(flagsLength(38), 38); // Framing Flags and Length
  packet.writeUInt32BE(2, 40); // Framing Vector: extended discovery
  Buffer.from(name, "utf8").copy(packet, 44, 0, 64); // Source Name
  packet.writeUInt16BE(flagsLength(112), 112); // Discovery Flags and Length
  packet.writeUInt32BE(1, 114); // Discovery Vector: universe list
  packet[118] = page;
  packet[119] = lastPage;
  universes.forEach((universe, i) => packet.writeUInt16BE(universe, 120 + 2 * i)); // List of Universes
  return packet;
}

// --- the desk's side ----------------------------------------------------------

let links = 0;
let lans = 0;

// A LAN card of the desk's computer: a bridge with `address` ("10.50.0.1/24").
export function createLan(name, address) {
  ip("link", "add", name, "type", "bridge");
  // A fixed hardware address: otherwise the bridge takes the lowest of its
  // ports', which changes as hosts join, and hosts that already know the old
  // one send their unicast replies into the void.
  const id = (++lans).toString(16).padStart(2, "0");
  ip("link", "set", name, "address", `02:de:5c:00:00:${id}`);
  // Without snooping the bridge hands every multicast datagram to the host too.
  ip("link", "set", name, "type", "bridge", "mcast_snooping", "0");
  ip("addr", "add", address, "dev", name);
  ip("link", "set", name, "up");
  return { name, address: address.split("/")[0], prefix: address.split("/")[1] };
}

export function deleteLan(lan) {
  // Hosts whose start failed halfway are not in any test's list; they must
  // not keep the test file alive.
  for (const child of liveHosts) child.kill("SIGKILL");
  try {
    ip("link", "del", lan.name);
  } catch {
    // already gone
  }
}

const liveHosts = new Set();

// Starts one fake host on `lan` at `address` (same prefix as the LAN) with
// `config` (see runHost; `config.extraAddresses` gives the host more
// addresses on the LAN). Resolves once it listens. `script` is the file the
// host runs in "host" mode.
export async function addHost(lan, address, config = {}, script = thisFile) {
  const child = spawn("unshare", ["-n", process.execPath, script, "host", JSON.stringify(config)], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  liveHosts.add(child);
  child.once("exit", () => liveHosts.delete(child));
  const host = { address, child, ...watchChild(child, `host ${address}`) };
  try {
    // Generous: a dozen hosts start at once on a busy two-core machine.
    await host.waitFor((event) => event.event === "started", { ms: 30000 });
    const id = ++links;
    const outside = `dl${id}`;
    const inside = `dh${id}`;
    ip("link", "add", outside, "type", "veth", "peer", "name", inside);
    ip("link", "set", outside, "master", lan.name);
    ip("link", "set", outside, "up");
    ip("link", "set", inside, "netns", String(child.pid));
    const inHost = (...args) => execFileSync("nsenter", ["-t", String(child.pid), "-n", "ip", ...args]);
    inHost("link", "set", "lo", "up");
    inHost("addr", "add", `${address}/${lan.prefix}`, "dev", inside);
    for (const extra of config.extraAddresses || []) inHost("addr", "add", `${extra}/${lan.prefix}`, "dev", inside);
    inHost("link", "set", inside, "up");
    inHost("route", "add", "224.0.0.0/4", "dev", inside);
    child.stdin.write("go\n");
    await host.waitFor((event) => event.event === "ready", { ms: 30000 });
  } catch (error) {
    await host.stop();
    throw error;
  }
  return host;
}

// --- the fake host ------------------------------------------------------------

// config.artnet: {replies: [reply fields...], answer: "unicast" | "broadcast",
//   broadcast: "10.50.0.255", probes: [addresses], chatty: {to, everyMs}}
// config.sacn: {packets: [{name, universes}], everyMs}
// Events written: started, ready, poll {from, port, bytes}, pollTo {to},
// sent {count}.
async function runHost(config, address) {
  const say = (event) => process.stdout.write(JSON.stringify(event) + "\n");
  const bind = (socket, port, bindAddress) =>
    new Promise((resolve, reject) => {
      socket.once("error", reject);
      socket.bind(port, bindAddress, () => {
        socket.off("error", reject);
        resolve();
      });
    });
  const timers = [];

  if (config.artnet) {
    const { replies = [], answer = "unicast", broadcast, probes = [], chatty } = config.artnet;
    const packets = replies.map((fields) => artPollReply(fields));
    const node = dgram.createSocket({ type: "udp4", reuseAddr: true });
    await bind(node, ARTNET_PORT, "0.0.0.0");
    node.setBroadcast(true);
    const sendAll = (to) => {
      for (const packet of packets) node.send(packet, ARTNET_PORT, to);
      say({ event: "sent", count: packets.length });
    };
    node.on("message", (data, from) => {
      if (data.length < 10 || data.toString("latin1", 0, 8) !== "Art-Net\0" || data.readUInt16LE(8) !== 0x2000) return;
      say({ event: "poll", from: from.address, port: from.port, bytes: data.toString("hex") });
      sendAll(answer === "broadcast" ? broadcast : from.address);
    });
    // A socket bound to a broadcast address hears only datagrams sent to it,
    // which tells which broadcast address a poll went to.
    for (const probeAddress of probes) {
      const probe = dgram.createSocket({ type: "udp4", reuseAddr: true });
      await bind(probe, ARTNET_PORT, probeAddress);
      probe.on("message", (data) => {
        if (data.length >= 10 && data.readUInt16LE(8) === 0x2000) say({ event: "pollTo", to: probeAddress });
      });
    }
    if (chatty) timers.push(setInterval(() => sendAll(chatty.to), chatty.everyMs));
  }

  if (config.sacn) {
    const { packets = [], everyMs = 100 } = config.sacn;
    const source = dgram.createSocket({ type: "udp4" });
    await bind(source, 0, address);
    source.setMulticastInterface(address);
    source.setMulticastTTL(4);
    const announce = () => {
      for (const fields of packets) source.send(sacnDiscovery(fields), SACN_PORT, SACN_DISCOVERY_GROUP);
    };
    announce();
    timers.push(setInterval(announce, everyMs));
  }
  say({ event: "ready" });
}

runAsHost(thisFile, "fake host", (config) => {
  const address = execFileSync("ip", ["-4", "-o", "addr", "show", "scope", "global"], { encoding: "utf8" }).match(
    /inet (\d+\.\d+\.\d+\.\d+)/,
  )[1];
  return runHost(config, address);
});
