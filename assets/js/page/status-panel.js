// The status panel under the test buttons: output state, active universes,
// last destination, the page's notice or the output's last error, and while
// a fixture is under test whether the output wins it on the network.

import { state } from "./state.js";
import { drivers } from "./who-drives.js";
import {
  EMPTY_VALUE,
  PATH_HTTP_TEXT,
  PATH_SOCKET_TEXT,
  RATE_FAILED,
  RATE_FRAMES,
  RATE_PACKETS,
  RATE_PATH,
  ONLY_TESTED_STATUS,
  STATUS_ERROR,
  STATUS_ONLY_TESTED,
  STATUS_REACH,
  STATUS_RUNNING,
  STATUS_STATE,
  STATUS_STOPPED,
  STATUS_TARGET,
  STATUS_UNIVERSES,
} from "../shared/texts.js";

// The entries as [term, value, bad]. While a fixture is under test,
// `verdict` (outputVerdict) says whether the output wins it, and `onlyTested`
// adds what receivers without per-address priority make of the test.
export function statusEntries(stats, active, notice, verdict = null, onlyTested = false) {
  const s = stats || {};
  const universes = Array.from(active || []).sort((a, b) => a - b);
  const error = (notice ? String(notice) : "") || s.lastError || "";
  return [
    [STATUS_STATE, s.running ? STATUS_RUNNING : STATUS_STOPPED, false],
    [STATUS_UNIVERSES, universes.length ? universes.join(", ") : EMPTY_VALUE, false],
    [STATUS_TARGET, s.lastLabel || EMPTY_VALUE, false],
    [STATUS_ERROR, error || EMPTY_VALUE, !!error],
    ...(verdict ? [[STATUS_REACH, verdict.text, !verdict.wins]] : []),
    ...(onlyTested ? [[STATUS_ONLY_TESTED, ONLY_TESTED_STATUS, false]] : []),
  ];
}

// The figures of the last second, as [term, value, bad]: frames, packets and
// failed packets, and whether frames go over the socket or by HTTP.
export function rateEntries(stats) {
  const s = stats || {};
  const count = (value) => String(Number.isFinite(value) ? value : 0);
  return [
    [RATE_FRAMES, count(s.framesPerSecond), false],
    [RATE_PACKETS, count(s.packetsPerSecond), false],
    [RATE_FAILED, count(s.failedPerSecond), s.failedPerSecond > 0],
    [RATE_PATH, s.taken ? EMPTY_VALUE : s.path === "socket" ? PATH_SOCKET_TEXT : PATH_HTTP_TEXT, false],
  ];
}

function statusEntry([term, value, bad]) {
  const entry = document.createElement("div");
  const dt = document.createElement("dt");
  dt.textContent = term;
  const dd = document.createElement("dd");
  dd.textContent = value;
  if (bad) dd.className = "bad";
  entry.append(dt, dd);
  return entry;
}

// Draws the panel from `stats`, or from the page's engine host without them.
export function renderStatus(stats) {
  const list = document.getElementById("status");
  if (!list) return;
  const s = stats || (state.engineHost ? state.engineHost.stats() : {});
  const onlyTested = state.onlyTested && state.liveId !== null && !!s.running;
  list.replaceChildren(...statusEntries(s, state.active, state.notice, drivers.verdict, onlyTested).map(statusEntry));
  const rate = document.getElementById("status-rate");
  if (rate) rate.replaceChildren(...rateEntries(s).map(statusEntry));
  // Offered only while another tab drives the output.
  const retake = document.getElementById("output-retake");
  if (retake) retake.hidden = !s.taken;
}

// Redraws the panel after a change of the page state.
export function refreshStatus() {
  renderStatus(state.engineHost ? state.engineHost.stats() : {});
}
