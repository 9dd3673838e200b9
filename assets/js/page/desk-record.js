// The desk record "orvanteel.dmxDesk" in local storage: test mode, chosen
// pan/tilt pattern, gap of every pattern, the frame rate and the sACN
// priority settings. Saved whole on every change of one of them, read once
// at start.

import { parseFps } from "../shared/frame-rate.js";
import { SACN_PRIORITY_DEFAULT, parseSacnPriority } from "../shared/sacn-priority.js";
import { isJsonObject } from "./json.js";
import { currentTestMode } from "./painting.js";
import { PAN_GAP_MIN } from "./pan-modes.js";
import { state } from "./state.js";
import { readStored, writeStored } from "./storage.js";

const DESK_RECORD_KEY = "orvanteel.dmxDesk";

function parseRecord(text) {
  try {
    return typeof text === "string" ? JSON.parse(text) : null;
  } catch (error) {
    return null;
  }
}

// Reads a stored record over the defaults. Returns {mode, panStyle, panGaps};
// `mode` is null when the record names no valid mode.
export function readDeskRecord(text, modes, defaults) {
  const result = { mode: null, panStyle: defaults.panStyle, panGaps: { ...defaults.panGaps } };
  const data = parseRecord(text);
  if (!isJsonObject(data)) return result;
  if (data.mode === "pantilt" || data.mode === "locate") result.mode = data.mode;
  if (modes.some((mode) => mode.key === data.panStyle)) result.panStyle = data.panStyle;
  if (data.panGaps !== null && typeof data.panGaps === "object") {
    for (const mode of modes) {
      const gap = Number(data.panGaps[mode.key]);
      if (Number.isFinite(gap) && gap >= PAN_GAP_MIN) result.panGaps[mode.key] = Math.round(gap);
    }
  }
  return result;
}

// `fps` and `priority` ({sacnPriority, onlyTested}) are left out of the
// record when not given.
export function deskRecordText(mode, style, gaps, modes, fps, priority) {
  const ordered = {};
  for (const entry of modes) ordered[entry.key] = gaps[entry.key];
  const record = { mode, panStyle: style, panGaps: ordered };
  if (fps !== undefined) record.fps = fps;
  if (priority) Object.assign(record, { sacnPriority: priority.sacnPriority, onlyTested: priority.onlyTested });
  return JSON.stringify(record);
}

// The rate kept in the desk record's text, or null.
export function storedFps(text) {
  const data = parseRecord(text);
  return isJsonObject(data) ? parseFps(data.fps) : null;
}

// The sACN priority settings kept in the desk record's text; a record from
// before them, or with a value that is not valid, reads as 100 and off.
export function storedPriority(text) {
  const data = parseRecord(text);
  const record = isJsonObject(data) ? data : {};
  return {
    sacnPriority: parseSacnPriority(record.sacnPriority) ?? SACN_PRIORITY_DEFAULT,
    onlyTested: record.onlyTested === true,
  };
}

export function saveNet() {
  const priority = { sacnPriority: state.sacnPriority, onlyTested: state.onlyTested };
  const text = deskRecordText(currentTestMode(), state.panStyle, state.panGaps, state.panModes, state.fps, priority);
  writeStored(DESK_RECORD_KEY, text);
}

export function restoreNet() {
  const text = readStored(DESK_RECORD_KEY);
  const record = readDeskRecord(text, state.panModes, { panStyle: state.panStyle, panGaps: state.panGaps });
  if (record.mode && state.modeInput) state.modeInput.value = record.mode;
  state.panStyle = record.panStyle;
  state.panGaps = record.panGaps;
  const fps = storedFps(text);
  if (fps !== null) state.fps = fps;
  Object.assign(state, storedPriority(text));
}
