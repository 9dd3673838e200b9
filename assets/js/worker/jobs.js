// The send jobs of one tick: one per active page universe, by its route. Reads
// only the data it is given (no document), so it runs in a worker too.

import { ARTDMX_AT } from "./artnet.js";
import { ARTNET_PORT, SACN_DISCOVERY_GROUP, SACN_PORT } from "../shared/constants.js";
import { isIpv4 } from "../shared/ipv4.js";
import { routeOutputError } from "../shared/route-checks.js";
import { E131_AT, E131_START_ADDRESS_PRIORITY, E131_STREAM_TERMINATED, discoveryPackets, sacnMulticast } from "./sacn.js";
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

// How often a universe's per-address priorities are sent again while it runs.
export const ADDRESS_PRIORITY_REPEAT_MS = 1000;

function samePriorities(a, b) {
  if (a === b) return true;
  for (let i = 0; i < 512; i++) if (a[i] !== b[i]) return false;
  return true;
}

// Whether a universe's per-address priorities go out in this frame: in the
// first frame after its entry or its output changed or it joined the output
// (it sent no data in the last frame), then once a second.
function addressPriorityDue(last, out, priorities, at) {
  return !last || last.out !== out || !samePriorities(last.priorities, priorities) || at - last.at >= ADDRESS_PRIORITY_REPEAT_MS;
}

// `output` holds active, routes, buffers, targets (the Art-Net nodes'
// addresses), artnetEngines and sacnEngines (the engine keeps them all), the
// sACN packet priority `priority` and the per-address priorities
// `addressPriorities` (page universe -> 512 bytes; both optional), and
// `addressPrioritySent` (page universe -> {out, priorities, at} of the last
// per-address packet), which buildJobs keeps for the next frame. `at`: the
// frame's time in ms. Every packet job names the page universe that numbered
// it; sACN data jobs name their output number too, so that the engine knows
// what is on the wire. A universe's per-address priorities go right before
// its data: receivers apply them to the levels that follow.
export function buildJobs(output, at = 0) {
  const targets = output.targets;
  const priority = output.priority;
  const entries = output.addressPriorities || new Map();
  const lastSent = output.addressPrioritySent || new Map();
  const sent = new Map();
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
      const engine = output.sacnEngines[universe - 1];
      const priorities = entries.get(universe);
      if (priorities) {
        const last = lastSent.get(universe);
        if (addressPriorityDue(last, out, priorities, at)) {
          const packet = engine.packet(out, priorities, { priority, startCode: E131_START_ADDRESS_PRIORITY });
          jobs.push(sacnJob(sacnMulticast(out), packet, universe));
          sent.set(universe, { out, priorities, at });
        } else {
          sent.set(universe, last);
        }
      }
      const packet = engine.packet(out, buffer.slots, { priority });
      jobs.push({ ...sacnJob(sacnMulticast(out), packet, universe), label: sacnTarget(out), out });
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
  output.addressPrioritySent = sent;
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
    const packet = engine.packet(out, buffer.slots, { priority: output.priority, options: E131_STREAM_TERMINATED });
    jobs.push(sacnJob(sacnMulticast(out), packet, universe));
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
  return sacnJob(sacnMulticast(out), engine.upcoming(out, buffer.slots, { priority: output.priority, options: E131_STREAM_TERMINATED }));
}

// The universe-discovery jobs announcing the sACN outputs `outs`.
export function discoveryJobs(outs, cid) {
  return discoveryPackets(outs, cid).map((packet) => ({ ip: SACN_DISCOVERY_GROUP, port: SACN_PORT, multicast: true, packet }));
}
