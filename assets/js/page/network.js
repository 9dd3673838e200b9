// The network tab: the computer's addresses and the card chooser, the scan
// that asks the service for Art-Net nodes and sACN sources every second, and
// the node table with its detail pane. Owns the local address fields that the
// output reads as its source.

import { sourceFromFields } from "../shared/ipv4.js";
import { isJsonObject } from "./json.js";
import { ageNodes, heardSecondsAgo, isOwnSource, isStale } from "./node-ageing.js";
import { renderRoutes } from "./routes.js";
import { state } from "./state.js";
import { refreshStatus } from "./status-panel.js";
import {
  CARD_FALLBACK_NAME,
  NOTE_NO_ADDRESSES,
  NOTE_ONLY_LOCALHOST,
  SCAN_FAILED,
  SCAN_NO_ANSWER,
  heardAgo,
  nodesFound,
} from "../shared/texts.js";

const NODE_COLUMNS = ["protocol", "device", "ip", "manufacturer", "ports", "universes", "status"];

// ---- pure rules ----

// Text of a member that may be missing: "" for missing or null.
export function memberText(record, name) {
  const value = isJsonObject(record) ? record[name] : undefined;
  return value === undefined || value === null ? "" : String(value);
}

export function cardEntryText(card) {
  return (memberText(card, "name") || CARD_FALLBACK_NAME) + " · " + memberText(card, "ip");
}

export function nodeCells(node) {
  return NODE_COLUMNS.map((name) => memberText(node, name));
}

export function nodeDetailText(node) {
  const detail = memberText(node, "detail");
  return detail || JSON.stringify(node, null, 2);
}

// What one answer of /discover does: {ok, note, nodes}. `reply` is the parsed
// body, or undefined when the service could not be reached or sent no JSON.
export function scanOutcome(status, reply) {
  if (reply === undefined) return { ok: false, note: SCAN_NO_ANSWER };
  const body = isJsonObject(reply) ? reply : {};
  if (status < 200 || status > 299) {
    return { ok: false, note: memberText(body, "error") || SCAN_FAILED };
  }
  const nodes = Array.isArray(body.nodes) ? body.nodes : [];
  return { ok: true, nodes, note: memberText(body, "note") || nodesFound(nodes.length) };
}

// ---- page side ----

// Text of one of the address fields: the element the page keeps, else the one
// with that id (before start-up has kept them); empty when there is none.
function fieldText(element, id) {
  const field = element || document.getElementById(id);
  return field && field.value !== undefined && field.value !== null ? String(field.value).trim() : "";
}

// The output's source address from the network tab's fields.
export function networkSource() {
  return sourceFromFields(fieldText(state.localInput, "net-local"), fieldText(state.maskInput, "net-mask"));
}

// Reads a reply body as JSON; undefined when it is none.
export async function replyJson(response) {
  try {
    return JSON.parse(await response.text());
  } catch (error) {
    return undefined;
  }
}

export function applyCard(card) {
  if (!card) return;
  state.localInput.value = memberText(card, "ip");
  state.maskInput.value = memberText(card, "mask");
  state.gatewayInput.value = memberText(card, "gateway");
}

export function fillCardChooser() {
  const choices = document.getElementById("ip-choices");
  const label = document.getElementById("ip-choice-label");
  const options = state.loadedCards.map((card, index) => {
    const option = document.createElement("option");
    option.value = String(index);
    option.textContent = cardEntryText(card);
    return option;
  });
  if (choices) {
    choices.replaceChildren(...options);
    choices.selectedIndex = 0;
  }
  if (label) label.hidden = false;
}

