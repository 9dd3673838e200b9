// The Monitor page: what the service hears of other programs' DMX. The page
// asks the monitor socket for every routed, announced and chosen universe,
// lists the universes heard, and shows the chosen one's 512 addresses
// coloured by their winning source, the project's fixtures outlined over
// them, the fixtures with who drives them, and its sources. The rules are in
// shared/monitor-*.js and shared/fixture-drivers.js.

import { deskClock } from "./clock.js";
import { releaseSelect, releaseSelectOnEscape } from "./desk-input.js";
import { createFixtureTable } from "./monitor-fixtures.js";
import { createMonitorGrid } from "./monitor-grid.js";
import { createMonitorLink } from "./monitor-link.js";
import { createUniverseList, renderNodes, renderSources } from "./monitor-tables.js";
import { networkSource } from "./network.js";
import { renderFixtureMarks } from "./fixtures.js";
import { state } from "./state.js";
import { refreshStatus } from "./status-panel.js";
import { drivers, forgetWatched, onDrivers, refreshDrivers, takeWatched } from "./who-drives.js";
import { readStored, writeStored } from "./storage.js";
import { ADDRESSES, decodeLevels, levelFormat } from "../shared/monitor-cells.js";
import { fixtureOutlines } from "../shared/monitor-outlines.js";
import { droppedCount, sourcesShown } from "../shared/monitor-sources.js";
import { routedPageUniverse, universeName, universeRows } from "../shared/monitor-universes.js";
import { isUniverse, sameUniverse, universeKey, watchList, watchMessage } from "../shared/monitor-watch.js";
import {
  MONITOR_CHOOSE,
  MONITOR_NOT_CONNECTED,
  PROTOCOL_ARTNET,
  PROTOCOL_SACN,
  monitorDropped,
  monitorGridHeading,
  monitorRefused,
  monitorWatchCut,
} from "../shared/texts.js";

const FORMAT_KEY = "orvanteel.monitorFormat";
// Routes and the scan's announced universes change without telling: the
// watch and the list follow them this often.
const REFRESH_MS = 1000;

const levels = new Uint8Array(ADDRESSES);
const NO_SOURCES = [];
// The fixture table under the grid, made by startMonitor.
let fixtureTable = null;

function socketUrl() {
  const url = new URL("/monitor", location.href);
  url.protocol = location.protocol === "https:" ? "wss:" : "ws:";
  return url.href;
}

function setText(id, text) {
  const element = document.getElementById(id);
  if (element && element.textContent !== text) element.textContent = text;
}

function heardSources() {
  const heard = state.monitor.heard;
  return heard && Array.isArray(heard.sources) ? heard.sources : NO_SOURCES;
}

// What the page says above the lists: a socket that is not open, universes
// the system would not let it hear, universes past the limit. The count of
// datagrams left out, which moves often, stays out of this spoken note.
function renderNote() {
  const m = state.monitor;
  const parts = [];
  if (!m.open) parts.push(MONITOR_NOT_CONNECTED);
  if (m.refused.length > 0) {
    // A routed universe says its page name too: "5 (U 3)".
    const named = m.refused.map((number) => {
      const key = universeKey("sacn", number);
      return routedPageUniverse(key, state.routes) ? `${number} (${universeName(key, state.routes)})` : String(number);
    });
    parts.push(monitorRefused(named.join(", ")));
  }
  if (m.left.sacn) parts.push(monitorWatchCut(PROTOCOL_SACN, m.left.sacn));
  if (m.left.artnet) parts.push(monitorWatchCut(PROTOCOL_ARTNET, m.left.artnet));
  setText("monitor-note", parts.join(" "));
  const dropped = droppedCount(m.heard && m.heard.ignored);
  setText("monitor-dropped", dropped ? monitorDropped(dropped) : "");
}

function renderSourceTable() {
  const body = document.getElementById("monitor-sources");
  if (body) renderSources(body, sourcesShown(heardSources(), state.monitor.chosen), state.monitor.pickedSource);
}

function renderUniverseList() {
  const m = state.monitor;
  if (m.list) m.list.render(universeRows(m.heard && m.heard.universes, state.discovered, m.chosen, state.routes));
}

// The outlines follow the project and the routing sheet.
function refreshOutlines() {
  const m = state.monitor;
  const page = m.chosen ? routedPageUniverse(m.chosen, state.routes) : 0;
  const key = `${page}|${state.fixtureText}`;
  if (!m.grid || key === m.outlined) return;
  m.outlined = key;
  m.grid.setOutlines(fixtureOutlines(state.fixtures, page));
}

