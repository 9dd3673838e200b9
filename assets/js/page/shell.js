// The page's shell: welcome screen and desk, page and settings navigation,
// theme, heartbeat, quitting, and the ready mark that tests wait for.

import { state } from "./state.js";
import { writeStored } from "./storage.js";
import { QUIT_QUESTION, THEME_TO_DARK, THEME_TO_LIGHT } from "../shared/texts.js";

const THEME_KEY = "orvanteel.theme";

export function showDesk(open) {
  document.getElementById("page-open").hidden = !!open;
  document.getElementById("desk-app").hidden = !open;
}

export function showPage(name) {
  document.getElementById("page-test").hidden = name !== "test";
  document.getElementById("page-settings").hidden = name !== "settings";
  const rdm = document.getElementById("page-rdm");
  if (rdm) rdm.hidden = name !== "rdm";
  const monitor = document.getElementById("page-monitor");
  if (monitor) monitor.hidden = name !== "monitor";
  showSetting(state.settingName);
  for (const button of document.querySelectorAll("[data-page]")) {
    button.setAttribute("aria-pressed", button.dataset.page === name ? "true" : "false");
  }
}

export function showSetting(name) {
  state.settingName = name === "network" ? "network" : "pan";
  document.getElementById("setting-pan").hidden = state.settingName !== "pan";
  document.getElementById("setting-network").hidden = state.settingName !== "network";
  for (const button of document.querySelectorAll("[data-setting]")) {
    button.setAttribute("aria-pressed", button.dataset.setting === state.settingName ? "true" : "false");
  }
}

function isLightTheme() {
  return document.documentElement.getAttribute("data-theme") === "light";
}

export function paintThemeButton() {
  const light = isLightTheme();
  state.themeDesk.textContent = light ? THEME_TO_DARK : THEME_TO_LIGHT;
  state.themeDesk.setAttribute("aria-pressed", light ? "true" : "false");
}

export function toggleTheme() {
  const next = isLightTheme() ? "dark" : "light";
  if (next === "light") document.documentElement.setAttribute("data-theme", "light");
  else document.documentElement.removeAttribute("data-theme");
  writeStored(THEME_KEY, next);
  paintThemeButton();
}

export async function quitProgram() {
  if (!window.confirm(QUIT_QUESTION)) return;
  // The terminating packets leave before the service ends.
  await state.engineHost.stop();
  try {
    await fetch("/quit", { method: "POST" });
  } catch (error) {
    return;
  }
  // A script may close only a window it opened itself; re-opening this one
  // by name makes it so.
  window.open("", "_self");
  window.close();
}

export function sendHeartbeat() {
  fetch("/heartbeat", { method: "POST" }).catch(() => {});
}

// Set once the first snapshot of the service has been read and drawn: from
// then on the page is booted and answers the user.
export function markReady() {
  document.documentElement.dataset.ready = "true";
}
