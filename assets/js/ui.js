// The desk page's shell: page state, welcome screen and desk, page and
// settings navigation, theme, heartbeat, quitting, and the start-up order.
// Loaded last; every other page script reads and writes the state below.

const THEME_KEY = "orvanteel.theme";
const HEARTBEAT_MS = 2000;
const PAGE_UNIVERSES = 99;

// ---- page state ----
let buffers = [];
let artnetEngines = [];
let sacnEngines = [];
let fixtures = [];
let selectedFixture = -1;
let liveId = null;
let notice = "";
let hold = false;
let panModes = defaultPanModes();
let panStyle = "bordel";
let panGaps = defaultPanGaps();
let panStep = 0;
let panTimer = null;
let routeSheet = { anchor: null, cells: [], dragging: false };
let discovered = [];
let loadedCards = [];
let scanBusy = false;
let fixtureText = "";
let active = new Set();
let routes = [];
let controller = null;
let localInput = null;
let maskInput = null;
let gatewayInput = null;
let modeInput = null;
let themeDesk = null;
let settingName = "pan";
let currentHtmlPath = "";
let pendingHtml = null;
let pendingName = "";

// Route of page universe u until the routing sheet is loaded: Art-Net, output u - 1.
function defaultRoutes() {
  return Array.from({ length: PAGE_UNIVERSES }, (_, index) => ({ protocol: "artnet", out: index }));
}

function showDesk(open) {
  document.getElementById("page-open").hidden = !!open;
  document.getElementById("desk-app").hidden = !open;
}

function showPage(name) {
  document.getElementById("page-test").hidden = name !== "test";
  document.getElementById("page-settings").hidden = name !== "settings";
  showSetting(settingName);
  for (const button of document.querySelectorAll("[data-page]")) {
    button.setAttribute("aria-pressed", button.dataset.page === name ? "true" : "false");
  }
}

function showSetting(name) {
  settingName = name === "network" ? "network" : "pan";
  document.getElementById("setting-pan").hidden = settingName !== "pan";
  document.getElementById("setting-network").hidden = settingName !== "network";
  for (const button of document.querySelectorAll("[data-setting]")) {
    button.setAttribute("aria-pressed", button.dataset.setting === settingName ? "true" : "false");
  }
}

function isLightTheme() {
  return document.documentElement.getAttribute("data-theme") === "light";
}

function paintThemeButton() {
  const light = isLightTheme();
  themeDesk.textContent = light ? "Tmavý" : "Světlý";
  themeDesk.setAttribute("aria-pressed", light ? "true" : "false");
}

function toggleTheme() {
  const next = isLightTheme() ? "dark" : "light";
  if (next === "light") document.documentElement.setAttribute("data-theme", "light");
  else document.documentElement.removeAttribute("data-theme");
  try {
    localStorage.setItem(THEME_KEY, next);
  } catch (error) {
    // Without storage the theme lasts as long as the page.
  }
  paintThemeButton();
}

async function quitProgram() {
  if (!window.confirm("Ukončit program na tomto počítači?")) return;
  controller.stop();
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

function sendHeartbeat() {
  fetch("/heartbeat", { method: "POST" }).catch(() => {});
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
  if (typeof loadComputerIp === "function") on("load-ip", "click", loadComputerIp);
  if (typeof chooseCard === "function") on("ip-choices", "change", chooseCard);
  document.addEventListener("keydown", deskKeyDown);
  document.addEventListener("pointerdown", deskPointerDown);
  if (typeof routeMouseMove === "function") document.addEventListener("mousemove", routeMouseMove);
  if (typeof routeMouseUp === "function") document.addEventListener("mouseup", routeMouseUp);
}

function bootDesk() {
  for (let i = 0; i < PAGE_UNIVERSES; i++) {
    buffers.push(createDmxBuffer());
    artnetEngines.push(createArtNetEngine());
    sacnEngines.push(createSacnEngine());
  }
  routes = typeof loadRoutes === "function" ? loadRoutes() : defaultRoutes();

  controller = createOutputController({ send: postPacket, onTick: renderStatus, sendAll });
  controller.setJobs(currentJobs);
  controller.setFps(40);

  localInput = document.getElementById("net-local");
  maskInput = document.getElementById("net-mask");
  gatewayInput = document.getElementById("net-gateway");
  modeInput = document.getElementById("net-mode");
  themeDesk = document.getElementById("theme-desk");
  restoreNet();

  attachHandlers();

  if (typeof renderRoutes === "function") renderRoutes();
  renderStatus(controller.stats());

  startDesk();
  pageEvery(sendHeartbeat, HEARTBEAT_MS);
  loadRecentList();
}

bootDesk();
