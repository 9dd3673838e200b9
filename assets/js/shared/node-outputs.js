// What each Art-Net node of the last scan ends up with: per output
// Port-Address the sources the monitor hears for it, and warnings where the
// node cannot do what the senders expect. Pure rules over the scan's records
// and the monitor's sources.
//
// A node in sACN mode takes the sACN universe of the same number as its
// Port-Address, so sACN there counts as arriving at the same output.

import { sourceText } from "./monitor-sources.js";
import { listedUniverses } from "./route-checks.js";
import { MONITOR_THIS_COMPUTER, NODE_BOTH_PROTOCOLS, NODE_MERGING, NODE_THIRD_SENDER } from "./texts.js";

// A merging node takes two Art-Net senders per output; the third is dropped.
export const ARTNET_MERGED_SENDERS = 2;

function nodeName(node) {
  const device = node.device ? String(node.device) : "";
  const ip = node.ip ? String(node.ip) : "";
  return device && device !== ip ? `${device} (${ip})` : ip;
}

// [{name, outputs: [{portAddress, artNet, sacn, warnings}]}] for every
// Art-Net node of `discovered`. `sources`: the monitor's rows (an iterable);
// `deskArtNet`: the Port-Addresses the desk's running output sends ArtDmx
// to, which the monitor cannot hear but the node gets.
export function nodeOutputs(discovered, sources, deskArtNet = new Set()) {
  const artNetAt = new Map();
  const sacnAt = new Map();
  for (const source of sources || []) {
    if (!source || typeof source !== "object") continue;
    const [map, number] = source.protocol === "sacn" ? [sacnAt, source.universe] : [artNetAt, source.portAddress];
    if (!Number.isInteger(number)) continue;
    if (!map.has(number)) map.set(number, []);
    map.get(number).push(source);
  }
  const nodes = [];
  for (const node of Array.isArray(discovered) ? discovered : []) {
    if (!node || typeof node !== "object" || node.protocol !== "Art-Net") continue;
    const merging = Array.isArray(node.merging) ? node.merging : [];
    const outputs = [...new Set(listedUniverses(node))].map((portAddress) => {
      const artNetSources = artNetAt.get(portAddress) || [];
      const artNet = artNetSources.map(sourceText);
      if (deskArtNet.has(portAddress) && !artNetSources.some((source) => source.own)) artNet.push(MONITOR_THIS_COMPUTER);
      const sacn = (portAddress > 0 && sacnAt.get(portAddress)) || [];
      const warnings = [];
      if (artNet.length > ARTNET_MERGED_SENDERS) warnings.push(NODE_THIRD_SENDER);
      if (merging.includes(portAddress)) warnings.push(NODE_MERGING);
      if (artNet.length > 0 && sacn.length > 0) warnings.push(NODE_BOTH_PROTOCOLS);
      return { portAddress, artNet, sacn: sacn.map(sourceText), warnings };
    });
    nodes.push({ name: nodeName(node), outputs });
  }
  return nodes;
}
