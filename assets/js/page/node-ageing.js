// How long a node stays listed after it was last heard. One discovery run
// reads a bounded number of replies and Wi-Fi drops packets, so an Art-Net
// node stays until it has been missed in three runs in a row; an sACN source
// announces itself only every 10 s, so it stays 25 s after its last
// announcement. Pure rules: the page passes the clock.

export const ARTNET_MISSED_RUNS = 3;
export const SACN_KEEP_MS = 25000;
// An sACN source counts as overdue once it has skipped one announcement.
export const SACN_OVERDUE_MS = 11000;

function textOf(value) {
  return value === undefined || value === null ? "" : String(value);
}

function isSacn(node) {
  return node.protocol === "sACN";
}

// The identity of a record across runs, as the service keys its findings:
// an Art-Net node by its address, an sACN source by address, CID and name.
export function nodeKey(node) {
  if (node === null || typeof node !== "object") return "";
  const protocol = textOf(node.protocol);
  if (protocol === "sACN") {
    return ["sACN", textOf(node.ip), textOf(node.cid).toLowerCase(), textOf(node.device)].join("|");
  }
  return [protocol, textOf(node.ip)].join("|");
}

// The desk's own announcements come back to it; they are no foreign source.
export function isOwnSource(node, ownCid) {
  return (
    !!ownCid &&
    node !== null &&
    typeof node === "object" &&
    node.protocol === "sACN" &&
    textOf(node.cid).toLowerCase() === String(ownCid).toLowerCase()
  );
}

function stillListed(entry, now) {
  if (isSacn(entry.node)) return now - entry.lastHeard < SACN_KEEP_MS;
  return entry.missed < ARTNET_MISSED_RUNS;
}

// The listing after one successful run. `known` is the previous listing (a
// list of {key, node, lastHeard, missed}), `heard` the records of the run,
// `now` the time of the run in ms. Known entries keep their places (a picked
// row does not jump); new ones follow in the order heard.
export function ageNodes(known, heard, now) {
  const fresh = new Map();
  for (const node of Array.isArray(heard) ? heard : []) {
    const key = nodeKey(node);
    if (key && !fresh.has(key)) fresh.set(key, node);
  }
  const listing = [];
  const seen = new Set();
  for (const entry of Array.isArray(known) ? known : []) {
    if (seen.has(entry.key)) continue;
    seen.add(entry.key);
    if (fresh.has(entry.key)) {
      listing.push({ key: entry.key, node: fresh.get(entry.key), lastHeard: now, missed: 0 });
      continue;
    }
    const aged = { ...entry, missed: entry.missed + 1 };
    if (stillListed(aged, now)) listing.push(aged);
  }
  for (const [key, node] of fresh) {
    if (!seen.has(key)) listing.push({ key, node, lastHeard: now, missed: 0 });
  }
  return listing;
}

// Whether a listed entry should look stale: an Art-Net node missed in the
// last run, an sACN source whose next announcement is overdue.
export function isStale(entry, now) {
  if (isSacn(entry.node)) return now - entry.lastHeard >= SACN_OVERDUE_MS;
  return entry.missed > 0;
}

// Whole seconds since the entry was last heard.
export function heardSecondsAgo(entry, now) {
  return Math.max(0, Math.round((now - entry.lastHeard) / 1000));
}