export async function loadComputerIp() {
  let reply;
  try {
    const response = await fetch("/interfaces", { cache: "no-store" });
    // An error status carries no card list: it is a failed load, not an
    // empty one.
    reply = response.ok ? await replyJson(response) : undefined;
  } catch (error) {
    reply = undefined;
  }
  if (reply === undefined) {
    state.notice = NOTE_NO_ADDRESSES;
    refreshStatus();
    return;
  }
  state.loadedCards = isJsonObject(reply) && Array.isArray(reply.interfaces) ? reply.interfaces : [];
  if (state.loadedCards.length === 0) {
    const label = document.getElementById("ip-choice-label");
    if (label) label.hidden = true;
    state.notice = NOTE_ONLY_LOCALHOST;
    refreshStatus();
    return;
  }
  state.notice = "";
  applyCard(state.loadedCards[0]);
  fillCardChooser();
  refreshStatus();
}

export function chooseCard(event) {
  const choices = event && event.currentTarget ? event.currentTarget : document.getElementById("ip-choices");
  applyCard(state.loadedCards[Number(choices.value)]);
  refreshStatus();
}

function setScanNote(text) {
  const note = document.getElementById("scan-note");
  if (note) note.textContent = text;
}

export async function scanNetwork() {
  if (state.scanBusy) return;
  state.scanBusy = true;
  let outcome;
  try {
    const source = state.localInput ? String(state.localInput.value).trim() : "";
    const response = await fetch("/discover", {
      method: "POST",
      headers: { "Content-Type": "application/json", Accept: "application/json" },
      body: JSON.stringify({ source }),
    });
    outcome = scanOutcome(response.status, await replyJson(response));
  } catch (error) {
    outcome = scanOutcome(0, undefined);
  } finally {
    state.scanBusy = false;
  }
  setScanNote(outcome.note);
  if (!outcome.ok) return;
  takeScan(outcome.nodes, Date.now());
  renderNodes();
  renderRoutes();
}

// One run's records into the listing: the desk's own announcements left out,
// nodes not heard this time kept while they are young enough.
export function takeScan(nodes, now) {
  const foreign = nodes.filter((node) => !isOwnSource(node, state.cid));
  state.nodeListing = ageNodes(state.nodeListing, foreign, now);
  state.discovered = state.nodeListing.map((entry) => entry.node);
}

function showDetail(detail, text) {
  if (!detail) return;
  // Rewriting the same text would drop a selection the user is copying.
  if (detail.textContent !== text) detail.textContent = text;
  detail.hidden = false;
}

// The table of listed records. A record missed in the last run is dimmed and
// says when it was heard; the picked row and its detail stay while the
// picked record is listed.
export function renderNodes(now = Date.now()) {
  const body = document.getElementById("nodes");
  const detail = document.getElementById("node-detail");
  if (!body) {
    if (detail) detail.hidden = true;
    return;
  }
  // Records set without a scan (no listing yet) are drawn as just heard.
  const listing = state.nodeListing.length
    ? state.nodeListing
    : state.discovered.map((node) => ({ node, key: "", missed: 0, lastHeard: now }));
  let picked = null;
  const rows = listing.map((entry) => {
    const node = entry.node;
    const row = document.createElement("tr");
    const cells = nodeCells(node);
    if (entry.key && isStale(entry, now)) {
      row.classList.add("stale");
      const status = heardAgo(heardSecondsAgo(entry, now));
      cells[cells.length - 1] = cells[cells.length - 1] ? cells[cells.length - 1] + " · " + status : status;
    }
    for (const text of cells) {
      const cell = document.createElement("td");
      cell.textContent = text;
      row.append(cell);
    }
    if (entry.key && entry.key === state.pickedNode) {
      row.classList.add("picked");
      picked = node;
    }
    row.addEventListener("click", () => {
      state.pickedNode = entry.key;
      showDetail(detail, nodeDetailText(node));
      for (const other of body.rows) other.classList.remove("picked");
      row.classList.add("picked");
    });
    return row;
  });
  body.replaceChildren(...rows);
  if (picked) {
    showDetail(detail, nodeDetailText(picked));
  } else {
    state.pickedNode = "";
    if (detail) detail.hidden = true;
  }
}
