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
import { buildJobs } from "./jobs.js";
import { chooseCard, loadComputerIp, networkSource } from "./network.js";
import { createOutputController } from "./output.js";
import { restoreNet } from "./pantilt.js";
import { postPacket, sendAll } from "./post.js";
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
import { refusingSend, refusingSendAll } from "./route-checks.js";
import { loadRoutes, renderRoutes, routeMouseMove, routeMouseUp } from "./routes.js";
import { createSacnEngine } from "./sacn.js";
import { paintThemeButton, quitProgram, sendHeartbeat, showPage, showSetting, toggleTheme } from "./shell.js";
import { state } from "./state.js";
import { renderStatus } from "./status-panel.js";

const HEARTBEAT_MS = 2000;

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
  for (const button of document.querySelectorAll("[data-page]")) {
    button.addEventListener("click", () => showPage(button.dataset.page));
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

  state.controller = createOutputController({
    // Jobs refused for their output number fail here with their own text.
    send: refusingSend((job) => postPacket(job, networkSource)),
    sendAll: refusingSendAll((jobs) => sendAll(jobs, networkSource)),
    onTick: renderStatus,
    timers: deskClock,
  });
  state.controller.setJobs(() => buildJobs(state));
  state.controller.setFps(40);

  state.localInput = document.getElementById("net-local");
  state.maskInput = document.getElementById("net-mask");
  state.gatewayInput = document.getElementById("net-gateway");
  state.modeInput = document.getElementById("net-mode");
  state.themeDesk = document.getElementById("theme-desk");
  restoreNet();
  afterPaint(renderLevels);

  attachHandlers();

  renderRoutes();
  renderStatus(state.controller.stats());

  startDesk();
  deskClock.every(sendHeartbeat, HEARTBEAT_MS);
  loadRecentList();
}

bootDesk();
