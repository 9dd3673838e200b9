// Project import: reading an export file, the snapshot held by the service,
// the welcome screen's open button and recent list, the desk's title.

import { deskClock } from "./clock.js";
import { renderFixtures, syncActive } from "./fixtures.js";
import { scanNetwork } from "./network.js";
import { isPresentValue, paintAll } from "./painting.js";
import { markReady, showDesk, showPage } from "./shell.js";
import { isJsonObject } from "./json.js";
import { state } from "./state.js";
import { refreshStatus } from "./status-panel.js";
import { NO_SERVICE, NOTE_BAD_EXPORT, NOTE_NO_EXPORT, NOTE_NOT_STORED, PROJECT_FALLBACK_TITLE } from "../shared/texts.js";

const SNAPSHOT_POLL_MS = 2000;
const NETWORK_SCAN_MS = 1000;

// The text of the export script: the first <script ...> tag carrying
// id="orvanteel-export" (double quotes, no spaces around "="), up to the
// next </script>. Letter case does not matter. Null when there is none.
export function findExportScript(html) {
  const text = String(html);
  const tag = /<script(?:\s[^>]*?)?\sid="orvanteel-export"[^>]*>/i.exec(text);
  if (!tag) return null;
  const from = tag.index + tag[0].length;
  const end = indexIgnoringCase(text, "</script>", from);
  return end < 0 ? text.slice(from) : text.slice(from, end);
}

// Where the ASCII text `needle` next stands in `text`, letter case ignored,
// as a position in `text` itself (lower-casing the whole text would shift
// positions: "İ" becomes two code units). -1 when it does not.
export function indexIgnoringCase(text, needle, from = 0) {
  const pattern = new RegExp(needle.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&"), "gi");
  pattern.lastIndex = Math.max(0, from);
  const found = pattern.exec(text);
  return found ? found.index : -1;
}

// Parses the export script. Valid JSON that is no object reads as {};
// invalid JSON throws.
export function parseExportData(content) {
  const data = JSON.parse(content);
  return isJsonObject(data) ? data : {};
}

function copyPresentMembers(source, names) {
  const copy = {};
  for (const name of names) if (source[name] !== undefined) copy[name] = source[name];
  return copy;
}

export function snapshotFixture(entry) {
  const source = isJsonObject(entry) ? entry : {};
  const fixture = {};
  if (source.id !== undefined) fixture.id = source.id;
  fixture.unit_number = source.unit_number || "";
  fixture.model = source.model || "";
  fixture.mode_name = source.mode_name || "";
  fixture.footprint = source.footprint || 0;
  fixture.patch = source.patch
    ? copyPresentMembers(isJsonObject(source.patch) ? source.patch : {}, ["universe_number", "start_address", "footprint"])
    : null;
  fixture.channels = source.dmx_channels || source.channels || [];
  return fixture;
}

// The project snapshot of one export, members in their fixed order.
export function buildSnapshot(data, fileName) {
  const project = isJsonObject(data.project) ? data.project : null;
  const scene = isJsonObject(data.scene) ? data.scene : null;
  const snapshot = {};
  if (!project) snapshot.project_id = null;
  else if (project.id !== undefined) snapshot.project_id = project.id;
  snapshot.project_name = (project && project.name) || fileName;
  snapshot.event_date = (project && project.event_date) || "";
  snapshot.fixtures = scene && Array.isArray(scene.fixtures) ? scene.fixtures.map(snapshotFixture) : [];
  return snapshot;
}

// "2024-05-07" -> "7. 5. 2024"; anything else that is not three whole
// numbers joined by "-" gives "".
export function formatEventDate(value) {
  if (value === undefined || value === null) return "";
  const parts = String(value).split("-");
  if (parts.length !== 3) return "";
  const numbers = parts.map((part) => Number(part));
  if (!numbers.every((n) => Number.isInteger(n))) return "";
  const [year, month, day] = numbers;
  return `${day}. ${month}. ${year}`;
}

export function projectTitle(name, date) {
  const title = name ? String(name) : PROJECT_FALLBACK_TITLE;
  const when = formatEventDate(date);
  return when ? `${title} · ${when}` : title;
}

// What a polled snapshot changes, or null when it changes nothing: it must
// be an object with a list `fixtures` that differs from the one taken last.
export function snapshotChange(value, held) {
  if (!isJsonObject(value) || !Array.isArray(value.fixtures)) return null;
  const text = JSON.stringify(value.fixtures);
  if (text === held.fixtureText) return null;
  const list = value.fixtures;
  const selected = held.selectedFixture >= list.length ? 0 : held.selectedFixture;
  const keepLive =
    held.liveId !== null && list.some((fixture) => isJsonObject(fixture) && fixture.id === held.liveId);
  return {
    fixtures: list,
    fixtureText: text,
    selectedFixture: selected,
    liveId: keepLive ? held.liveId : null,
    title: projectTitle(value.project_name, value.event_date),
  };
}

// ---- page side ----

export function setOpenNote(text) {
  const note = document.getElementById("open-note");
  if (note) note.textContent = text;
}

export function rejectHtml(text) {
  setOpenNote(text);
  state.notice = text;
  refreshStatus();
}

// What the service answers at `path`, never from the cache; undefined when it
// cannot be reached or the answer is no JSON.
async function freshJson(path) {
  try {
    const reply = await fetch(path, { cache: "no-store" });
    return await reply.json();
  } catch (error) {
    return undefined;
  }
}

// One poll of the service's snapshot.
export async function loadSnapshot() {
  const value = await freshJson("/snapshot");
  if (value === undefined) return;
  const change = snapshotChange(value, state);
  if (change) applySnapshot(change);
  markReady();
}

function applySnapshot(change) {
  state.fixtureText = change.fixtureText;
  state.fixtures = change.fixtures;
  state.selectedFixture = change.selectedFixture;
  state.liveId = change.liveId;
  paintAll();
  if (state.hold || state.engineHost.isRunning()) syncActive();
  const title = document.getElementById("project-name");
  if (title) title.textContent = change.title;
  if (state.fixtures.length > 0) showDesk(true);
  renderFixtures();
}

// Reads the pending export text or the file chosen in the file input, and
// stores its snapshot. Resolves with "done", "rejected", "unanswered" or
// "none" (nothing to read).
export async function loadHtmlFile() {
  let html = state.pendingHtml;
  let name = state.pendingName;
  state.pendingHtml = null;
  if (html === null) {
    const input = document.getElementById("html-file");
    const file = input && input.files && input.files[0];
    if (!file) return "none";
    input.value = "";
    name = file.name;
    try {
      html = await file.text();
    } catch (error) {
      rejectHtml(NOTE_BAD_EXPORT);
      return "rejected";
    }
  }
  const content = findExportScript(html);
  if (content === null) {
    rejectHtml(NOTE_NO_EXPORT);
    return "rejected";
  }
  let data;
  try {
    data = parseExportData(content);
  } catch (error) {
    rejectHtml(NOTE_BAD_EXPORT);
    return "rejected";
  }
  const snapshot = buildSnapshot(data, name);
  let reply;
  try {
    reply = await fetch("/snapshot", {
      method: "PUT",
      headers: { "Content-Type": "application/json", Accept: "application/json" },
      body: JSON.stringify(snapshot),
    });
  } catch (error) {
    return "unanswered";
  }
  if (!reply.ok) {
    rejectHtml(NOTE_NOT_STORED);
    return "rejected";
  }
  setOpenNote("");
  state.notice = "";
  state.fixtureText = "";
  showDesk(true);
  await loadSnapshot();
  showPage("test");
  refreshStatus();
  return "done";
}

export function chooseBrowserFile() {
  const input = document.getElementById("html-file");
  if (input) input.click();
}

// Takes a reply of /pick-html or /open-recent that carries a file.
export function takeServiceFile(body, fallbackName, fallbackPath) {
  state.pendingHtml = String(body.html);
  state.pendingName = body.name || fallbackName;
  state.currentHtmlPath = body.path || fallbackPath;
}

// The welcome screen's open button: the system's dialog through the service,
// the browser's own chooser when that gives no file.
export async function openHtmlClicked() {
  let body = null;
  try {
    const reply = await fetch("/pick-html", { method: "POST" });
    body = await reply.json();
  } catch (error) {
    body = null;
  }
  if (isJsonObject(body) && body.html) {
    takeServiceFile(body, "export.html", "");
    const outcome = await loadHtmlFile();
    if (outcome === "unanswered") {
      chooseBrowserFile();
      return;
    }
    await loadRecentList();
    return;
  }
  chooseBrowserFile();
}

export async function postOpenRecent(path) {
  const reply = await fetch("/open-recent", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ path }),
  });
  return { ok: reply.ok, body: await reply.json() };
}

