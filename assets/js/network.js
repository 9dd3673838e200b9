// The network tab: the computer's addresses and the card chooser, the scan
// that asks the service for Art-Net nodes and sACN sources every second, and
// the node table with its detail pane. Reads and writes the page state that
// ui.js declares (discovered, loadedCards, scanBusy, notice, localInput,
// maskInput, gatewayInput, controller).

const NOTE_NO_ADDRESSES = "IP počítače se nepodařilo načíst.";
const NOTE_ONLY_LOCALHOST = "Počítač nemá jinou IPv4 než localhost.";
const SCAN_NO_ANSWER = "Program na hledání neodpověděl.";
const SCAN_FAILED = "Hledání selhalo.";
const NODE_COLUMNS = ["protocol", "device", "ip", "manufacturer", "ports", "universes", "status"];

// ---- pure rules ----

function isRecord(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

// Text of a member that may be missing: "" for missing or null.
function memberText(record, name) {
  const value = isRecord(record) ? record[name] : undefined;
  return value === undefined || value === null ? "" : String(value);
}

function cardEntryText(card) {
  return (memberText(card, "name") || "karta") + " · " + memberText(card, "ip");
}

function nodeCells(node) {
  return NODE_COLUMNS.map((name) => memberText(node, name));
}

function nodeDetailText(node) {
  const detail = memberText(node, "detail");
  return detail || JSON.stringify(node, null, 2);
}

// What one answer of /discover does: {ok, note, nodes}. `reply` is the parsed
// body, or undefined when the service could not be reached or sent no JSON.
function scanOutcome(status, reply) {
  if (reply === undefined) return { ok: false, note: SCAN_NO_ANSWER };
  const body = isRecord(reply) ? reply : {};
  if (status < 200 || status > 299) {
    return { ok: false, note: memberText(body, "error") || SCAN_FAILED };
  }
  const nodes = Array.isArray(body.nodes) ? body.nodes : [];
  return { ok: true, nodes, note: memberText(body, "note") || nodes.length + " uzlů" };
}

// ---- page side ----

function networkStatus() {
  if (typeof renderStatus === "function" && controller) renderStatus(controller.stats());
}

// Reads a reply body as JSON; undefined when it is none.
async function replyJson(response) {
  try {
    return JSON.parse(await response.text());
  } catch (error) {
    return undefined;
  }
}

function applyCard(card) {
  if (!card) return;
  localInput.value = memberText(card, "ip");
  maskInput.value = memberText(card, "mask");
  gatewayInput.value = memberText(card, "gateway");
}

function fillCardChooser() {
  const choices = document.getElementById("ip-choices");
  const label = document.getElementById("ip-choice-label");
  const options = loadedCards.map((card, index) => {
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

async function loadComputerIp() {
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
    notice = NOTE_NO_ADDRESSES;
    networkStatus();
    return;
  }
  loadedCards = isRecord(reply) && Array.isArray(reply.interfaces) ? reply.interfaces : [];
  if (loadedCards.length === 0) {
    const label = document.getElementById("ip-choice-label");
    if (label) label.hidden = true;
    notice = NOTE_ONLY_LOCALHOST;
    networkStatus();
    return;
  }
  notice = "";
  applyCard(loadedCards[0]);
  fillCardChooser();
  networkStatus();
}

function chooseCard(event) {
  const choices = event && event.currentTarget ? event.currentTarget : document.getElementById("ip-choices");
  applyCard(loadedCards[Number(choices.value)]);
  networkStatus();
}

function setScanNote(text) {
  const note = document.getElementById("scan-note");
  if (note) note.textContent = text;
}

async function scanNetwork() {
  if (scanBusy) return;
  scanBusy = true;
  let outcome;
  try {
    const source = localInput ? String(localInput.value).trim() : "";
    const response = await fetch("/discover", {
      method: "POST",
      headers: { "Content-Type": "application/json", Accept: "application/json" },
      body: JSON.stringify({ source }),
    });
    outcome = scanOutcome(response.status, await replyJson(response));
  } catch (error) {
    outcome = scanOutcome(0, undefined);
  } finally {
    scanBusy = false;
  }
  setScanNote(outcome.note);
  if (!outcome.ok) return;
  discovered = outcome.nodes;
  renderNodes();
  if (typeof renderRoutes === "function") renderRoutes();
}

function renderNodes() {
  const body = document.getElementById("nodes");
  const detail = document.getElementById("node-detail");
  if (detail) detail.hidden = true;
  if (!body) return;
  const rows = discovered.map((node) => {
    const row = document.createElement("tr");
    for (const text of nodeCells(node)) {
      const cell = document.createElement("td");
      cell.textContent = text;
      row.append(cell);
    }
    row.addEventListener("click", () => {
      if (detail) {
        detail.textContent = nodeDetailText(node);
        detail.hidden = false;
      }
      for (const other of body.rows) other.classList.remove("picked");
      row.classList.add("picked");
    });
    return row;
  });
  body.replaceChildren(...rows);
}
