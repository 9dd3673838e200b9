// The send jobs of one tick: one per active page universe, by its route. Reads
// only the data it is given (no document), so it runs in a worker too.

import { ARTDMX_AT } from "./artnet.js";
import { ARTNET_PORT, SACN_DISCOVERY_GROUP, SACN_PORT } from "../shared/constants.js";
import { isIpv4 } from "../shared/ipv4.js";
import { routeOutputError } from "../shared/route-checks.js";
import { E131_AT, E131_STREAM_TERMINATED, discoveryPackets, sacnMulticast } from "./sacn.js";
import { artnetTarget, artnetNodesTarget, sacnTarget } from "../shared/texts.js";

// The Art-Net destinations: the IPv4 address of every Art-Net node record,
// once each, in the order found.
export function artnetTargets(discovered) {
  const targets = [];
  const nodes = Array.isArray(discovered) ? discovered : [];
  for (const node of nodes) {
    if (!node || node.protocol !== "Art-Net" || !isIpv4(node.ip)) continue;
    const ip = String(node.ip);
    if (!targets.includes(ip)) targets.push(ip);
  }
  return targets;
}

// `output` holds active, routes, buffers, targets (the Art-Net nodes'
// addresses), artnetEngines and sacnEngines (the engine keeps them all).
// Every packet job names the page universe that numbered it; sACN data jobs
// name their output number too, so that the engine knows what is on the wire.
export function buildJobs(output) {
  const targets = output.targets;
  const jobs = [];
  for (const universe of output.active) {
    const buffer = output.buffers[universe - 1];
    if (!buffer) continue;
    const route = output.routes[universe - 1] || { protocol: "artnet", out: universe - 1 };
    const out = route.out;
    // An output number outside its protocol's range is refused, never sent.
    const refused = routeOutputError(route);
    if (refused) {
      jobs.push({ wait: true, refused, label: route.protocol === "sacn" ? sacnTarget(out) : artnetTarget(out) });
      continue;
    }
    if (route.protocol === "sacn") {
      const packet = output.sacnEngines[universe - 1].packet(out, buffer.slots);
      jobs.push({
        ip: sacnMulticast(out),
        port: SACN_PORT,
        multicast: true,
        packet,
        sequence: packet[E131_AT.sequence],
        label: sacnTarget(out),
        universe,
        out,
      });
    } else if (!targets.length) {
      jobs.push({ wait: true, label: artnetTarget(out) });
    } else {
      const packet = output.artnetEngines[universe - 1].packet(out, buffer.slots);
      jobs.push({
        ips: targets,
        port: ARTNET_PORT,
        multicast: false,
        packet,
        sequence: packet[ARTDMX_AT.sequence],
        label: artnetNodesTarget(out, targets.length),
        universe,
      });
    }
  }
  return jobs;
}

// How many terminating packets a universe that leaves the output gets.
export const TERMINATING_PACKETS = 3;

function sacnJob(ip, packet, universe) {
  return { ip, port: SACN_PORT, multicast: true, packet, sequence: packet[E131_AT.sequence], universe };
}

// The three packets with the Stream_Terminated bit that tell receivers at
// once that sACN output `out` of page universe `universe` has stopped. They
// carry the last levels and continue its numbering. No label: they name no
// destination that is being sent.
export function terminationJobs(output, universe, out) {
  const buffer = output.buffers[universe - 1];
  const engine = output.sacnEngines[universe - 1];
  if (!buffer || !engine) return [];
  const jobs = [];
  for (let i = 0; i < TERMINATING_PACKETS; i++) {
    jobs.push(sacnJob(sacnMulticast(out), engine.packet(out, buffer.slots, E131_STREAM_TERMINATED), universe));
  }
  return jobs;
}

// The first of those packets as terminationJobs would make it now, not
// counted: the engine reports it for each sACN output on the wire, so that a
// page going away can send the terminating packets itself (engine-host.js).
export function goodbyeJob(output, universe, out) {
  const buffer = output.buffers[universe - 1];
  const engine = output.sacnEngines[universe - 1];
  if (!buffer || !engine) return null;
  return sacnJob(sacnMulticast(out), engine.upcoming(out, buffer.slots, E131_STREAM_TERMINATED));
}

// The universe-discovery jobs announcing the sACN outputs `outs`.
export function discoveryJobs(outs, cid) {
  return discoveryPackets(outs, cid).map((packet) => ({ ip: SACN_DISCOVERY_GROUP, port: SACN_PORT, multicast: true, packet }));
}
