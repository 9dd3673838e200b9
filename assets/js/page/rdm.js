// The RDM page: a search for the devices behind the discovered nodes, their
// table beside the project's patch, and per device identify, start address
// and personality. The rules of the table are in shared/rdm-rules.js; this
// module asks the service and draws.

import { networkSource, replyJson } from "./network.js";
import { state } from "./state.js";
import {
  RDM_ADDRESS_RANGE,
  RDM_IDENTIFY,
  RDM_NO_NODES,
  RDM_SEARCHING,
  RDM_SET,
  RDM_UNREACHABLE,
  rdmFound,
  rdmProgress,
  rdmTablesIncomplete,
} from "../shared/texts.js";
import { addressInput, currentPersonality, rdmRows } from "../shared/rdm-rules.js";

const PROGRESS_MS = 250;

async function ask(path, options = {}) {
  try {
    const response = await fetch(path, { cache: "no-store", ...options });
    return { status: response.status, body: await replyJson(response) };
  } catch (error) {
    return { status: 0, body: undefined };
  }
}

const post = (path, body) =>
  ask(path, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });

const errorText = (reply) => (reply.body && typeof reply.body.error === "string" ? reply.body.error : RDM_UNREACHABLE);

function setNote(text) {
  const note = document.getElementById("rdm-note");
  if (note) note.textContent = text;
}

function summary(view) {
  const parts = [view.nodes > 0 ? rdmFound(view.devices.length, view.nodes) : RDM_NO_NODES];
  if (view.tables && view.tables.length > 0) parts.push(rdmTablesIncomplete(view.tables.length));
  if (view.note) parts.push(view.note);
  return parts.join(" ");
}

export async function searchDevices() {
  if (state.rdmBusy) return;
  state.rdmBusy = true;
  const button = document.getElementById("rdm-search");
  if (button) button.disabled = true;
  setNote(RDM_SEARCHING);
  try {
    let reply = await post("/rdm/search", { cid: state.cid, source: networkSource() });
    // A search already running (another tab) is followed too.
    if (reply.status !== 202 && reply.status !== 409) return setNote(errorText(reply));
    for (;;) {
      reply = await ask("/rdm");
      if (reply.status !== 200 || !reply.body) return setNote(errorText(reply));
      state.rdmView = reply.body;
      if (!reply.body.running) break;
      setNote(rdmProgress(reply.body));
      renderRdm();
      await new Promise((resolve) => setTimeout(resolve, PROGRESS_MS));
    }
    state.rdmReasons = {};
    setNote(summary(state.rdmView));
    renderRdm();
  } finally {
    state.rdmBusy = false;
    if (button) button.disabled = false;
  }
}

// Sends one action to a device; the row takes the device's answer, or the
// service's refusal as its reason.
async function talk(uid, action) {
  const reply = await post("/rdm/device", { cid: state.cid, uid, ...action });
  if (reply.status === 200 && reply.body && reply.body.device) {
    const devices = state.rdmView ? state.rdmView.devices : [];
    const index = devices.findIndex((d) => d.uid === uid);
    if (index >= 0) devices[index] = reply.body.device;
    state.rdmReasons[uid] = "";
    renderRdm();
    return reply.body.device.problems.length === 0;
  }
  state.rdmReasons[uid] = errorText(reply);
  renderRdm();
  return false;
}

async function toggleIdentify(uid) {
  const on = !state.rdmIdentifying.has(uid);
  if (await talk(uid, { identify: on })) {
    if (on) state.rdmIdentifying.add(uid);
    else state.rdmIdentifying.delete(uid);
    renderRdm();
  }
}

// Every device still identifying is switched off (the user left the page).
export function identifyAllOff() {
  const uids = [...state.rdmIdentifying];
  state.rdmIdentifying.clear();
  for (const uid of uids) post("/rdm/device", { cid: state.cid, uid, identify: false });
  if (uids.length > 0) renderRdm();
}

function setAddress(uid, input) {
  const address = addressInput(input.value);
  if (address === null) {
    state.rdmReasons[uid] = RDM_ADDRESS_RANGE;
    renderRdm();
    return;
  }
  talk(uid, { address });
}