export async function openRecentEntry(file) {
  let answer;
  try {
    answer = await postOpenRecent(file.path);
  } catch (error) {
    return;
  }
  if (!answer.ok || !isJsonObject(answer.body) || !answer.body.html) {
    await loadRecentList();
    return;
  }
  takeServiceFile(answer.body, file.name, file.path || state.currentHtmlPath);
  await loadHtmlFile();
  await loadRecentList();
}

export async function loadRecentList() {
  const list = document.getElementById("recent-html");
  if (!list) return;
  list.replaceChildren();
  const body = await freshJson("/recent");
  if (body === undefined) return;
  const files = isJsonObject(body) && Array.isArray(body.files) ? body.files : [];
  for (const file of files) {
    if (!isJsonObject(file)) continue;
    const item = document.createElement("li");
    const button = document.createElement("button");
    button.type = "button";
    button.textContent = isPresentValue(file.name) ? String(file.name) : "";
    button.addEventListener("click", () => openRecentEntry(file));
    item.append(button);
    list.append(item);
  }
}

// The title button reloads the file last opened through the service.
export async function reopenCurrentHtml() {
  if (!state.currentHtmlPath) return;
  let answer;
  try {
    answer = await postOpenRecent(state.currentHtmlPath);
  } catch (error) {
    return;
  }
  if (!answer.ok || !isJsonObject(answer.body) || !answer.body.html) return;
  takeServiceFile(answer.body, "export.html", state.currentHtmlPath);
  await loadHtmlFile();
}

// Boot of the project side: forget any project the service held, show the
// welcome screen, then keep polling.
export async function startDesk() {
  try {
    await fetch("/snapshot", {
      method: "PUT",
      headers: { "Content-Type": "application/json", Accept: "application/json" },
      body: "{}",
    });
  } catch (error) {
    setOpenNote(NO_SERVICE);
  }
  state.fixtureText = "";
  state.fixtures = [];
  showDesk(false);
  await loadSnapshot();
  deskClock.every(loadSnapshot, SNAPSHOT_POLL_MS);
  deskClock.every(scanNetwork, NETWORK_SCAN_MS);
}
