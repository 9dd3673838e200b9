// The frame-rate field of the network settings: whole frames per second,
// 1 to 44, kept in the desk record with the other settings.

import { parseFps } from "../shared/frame-rate.js";
import { saveNet } from "./desk-record.js";
import { state } from "./state.js";

function rateField() {
  return document.getElementById("net-fps");
}

export function paintRateField() {
  const field = rateField();
  if (field) field.value = String(state.fps);
}

// Takes a typed rate: a valid one is used at once and stored; anything else
// puts the rate in force back into the field. Returns whether it was taken.
export function rememberFps(text) {
  const fps = parseFps(text);
  if (fps === null) {
    paintRateField();
    return false;
  }
  state.fps = fps;
  if (state.engineHost) state.engineHost.setFps(fps);
  saveNet();
  paintRateField();
  return true;
}

export function attachRateField() {
  const field = rateField();
  if (field) field.addEventListener("change", () => rememberFps(field.value));
}
