// The pan/tilt cycle and its settings tab (chosen pattern, gap of every
// pattern, kept in the desk record).

import { deskClock } from "./clock.js";
import { saveNet } from "./desk-record.js";
import { currentPanMode, paintAll } from "./painting.js";
import { PAN_GAP_MIN } from "./pan-modes.js";
import { state } from "./state.js";

const PAN_GAP_MAX = 60000;
const PAN_SLIDER_MIN = 300;
const PAN_SLIDER_MAX = 3500;

// A typed gap as a whole number of ms, or null when it is refused.
export function parsePanGap(text) {
  const gap = Math.round(Number(text));
  return Number.isFinite(gap) && gap >= PAN_GAP_MIN && gap <= PAN_GAP_MAX ? gap : null;
}

// The period in force for a pattern: its gap, the default where that is 0 or
// no number, never below 1 ms.
export function panPeriod(mode, gaps) {
  const gap = Number(gaps[mode.key]);
  const period = gap === 0 || Number.isNaN(gap) ? mode.gap : gap;
  return Math.max(1, period);
}

export function clampSlider(gap) {
  const n = Number(gap);
  if (!Number.isFinite(n)) return PAN_SLIDER_MIN;
  return Math.min(PAN_SLIDER_MAX, Math.max(PAN_SLIDER_MIN, n));
}

export function stopPanCycle() {
  if (state.panTimer !== null) deskClock.cancel(state.panTimer);
  state.panTimer = null;
  state.panStep = 0;
}

export function startPanCycle() {
  stopPanCycle();
  state.panStep = 0;
  paintAll();
  const mode = currentPanMode();
  state.panTimer = deskClock.every(() => {
    state.panStep = (state.panStep + 1) % mode.steps.length;
    paintAll();
  }, panPeriod(mode, state.panGaps));
}

// Restarts a running cycle, so that a new pattern or gap takes effect.
export function restartPanCycleIfRunning() {
  if (state.panTimer !== null) startPanCycle();
}

export function rememberPanGap(key, text) {
  const gap = parsePanGap(text);
  if (gap === null) {
    paintPanSettings();
    return false;
  }
  state.panGaps[key] = gap;
  saveNet();
  if (key === state.panStyle) restartPanCycleIfRunning();
  return true;
}

export function choosePanStyle(key) {
  state.panStyle = key;
  saveNet();
  paintPanSettings();
  restartPanCycleIfRunning();
}

export function slidePanGap(key, value, numberField) {
  const gap = Math.round(Number(value));
  state.panGaps[key] = gap;
  numberField.value = String(gap);
  saveNet();
  if (key === state.panStyle) restartPanCycleIfRunning();
}

function panSettingsRow(mode) {
  const row = document.createElement("div");
  row.className = "pan-row";
  row.dataset.pan = mode.key;

  const box = document.createElement("input");
  box.type = "checkbox";
  box.checked = mode.key === state.panStyle;
  box.setAttribute("aria-label", mode.label);
  box.addEventListener("change", () => choosePanStyle(mode.key));

  const label = document.createElement("span");
  label.textContent = mode.label;

  const slider = document.createElement("input");
  slider.type = "range";
  slider.min = String(PAN_SLIDER_MIN);
  slider.max = String(PAN_SLIDER_MAX);
  slider.step = "10";
  slider.value = String(clampSlider(state.panGaps[mode.key]));
  slider.setAttribute("aria-label", mode.label);

  const field = document.createElement("input");
  field.type = "number";
  field.min = String(PAN_GAP_MIN);
  field.max = String(PAN_GAP_MAX);
  field.step = "1";
  field.value = String(state.panGaps[mode.key]);
  field.setAttribute("aria-label", mode.label + " ms");

  slider.addEventListener("input", () => slidePanGap(mode.key, slider.value, field));
  field.addEventListener("change", () => rememberPanGap(mode.key, field.value));

  row.append(box, label, slider, field, document.createTextNode(" ms"));
  return row;
}

export function paintPanSettings() {
  const holder = document.getElementById("pan-rows");
  if (!holder) return;
  holder.replaceChildren(...state.panModes.map(panSettingsRow));
}