function cell(row, text, className) {
  const td = document.createElement("td");
  td.textContent = text === null || text === undefined ? "" : String(text);
  if (className) td.className = className;
  row.appendChild(td);
  return td;
}

function deviceRow(entry) {
  const d = entry.device;
  const tr = document.createElement("tr");
  tr.dataset.uid = d.uid;
  cell(tr, d.uid, "uid");
  cell(tr, entry.universe || "–");
  cell(tr, d.startAddress);
  cell(tr, d.footprint);
  const personality = cell(tr, "");
  if (Array.isArray(d.personalities) && d.personalities.length > 0) {
    const select = document.createElement("select");
    select.setAttribute("aria-label", `Režim ${d.uid}`);
    for (const p of d.personalities) {
      const option = document.createElement("option");
      option.value = String(p.number);
      option.textContent = p.description;
      option.selected = p.number === d.personality;
      select.appendChild(option);
    }
    select.addEventListener("change", () => talk(d.uid, { personality: Number(select.value) }));
    personality.appendChild(select);
  } else {
    personality.textContent = currentPersonality(d);
  }
  cell(tr, d.model);
  cell(tr, d.label);
  cell(tr, entry.state, "state");

  const actions = cell(tr, "", "actions");
  const identify = document.createElement("button");
  identify.type = "button";
  identify.className = "identify";
  identify.textContent = RDM_IDENTIFY;
  identify.setAttribute("aria-pressed", state.rdmIdentifying.has(d.uid) ? "true" : "false");
  identify.addEventListener("click", () => toggleIdentify(d.uid));
  const address = document.createElement("input");
  address.type = "number";
  address.min = "1";
  address.max = "512";
  address.className = "address";
  address.setAttribute("aria-label", `Adresa ${d.uid}`);
  address.value = d.startAddress === null ? "" : String(d.startAddress);
  address.addEventListener("keydown", (event) => {
    if (event.key === "Enter") setAddress(d.uid, address);
  });
  const set = document.createElement("button");
  set.type = "button";
  set.className = "set-address";
  set.textContent = RDM_SET;
  set.addEventListener("click", () => setAddress(d.uid, address));
  actions.append(identify, address, set);

  const reason = state.rdmReasons[d.uid] || entry.reason;
  cell(tr, reason, "reason");
  return tr;
}

function fixtureRow(entry) {
  const f = entry.fixture;
  const tr = document.createElement("tr");
  tr.className = "missing";
  cell(tr, "");
  cell(tr, entry.universe);
  cell(tr, entry.address);
  cell(tr, entry.footprint || "");
  cell(tr, f.mode_name || "");
  cell(tr, f.model || "");
  cell(tr, f.unit_number ? `#${f.unit_number}` : "");
  cell(tr, entry.state, "state");
  cell(tr, "");
  cell(tr, "");
  return tr;
}

export function renderRdm() {
  const body = document.getElementById("rdm-devices");
  if (!body) return;
  const devices = state.rdmView && Array.isArray(state.rdmView.devices) ? state.rdmView.devices : [];
  // Keep the focus on the same control across a redraw.
  const focused = document.activeElement;
  const focusRow = focused && focused.closest ? focused.closest("tr[data-uid]") : null;
  const focusKey = focusRow ? [focusRow.dataset.uid, focused.className] : null;
  const rows = state.rdmView ? rdmRows(devices, state.fixtures, state.routes) : [];
  body.replaceChildren(...rows.map((entry) => (entry.kind === "device" ? deviceRow(entry) : fixtureRow(entry))));
  if (focusKey) {
    const again = body.querySelector(`tr[data-uid="${focusKey[0]}"] .${focusKey[1].split(" ")[0]}`);
    if (again) again.focus();
  }
}

export function attachRdm() {
  const search = document.getElementById("rdm-search");
  if (search) search.addEventListener("click", searchDevices);
  // Identify never outlives the page.
  addEventListener("pagehide", () => {
    for (const uid of state.rdmIdentifying) {
      fetch("/rdm/device", {
        method: "POST",
        keepalive: true,
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ cid: state.cid, uid, identify: false }),
      }).catch(() => {});
    }
  });
}