function renderFixtureTable() {
  if (!fixtureTable) return;
  fixtureTable.render({
    chosen: state.monitor.chosen,
    fixtures: state.fixtures,
    routes: state.routes,
    testing: state.liveId,
    devices: state.rdmView && Array.isArray(state.rdmView.devices) ? state.rdmView.devices : undefined,
  });
}

function sendWatch() {
  const m = state.monitor;
  const list = watchList(state.routes, state.discovered, m.chosen);
  m.left = list.left;
  m.watched = list;
  const card = networkSource();
  if (m.link) m.link.watch(watchMessage(list, m.chosen, card.ok ? card.source : ""));
}

export function refreshMonitor() {
  const m = state.monitor;
  sendWatch();
  setText("monitor-heading", m.chosen ? monitorGridHeading(universeName(m.chosen, state.routes)) : MONITOR_CHOOSE);
  refreshOutlines();
  refreshDrivers();
  renderFixtureTable();
  renderUniverseList();
  renderNote();
}

export function chooseUniverse(key) {
  const m = state.monitor;
  if (!isUniverse(key) || sameUniverse(key, m.chosen)) return;
  m.chosen = universeKey(key.protocol, key.number);
  m.pickedSource = 0;
  setText("monitor-cell", "");
  if (m.grid) m.grid.clear();
  refreshMonitor();
  renderSourceTable();
}

function takeMessage(message) {
  const m = state.monitor;
  if (message.type === "levels") {
    if (!m.grid || !sameUniverse(message, m.chosen) || !Array.isArray(message.winners)) return;
    if (!decodeLevels(message.levels, levels)) return;
    m.grid.paint(levels, message.winners);
  } else if (message.type === "watched") {
    takeWatched(message);
  } else if (message.type === "sources") {
    m.heard = message;
    if (m.grid) m.grid.setSources(message.sources);
    renderUniverseList();
    renderSourceTable();
    renderNote();
  } else if (message.type === "watching") {
    m.refused = Array.isArray(message.refused) ? message.refused.filter(Number.isInteger) : [];
    renderNote();
  }
}

// (Re)opens the monitor socket with `clock` for its timers.
export function connectMonitor(clock = deskClock) {
  const m = state.monitor;
  if (m.link) m.link.close();
  m.open = false;
  m.link = createMonitorLink({
    url: socketUrl(),
    clock,
    onMessage: takeMessage,
    onConnection: (open) => {
      m.open = open;
      if (!open) {
        m.refused = [];
        forgetWatched();
      }
      renderNote();
    },
  });
  m.link.setVisible(document.visibilityState !== "hidden");
  sendWatch();
}

function setFormat(name) {
  const m = state.monitor;
  m.format = levelFormat(name);
  if (m.grid) m.grid.setFormat(m.format);
}

export function startMonitor() {
  const m = state.monitor;
  const gridElement = document.getElementById("monitor-grid");
  const listBody = document.getElementById("monitor-universes");
  if (!gridElement || !listBody) return;
  m.grid = createMonitorGrid(gridElement, {
    onDetail: (text, winner) => {
      setText("monitor-cell", text);
      m.pickedSource = winner;
      renderSourceTable();
    },
  });
  m.list = createUniverseList(listBody, chooseUniverse);
  const fixtureBody = document.getElementById("monitor-fixtures");
  const outsideLine = document.getElementById("monitor-outside");
  if (fixtureBody && outsideLine) fixtureTable = createFixtureTable(fixtureBody, outsideLine);
  const select = document.getElementById("monitor-format");
  setFormat(readStored(FORMAT_KEY));
  if (select) {
    select.value = m.format;
    select.addEventListener("change", (event) => {
      setFormat(select.value);
      writeStored(FORMAT_KEY, m.format);
      releaseSelect(event);
    });
    select.addEventListener("keydown", releaseSelectOnEscape);
  }
  document.addEventListener("visibilitychange", () => {
    if (m.link) m.link.setVisible(document.visibilityState !== "hidden");
  });
  const nodesBody = document.getElementById("monitor-nodes");
  let verdictShown = null;
  onDrivers(() => {
    renderFixtureMarks();
    renderFixtureTable();
    if (nodesBody) renderNodes(nodesBody, drivers.nodes);
    const verdict = drivers.verdict ? drivers.verdict.text : "";
    if (verdict !== verdictShown) {
      verdictShown = verdict;
      refreshStatus();
    }
  });
  connectMonitor();
  refreshMonitor();
  deskClock.every(refreshMonitor, REFRESH_MS);
}
