// The monitor's list of universes: every universe the service hears data on,
// every sACN universe another source announces, and the chosen one; named in
// the page's numbering where the routing sheet sends to it. Pure rules over
// the service's "sources" message, the scan's records and the routes.

import {
  MONITOR_ANNOUNCED,
  MONITOR_SILENT,
  PROTOCOL_ARTNET,
  PROTOCOL_SACN,
  monitorRate,
  pageUniverseName,
} from "./texts.js";
import { routeOutputError } from "./route-checks.js";
import { announcedUniverses, isUniverse, sameUniverse, universeKey } from "./monitor-watch.js";

export const protocolName = (protocol) => (protocol === "sacn" ? PROTOCOL_SACN : PROTOCOL_ARTNET);

// One text per universe, for keys in the document: "sacn:7".
export const universeId = (key) => `${key.protocol}:${key.number}`;

// The first page universe (1..99) whose route sends to `key`, or 0.
export function routedPageUniverse(key, routes) {
  const list = Array.isArray(routes) ? routes : [];
  for (let i = 0; i < list.length; i++) {
    const route = list[i];
    if (!route || routeOutputError(route)) continue;
    if (sameUniverse(universeKey(route.protocol, route.out), key)) return i + 1;
  }
  return 0;
}

// "U 3" where the routing sheet sends to the universe, else "sACN 7" or
// "Art-Net 0" (the Port-Address).
export function universeName(key, routes) {
  return nameOf(key, routedPageUniverse(key, routes));
}

const nameOf = (key, page) => (page ? pageUniverseName(page) : `${protocolName(key.protocol)} ${key.number}`);

// The rows of the list: {key, id, name, protocol, number, sources, activity,
// chosen}. Routed universes first in page order, then sACN, then Art-Net by
// number. `heard` is the universes member of the service's last "sources"
// message ({protocol, number, sources, rate}).
export function universeRows(heard, discovered, chosen, routes) {
  const rows = new Map();
  const row = (key) => {
    const id = universeId(key);
    if (!rows.has(id)) rows.set(id, { key, id, sources: 0, rate: null, announcedBy: 0 });
    return rows.get(id);
  };
  for (const entry of Array.isArray(heard) ? heard : []) {
    if (!isUniverse(entry)) continue;
    const found = row(universeKey(entry.protocol, entry.number));
    found.sources = Number(entry.sources) || 0;
    found.rate = Number(entry.rate) || 0;
  }
  for (const node of Array.isArray(discovered) ? discovered : []) {
    for (const key of announcedUniverses([node])) row(key).announcedBy += 1;
  }
  if (isUniverse(chosen)) row(universeKey(chosen.protocol, chosen.number));

  const list = [...rows.values()].map((entry) => {
    const page = routedPageUniverse(entry.key, routes);
    let activity = MONITOR_SILENT;
    if (entry.rate) activity = monitorRate(entry.rate);
    else if (entry.rate === null && entry.announcedBy) activity = MONITOR_ANNOUNCED;
    return {
      key: entry.key,
      id: entry.id,
      page,
      name: nameOf(entry.key, page),
      protocol: protocolName(entry.key.protocol),
      number: entry.key.number,
      sources: entry.rate === null ? entry.announcedBy : entry.sources,
      activity,
      chosen: sameUniverse(entry.key, chosen),
    };
  });
  const rank = (r) => (r.page ? 0 : r.key.protocol === "sacn" ? 1 : 2);
  list.sort((a, b) => rank(a) - rank(b) || a.page - b.page || a.number - b.number);
  return list;
}
