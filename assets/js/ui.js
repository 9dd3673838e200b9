// The page's start-up: makes the output engine, keeps the page's elements in
// the state, attaches every handler, draws, and starts the desk. The one
// module that index.html loads; everything else comes through its imports.

import { createArtNetEngine } from "./artnet.js";
import { createDmxBuffer } from "./buffer.js";
import { deskCid } from "./cid.js";
import { deskClock } from "./clock.js";
import { PAGE_UNIVERSES } from "./constants.js";
import { deskKeyDown, deskPointerDown, releaseSelect, releaseSelectOnEscape } from "./desk-input.js";
import { blackoutOutput, startOutput, stopOutput, testModeChanged } from "./fixtures.js";
import { createEngineHost } from "./engine-host.js";
import { chooseCard, loadComputerIp, networkSource } from "./network.js";
import { restoreNet } from "./pantilt.js";
import { attachRateField, paintRateField } from "./rate-setting.js";
import {
  chooseBrowserFile,
  loadHtmlFile,
  loadRecentList,
  openHtmlClicked,
  reopenCurrentHtml,
  startDesk,
} from "./project.js";
import { renderLevels } from "./levels.js";
import { afterPaint } from "./painting.js";
import { loadRoutes, renderRoutes, routeMouseMove, routeMouseUp } from "./routes.js";
import { attachRdm, identifyAllOff, renderRdm } from "./page/rdm.js";
import { createSacnEngine } from "./sacn.js";
import { paintThemeButton, quitProgram, sendHeartbeat, showPage, showSetting, toggleTheme } from "./shell.js";
import { state } from "./state.js";
import { renderStatus } from "./status-panel.js";

const HEARTBEAT_MS = 2000;

// The service's output socket, on the host and port the page came from.
function outputSocketUrl() {
  const url = new URL("/output", location.href);
  url.protocol = location.protocol === "https:" ? "wss:" : "ws:";
  return url.href;
}

function on(id, type, handler) {
  const element = document.getElementById(id);
  if (element) element.addEventListener(type, handler);
}

function attachHandlers() {
  on("start", "click", startOutput);
  on("stop", "click", stopOutput);
  on("blackout", "click", blackoutOutput);
  on("quit", "click", quitProgram);
  on("quit-open", "click", quitProgram);
  on("open-html", "click", openHtmlClicked);
  on("net-mode", "change", testModeChanged);
  attachRdm();
  for (const button of document.querySelectorAll("[data-page]")) {
    button.addEventListener("click", () => {
      if (button.dataset.page !== "rdm") identifyAllOff();
      showPage(button.dataset.page);
      if (button.dataset.page === "rdm") renderRdm();
    });
  }
  for (const button of document.querySelectorAll("[data-setting]")) {
    button.addEventListener("click", () => {
      showSetting(button.dataset.setting);
      showPage("settings");
    });
  }
  on("theme-desk", "click", toggleTheme);
  paintThemeButton();
  on("project-name", "click", reopenCurrentHtml);
  on("load-html", "click", chooseBrowserFile);
  on("html-file", "change", loadHtmlFile);
  on("load-ip", "click", loadComputerIp);
  on("ip-choices", "change", chooseCard);
  for (const select of document.querySelectorAll("#net-mode, #ip-choices")) {
    select.addEventListener("change", releaseSelect);
    select.addEventListener("keydown", releaseSelectOnEscape);
  }
  document.addEventListener("keydown", deskKeyDown);
  document.addEventListener("pointerdown", deskPointerDown);
  document.addEventListener("mousemove", routeMouseMove);
  document.addEventListener("mouseup", routeMouseUp);
}

function bootDesk() {
  for (let i = 0; i < PAGE_UNIVERSES; i++) {
    state.buffers.push(createDmxBuffer());
    state.artnetEngines.push(createArtNetEngine());
    state.sacnEngines.push(createSacnEngine());
  }
  state.routes = loadRoutes();
  state.cid = deskCid();

  // The output runs in a worker; the page sends it the changes.
  state.controller = createEngineHost({
    state,
    cid: state.cid,
    sourceOf: networkSource,
    onStats: renderStatus,
    clock: deskClock,
    socketUrl: outputSocketUrl(),
    beacon: (url, text) => navigator.sendBeacon(url, new Blob([text], { type: "application/json" })),
  });

  state.localInput = document.getElementById("net-local");
  state.maskInput = document.getElementById("net-mask");
  state.gatewayInput = document.getElementById("net-gateway");
  state.modeInput = document.getElementById("net-mode");
  state.themeDesk = document.getElementById("theme-desk");
  restoreNet(); // the stored frame rate too
  state.controller.setFps(state.fps);
  paintRateField();
  afterPaint(renderLevels);

  attachHandlers();
  attachRateField();
  // Closing or reloading the page: receivers hear that its sACN output ends.
  window.addEventListener("pagehide", () => state.controller.leave());

  renderRoutes();
  renderStatus(state.controller.stats());

  startDesk();
  deskClock.every(sendHeartbeat, HEARTBEAT_MS);
  loadRecentList();
}

bootDesk();
