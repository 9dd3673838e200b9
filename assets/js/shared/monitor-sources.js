// The sources of the monitor: who a source is in a cell's label, the cells
// of its row in the source table, which rows the table shows, and the
// datagrams the service dropped. Pure rules over the service's "sources"
// message.

import { EMPTY_VALUE, MONITOR_THIS_COMPUTER, MONITOR_YES, monitorUnknownSource } from "./texts.js";
import { isUniverse, sameUniverse, universeKey } from "./monitor-watch.js";
import { protocolName } from "./monitor-universes.js";

const text = (value) => (value === undefined || value === null ? "" : String(value));

// Who a source is, in a few words: "Konzole 10.0.0.5", the address alone
// when it gives no name, "tento počítač" for the desk's own output.
export function sourceText(source) {
  if (!source || typeof source !== "object") return "";
  if (source.own) return MONITOR_THIS_COMPUTER;
  return [text(source.name).trim(), text(source.ip)].filter(Boolean).join(" ") || monitorUnknownSource(source.id);
}

// The universe a source sends to, as the monitor keys it.
export function sourceUniverse(source) {
  return source.protocol === "sacn"
    ? universeKey("sacn", source.universe)
    : universeKey("artnet", source.portAddress);
}

// The cells of a source's row, in the order of the table's headings (in
// index.html). A CID shows its first eight digits (the row's title has it
// whole); what a protocol does not have stays empty.
export function sourceCells(source) {
  const sacn = source.protocol === "sacn";
  const cid = text(source.cid);
  return [
    sourceText(source),
    protocolName(source.protocol),
    text(source.ip),
    cid.length > 8 ? `${cid.slice(0, 8)}…` : cid,
    text(sacn ? source.universe : source.portAddress),
    sacn ? "" : text(source.physical),
    sacn ? text(source.priority) : "",
    sacn && source.perAddress ? MONITOR_YES : "",
    sacn && source.syncAddress ? text(source.syncAddress) : "",
    sacn && source.preview ? MONITOR_YES : "",
    text(source.rate),
    sacn ? text(source.sequenceErrors) : "",
    text(source.sequence) || EMPTY_VALUE,
    text(source.state),
  ];
}

// The sources the table lists: those of the chosen universe, or all of them
// while none is chosen.
export function sourcesShown(sources, chosen) {
  const list = (Array.isArray(sources) ? sources : []).filter((s) => s && typeof s === "object");
  return isUniverse(chosen) ? list.filter((source) => sameUniverse(sourceUniverse(source), chosen)) : list;
}

// How many datagrams the service counted and left out, all kinds together.
export function droppedCount(ignored) {
  if (!ignored || typeof ignored !== "object") return 0;
  let sum = 0;
  for (const value of Object.values(ignored)) {
    if (Number.isFinite(value) && value > 0) sum += value;
    else if (value && typeof value === "object") sum += droppedCount(value);
  }
  return sum;
}
