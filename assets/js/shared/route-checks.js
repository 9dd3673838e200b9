// What can be wrong with a route: an output number that its protocol does not
// allow, and another console or a merging node on the same output. Pure rules
// over the routes and the node records; the routing sheet shows them, the
// job builder refuses a route whose number is not valid.

import { ROUTE_BAD_ARTNET, ROUTE_BAD_SACN, conflictMerging, conflictSource } from "./texts.js";

// sACN universes 0 and 64000 and up are reserved; Art-Net has 15 bits.
export const SACN_UNIVERSE_MIN = 1;
export const SACN_UNIVERSE_MAX = 63999;
export const ARTNET_PORT_ADDRESS_MAX = 32767;

// The Czech text that says why a route's output number cannot be sent, or ""
// when it can.
export function routeOutputError(route) {
  const out = route ? route.out : undefined;
  if (route && route.protocol === "sacn") {
    return Number.isInteger(out) && out >= SACN_UNIVERSE_MIN && out <= SACN_UNIVERSE_MAX ? "" : ROUTE_BAD_SACN;
  }
  return Number.isInteger(out) && out >= 0 && out <= ARTNET_PORT_ADDRESS_MAX ? "" : ROUTE_BAD_ARTNET;
}

// The numbers an sACN source's record lists as its universes ("1, 2, 300").
export function listedUniverses(node) {
  const text = node && node.universes !== undefined && node.universes !== null ? String(node.universes) : "";
  return text
    .split(",")
    .map((part) => part.trim())
    .filter((part) => /^\d+$/.test(part))
    .map(Number);
}

function nodeName(node) {
  const device = node.device !== undefined && node.device !== null ? String(node.device) : "";
  const ip = node.ip !== undefined && node.ip !== null ? String(node.ip) : "";
  return device && device !== ip ? `${device} (${ip})` : ip;
}

// Who else acts on a route's output: one text per foreign sACN source that
// announces the same universe, or per Art-Net node that reports the output
// port at that Port-Address as merging. Records of the desk's own CID are
// not foreign.
export function routeConflicts(route, discovered, ownCid) {
  if (!route || routeOutputError(route)) return [];
  const nodes = Array.isArray(discovered) ? discovered : [];
  const own = ownCid ? String(ownCid).toLowerCase() : "";
  const texts = [];
  for (const node of nodes) {
    if (node === null || typeof node !== "object") continue;
    if (route.protocol === "sacn" && node.protocol === "sACN") {
      const cid = node.cid !== undefined && node.cid !== null ? String(node.cid).toLowerCase() : "";
      if (own && cid === own) continue;
      if (listedUniverses(node).includes(route.out)) texts.push(conflictSource(nodeName(node)));
    } else if (route.protocol !== "sacn" && node.protocol === "Art-Net" && Array.isArray(node.merging)) {
      if (node.merging.includes(route.out)) texts.push(conflictMerging(nodeName(node)));
    }
  }
  return texts;
}
