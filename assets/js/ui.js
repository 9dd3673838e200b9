// The page's start-up: makes the output engine, keeps the page's elements in
// the state, attaches every handler, draws, and starts the desk. The one
// module that index.html loads; everything else comes through its imports.

import { createDmxBuffer } from "./shared/buffer.js";
import { deskCid } from "./page/cid.js";
import { deskClock } from "./page/clock.js";
import { PAGE_UNIVERSES } from "./shared/constants.js";
import { deskKeyDown, deskPointerDown, releaseSelect, releaseSelectOnEscape } from "./page/desk-input.js";
import { blackoutOutput, startOutput, stopOutput, testModeChanged } from "./page/fixtures.js";
import { createEngineHost } from "./page/engine-host.js";
import { chooseCard, loadComputerIp, networkSource } from "./page/network.js";
import { restoreNet } from "./page/desk-record.js";
import { paintPanSettings } from "./page/pantilt.js";
import { attachRateField, paintRateField } from "./page/rate-setting.js";
import { attachPrioritySettings, paintPrioritySettings } from "./page/priority-settings.js";
import {
  chooseBrowserFile,
  loadHtmlFile,
  loadRecentList,
  openHtmlClicked,
  reopenCurrentHtml,
  startDesk,
} from "./page/project.js";
import { renderLevels } from "./page/levels.js";
import { afterPaint } from "./page/painting.js";
import { attachRdm, identifyAllOff, renderRdm } from "./page/rdm.js";
import { refreshMonitor, startMonitor } from "./page/monitor.js";
import { loadRoutes, renderRoutes, routeMouseMove, routeMouseUp } from "./page/routes.js";
import { paintThemeButton, quitProgram, sendHeartbeat, showPage, showSetting, toggleTheme } from "./page/shell.js";
import { state } from "./page/state.js";
import { renderStatus } from "./page/status-panel.js";
import { refreshDrivers } from "./page/who-drives.js";

const HEARTBEAT_MS = 2000;

// The service's output socket, on the host and port the page came from.
function outputSocketUrl() {
  const url = new URL("/output", location.href);
  url.protocol = location.protocol === "https:" ? "wss:" : "ws:";
  return url.href;
}

// The clicks and changes of single elements, by id.
const CLICKS = {
  start: startOutput,
  stop: stopOutput,
  blackout: blackoutOutput,
  quit: quitProgram,
  "quit-open": quitProgram,
  "open-html": openHtmlClicked,
  "theme-desk": toggleTheme,
  "project-name": reopenCurrentHtml,
  "load-html": chooseBrowserFile,
  "load-ip": loadComputerIp,
  // Another tab took the output: this one claims it back.
  "output-retake": () => state.engineHost.retake(),
};
const CHANGES = {
  "net-mode": testModeChanged,
  "html-file": loadHtmlFile,
  "ip-choices": chooseCard,
};

function attachHandlers() {
  for (const [events, type] of [[CLICKS, "click"], [CHANGES, "change"]]) {
    for (const [id, handler] of Object.entries(events)) {
      const element = document.getElementById(id);
      if (element) element.addEventListener(type, handler);
    }
  }
  for (const button of document.querySelectorAll("[data-page]")) {
    button.addEventListener("click", () => {
      if (button.dataset.page !== "rdm") identifyAllOff();
      showPage(button.dataset.page);
      if (button.dataset.page === "rdm") renderRdm();
      if (button.dataset.page === "monitor") refreshMonitor();
    });
  }
  for (const button of document.querySelectorAll("[data-setting]")) {
    button.addEventListener("click", () => {
      showSetting(button.dataset.setting);
      showPage("settings");
    });
  }
  attachRdm();
  paintThemeButton();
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
  // The service ends itself some seconds after the last heartbeat; on a busy
  // machine a reload can take most of them, so the page speaks up first.
  sendHeartbeat();
  for (let i = 0; i < PAGE_UNIVERSES; i++) {
    state.buffers.push(createDmxBuffer());
  }
  state.routes = loadRoutes();
  state.cid = deskCid();

  // The output runs in a worker; the page sends it the changes.
  state.engineHost = createEngineHost({
    state,
    cid: state.cid,
    sourceOf: networkSource,
    onStats: (stats) => {
      renderStatus(stats);
      // Starting and stopping change what the monitor's data says of the output.
      refreshDrivers();
    },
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
  paintPanSettings();
  state.engineHost.setFps(state.fps);
  paintRateField();
  paintPrioritySettings();
  afterPaint(renderLevels);

  attachHandlers();
  attachRateField();
  attachPrioritySettings();
  // Closing or reloading the page: receivers hear that its sACN output ends.
  window.addEventListener("pagehide", () => state.engineHost.leave());

  renderRoutes();
  renderStatus(state.engineHost.stats());
  startMonitor();

  startDesk();
  deskClock.every(sendHeartbeat, HEARTBEAT_MS);
  loadRecentList();
}

bootDesk();
