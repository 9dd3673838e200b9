// Which universes the monitor asks the service to hear: the chosen one, every
// output of the routing sheet, every sACN universe another source announces
// and every output of the scan's Art-Net nodes (as Art-Net and as the sACN
// universe of that number, which a node in sACN mode takes); at most 99 of
// each protocol. Pure rules over the routes, the
// scan's records and the choice; the page sends the result as it stands.

import { ARTNET_PORT_ADDRESS_MAX, SACN_UNIVERSE_MAX, SACN_UNIVERSE_MIN, listedUniverses } from "./route-checks.js";

// The service joins at most this many universes of one protocol per page.
export const WATCH_MAX = 99;

// A universe as the monitor names it: {protocol: "sacn" | "artnet", number}.
export function universeKey(protocol, number) {
  return { protocol: protocol === "sacn" ? "sacn" : "artnet", number };
}

// Whether `key` is a universe its protocol allows: sACN 1..63999, Art-Net
// Port-Address 0..32767.
export function isUniverse(key) {
  if (!key || typeof key !== "object" || !Number.isInteger(key.number)) return false;
  if (key.protocol === "sacn") return key.number >= SACN_UNIVERSE_MIN && key.number <= SACN_UNIVERSE_MAX;
  return key.protocol === "artnet" && key.number >= 0 && key.number <= ARTNET_PORT_ADDRESS_MAX;
}

export function sameUniverse(a, b) {
  return !!a && !!b && a.protocol === b.protocol && a.number === b.number;
}

// The universes announced by the foreign sACN sources of the last scan, each
// once, in the order heard.
export function announcedUniverses(discovered) {
  const found = [];
  for (const node of Array.isArray(discovered) ? discovered : []) {
    if (!node || typeof node !== "object" || node.protocol !== "sACN") continue;
    for (const number of listedUniverses(node)) {
      const key = universeKey("sacn", number);
      if (isUniverse(key) && !found.some((known) => sameUniverse(known, key))) found.push(key);
    }
  }
  return found;
}

// The output Port-Addresses of the scan's Art-Net nodes, each once.
export function nodeOutputUniverses(discovered) {
  const found = new Set();
  for (const node of Array.isArray(discovered) ? discovered : []) {
    if (node && typeof node === "object" && node.protocol === "Art-Net") {
      for (const number of listedUniverses(node)) found.add(number);
    }
  }
  return [...found];
}

// What to hear: {sacn: [...], artnet: [...], left: {sacn, artnet}}, each list
// ascending, `left` counting the universes past the limit. The chosen one
// comes first, then the routes in page order, then the announced universes,
// then the nodes' outputs, so that what is cut is what the user looks at
// least.
export function watchList(routes, discovered, chosen) {
  const wanted = { sacn: new Set(), artnet: new Set() };
  const left = { sacn: 0, artnet: 0 };
  const add = (key) => {
    if (!isUniverse(key)) return;
    const set = wanted[key.protocol];
    if (set.has(key.number)) return;
    if (set.size < WATCH_MAX) set.add(key.number);
    else left[key.protocol] += 1;
  };
  add(chosen);
  for (const route of Array.isArray(routes) ? routes : []) {
    if (route && typeof route === "object") add(universeKey(route.protocol, route.out));
  }
  for (const key of announcedUniverses(discovered)) add(key);
  for (const number of nodeOutputUniverses(discovered)) {
    add(universeKey("artnet", number));
    add(universeKey("sacn", number));
  }
  const ascending = (set) => [...set].sort((a, b) => a - b);
  return { sacn: ascending(wanted.sacn), artnet: ascending(wanted.artnet), left };
}

// The page's message to the monitor socket. `card`, the address of "IP tohoto
// počítače" when one is set, is the card whose groups the service joins.
export function watchMessage(list, chosen, card = "") {
  const message = {
    watch: { sacn: list.sacn, artnet: list.artnet },
    chosen: isUniverse(chosen) ? { protocol: chosen.protocol, number: chosen.number } : null,
  };
  if (card) message.card = card;
  return message;
}

// The message of a page that hears nothing: its groups are left, no levels come.
export const NOTHING_WATCHED = Object.freeze({ watch: { sacn: [], artnet: [] }, chosen: null });
