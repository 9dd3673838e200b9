// The sACN priority settings of the network tab: "Priorita sACN" (1 to 200)
// and "Jen testované svítidlo". Both are kept in the desk record; the engine
// host reads them from the state at its next sync (shared/sacn-priority.js
// says what they make of the output).

import { parseSacnPriority } from "../shared/sacn-priority.js";
import { ONLY_TESTED_NOTE, SACN_PRIORITY_BAD } from "../shared/texts.js";
import { saveNet } from "./desk-record.js";
import { state } from "./state.js";

const element = (id) => document.getElementById(id);

function showPriorityError(text) {
  const note = element("net-priority-error");
  if (!note) return;
  note.textContent = text;
  note.hidden = !text;
}

// The fields as the state has them; the technician's line only while the
// option is on.
export function paintPrioritySettings() {
  const field = element("net-priority");
  if (field) field.value = String(state.sacnPriority);
  const box = element("net-only-tested");
  if (box) box.checked = state.onlyTested;
  const note = element("only-tested-note");
  if (note) {
    note.textContent = ONLY_TESTED_NOTE;
    note.hidden = !state.onlyTested;
  }
}

// Takes a typed priority: a valid one is used and stored; anything else says
// why and puts the priority in force back into the field. Returns whether it
// was taken.
export function rememberSacnPriority(text) {
  const priority = parseSacnPriority(text);
  if (priority === null) {
    showPriorityError(SACN_PRIORITY_BAD);
    paintPrioritySettings();
    return false;
  }
  showPriorityError("");
  state.sacnPriority = priority;
  saveNet();
  paintPrioritySettings();
  return true;
}

export function rememberOnlyTested(on) {
  state.onlyTested = !!on;
  saveNet();
  paintPrioritySettings();
}

export function attachPrioritySettings() {
  const field = element("net-priority");
  if (field) field.addEventListener("change", () => rememberSacnPriority(field.value));
  const box = element("net-only-tested");
  if (box) box.addEventListener("change", () => rememberOnlyTested(box.checked));
}
