// Opening the real desk page in Debian's Chromium for the routing and network
// tests, and a small export whose fixtures sit in chosen universes.
import { inPage, launchBrowser, openDeskPage } from "../lib/browser.mjs";
import { PAGE_ORIGIN, request, startDesk, stopDesk } from "../lib/desk.mjs";
import { startArtNetNode } from "./fake-artnet-node.mjs";

// An export with one fixture in each of `universes`, at address 1, whose one
// channel (a zoom, so not a lamp) stands at `level(universe)` in locate.
export function exportHtml(universes, level = (u) => u * 10) {
  const fixtures = universes.map((universe, i) => ({
    id: 500 + i,
    unit_number: i + 1,
    model: "Zoom box",
    mode_name: "1ch",
    footprint: 1,
    patch: { universe_number: universe, start_address: 1, footprint: 1 },
    dmx_channels: [{ channel_number: 1, attribute: "Zoom", name: "Zoom", locate_value: level(universe) }],
  }));
  const data = { project: { id: "routing", name: "Routing", event_date: "" }, scene: { fixtures } };
  return `<!doctype html><title>x</title><script type="application/json" id="orvanteel-export">${JSON.stringify(data)}</script>`;
}

// A fresh booted page on the desk (see openDeskPage).
export const openPage = (browser, options) => openDeskPage(browser, PAGE_ORIGIN + "/", options);

// Imports an export through the page's file input and waits for the desk.
export async function importExport(page, html, fixtureCount) {
  await page.setInputFiles("#html-file", { name: "routing.html", mimeType: "text/html", buffer: Buffer.from(html) });
  await page.locator("#desk-app").waitFor({ state: "visible" });
  await page.waitForFunction((n) => document.querySelectorAll("#fixtures tr").length === n, fixtureCount);
}

// The Out or Protocol cell of page universe `universe`.
export const sheetCell = (page, universe, col) => page.locator(`#routes tr:nth-child(${universe}) td[data-col=${col}]`);

// Texts of one column of the sheet, universes `from` to `to`.
export const sheetTexts = (page, col, from, to) =>
  page.evaluate(
    ([c, a, b]) =>
      [...document.querySelectorAll(`#routes td[data-col=${c}]`)].slice(a - 1, b).map((cell) => cell.textContent),
    [col, from, to],
  );

// The universes whose cells of `col` are selected.
export const selectedUniverses = (page, col) =>
  page.evaluate((c) => [...document.querySelectorAll(`#routes td.selected[data-col=${c}]`)].map((cell) => Number(cell.dataset.row) + 1), col);

export const storedRoutes = (page) =>
  page.evaluate(() => {
    const text = localStorage.getItem("orvanteel.dmxRoutes");
    return text === null ? null : JSON.parse(text);
  });

// A fake Art-Net node (see startArtNetNode), the desk kept alive and the
// browser, for a test file's before(); stop() ends what was started.
export async function startDeskWithNode(nodeOptions) {
  const rig = { node: null, desk: null, chromium: null, keepAlive: null };
  rig.stop = async () => {
    clearInterval(rig.keepAlive);
    await rig.chromium?.close();
    if (rig.desk) await stopDesk(rig.desk);
    await rig.node?.stop();
  };
  rig.node = await startArtNetNode(nodeOptions);
  rig.desk = await startDesk();
  rig.keepAlive = setInterval(() => request("POST", "/heartbeat").catch(() => {}), 1000);
  rig.chromium = await launchBrowser();
  return rig;
}

// The value of the status panel's "Chyba" row.
export const statusError = (page) =>
  page.evaluate(() => {
    const entry = [...document.querySelectorAll("#status > div")].find((e) => e.querySelector("dt").textContent === "Chyba");
    return entry.querySelector("dd").textContent;
  });

// Replaces the page's output engine with one made with `options` (socketUrl,
// mode; see createEngineHost), after stopping and closing the one it had.
export function replaceEngine(page, options) {
  return inPage(
    page,
    async (state, made) => {
      const { deskClock } = await import("/js/page/clock.js");
      const { createEngineHost } = await import("/js/page/engine-host.js");
      const { networkSource } = await import("/js/page/network.js");
      const { renderStatus } = await import("/js/page/status-panel.js");
      await state.engineHost.stop();
      state.engineHost.close();
      state.engineHost = createEngineHost({ state, cid: state.cid, sourceOf: networkSource, onStats: renderStatus, clock: deskClock, ...made });
      state.engineHost.setFps(state.fps);
    },
    options,
  );
}

// Keeps every change of the status panel as the page draws it, with its wall
// clock time: {at, state, error} (the "Stav" and "Chyba" rows) in
// window.panelLog, which starts with the panel as it is now.
export function watchPanel(page) {
  return page.evaluate(() => {
    const panel = document.getElementById("status");
    const row = (term) => {
      const entry = [...panel.children].find((e) => e.querySelector("dt").textContent === term);
      return entry ? entry.querySelector("dd").textContent : null;
    };
    const read = () => ({ at: Date.now(), state: row("Stav"), error: row("Chyba") });
    window.panelLog = [read()];
    if (window.panelWatch) window.panelWatch.disconnect();
    window.panelWatch = new MutationObserver(() => window.panelLog.push(read()));
    window.panelWatch.observe(panel, { childList: true, subtree: true, characterData: true });
  });
}

export const panelLog = (page) => page.evaluate(() => window.panelLog);

// What the panel showed while the service did not answer, from the log of
// watchPanel: when the text saying so first showed after `from` (wall
// clock), and the states shown from then until `to`.
export function silenceShown(log, from, to, text) {
  const first = log.find((entry) => entry.at >= from && entry.error === text);
  if (!first) return { after: Infinity, states: [] };
  const states = log.filter((entry) => entry.at >= first.at && entry.at < to).map((entry) => entry.state);
  return { after: first.at - from, states };
}
