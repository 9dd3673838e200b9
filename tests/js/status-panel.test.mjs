// The status panel, drawn into a fake document, alone and fed by the output
// frame pump.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { ARTNET_PORT, SACN_PORT } from "../../assets/js/shared/constants.js";
import { buildJobs } from "../../assets/js/worker/jobs.js";
import { networkSource } from "../../assets/js/page/network.js";
import { createFramePump } from "../../assets/js/worker/frame-pump.js";
import { sendAll } from "../../assets/js/shared/post.js";
import { state } from "../../assets/js/page/state.js";
import { renderStatus } from "../../assets/js/page/status-panel.js";
import { fakeElement, flush, jsonReply as json, outputPage, withEngines } from "./helpers.mjs";

describe("status panel", () => {
  const view = (elements) =>
    elements.status.children.map((entry) => {
      const [dt, dd] = entry.children;
      return [dt.tagName, dt.textContent, dd.tagName, dd.textContent, dd.className];
    });
  const stats = (over = {}) => ({ running: false, lastLabel: "", lastError: "", ...over });

  test("four entries; universes sorted; dashes when empty", () => {
    const { elements } = outputPage();
    renderStatus(stats());
    assert.deepEqual(view(elements), [
      ["DT", "Stav", "DD", "zastaveno", ""],
      ["DT", "Universe", "DD", "—", ""],
      ["DT", "Cíl", "DD", "—", ""],
      ["DT", "Chyba", "DD", "—", ""],
    ]);
    state.active = new Set([12, 3, 7]);
    renderStatus(stats({ running: true, lastLabel: "sACN universe 1", lastError: "Paket neodešel." }));
    assert.deepEqual(view(elements), [
      ["DT", "Stav", "DD", "vysílá", ""],
      ["DT", "Universe", "DD", "3, 7, 12", ""],
      ["DT", "Cíl", "DD", "sACN universe 1", ""],
      ["DT", "Chyba", "DD", "Paket neodešel.", "bad"],
    ]);
  });

  test("while a fixture is under test: whether the output wins it, and what 'only the tested fixture' means", () => {
    const { elements } = outputPage();
    const extra = () => view(elements).slice(4);
    state.liveId = 1;
    renderStatus(stats({ running: true }));
    assert.deepEqual(extra(), [], "nothing heard yet, option off");
    state.onlyTested = true;
    renderStatus(stats({ running: true }));
    assert.deepEqual(extra(), [
      ["DT", "Jen testované", "DD", "Přijímače bez priority po adresách test ignorují, u nich vyhrává konzole.", ""],
    ]);
    renderStatus(stats({ running: false }));
    assert.deepEqual(extra(), [], "stopped: no test on the wire");
    state.liveId = null;
    state.onlyTested = false;
  });

  test("the notice hides the output's error and shows even after a success", () => {
    const { elements } = outputPage();
    state.notice = "Tohle světlo nemá patch, testovat nejde.";
    for (const lastError of ["", "Paket neodešel."]) {
      renderStatus(stats({ lastError }));
      assert.deepEqual(view(elements)[3], ["DT", "Chyba", "DD", "Tohle světlo nemá patch, testovat nejde.", "bad"]);
    }
  });

  test("with the frame pump: no active universe empties Cíl and keeps Chyba", async () => {
    const { elements } = outputPage({ answer: () => json(502, { error: "Socket paket neodeslal." }) });
    state.engineHost = createFramePump({
      jobs: () => buildJobs(withEngines(state)),
      sendAll: (jobs) => sendAll(jobs, networkSource),
      onTick: renderStatus,
    });
    state.active = new Set([1]);
    state.routes[0] = { protocol: "sacn", out: 1 };
    await state.engineHost.burst(1);
    assert.equal(view(elements)[3][3], "Socket paket neodeslal.");
    state.active = new Set();
    await state.engineHost.burst(1);
    assert.deepEqual(view(elements).slice(1).map((row) => row[3]), ["—", "—", "Socket paket neodeslal."]);
    // renderStatus without stats reads the page's engine host
    renderStatus();
    assert.equal(view(elements)[3][3], "Socket paket neodeslal.");
    await flush();
  });

  test("under the four rows: the last second's figures and the path, failures in red", () => {
    const { elements } = outputPage();
    elements["status-rate"] = fakeElement("dl");
    const rate = () => view({ status: elements["status-rate"] }).map((row) => [row[1], row[3], row[4]]);
    renderStatus(stats());
    assert.deepEqual(rate(), [
      ["Snímků/s", "0", ""],
      ["Paketů/s", "0", ""],
      ["Chybných/s", "0", ""],
      ["Cesta", "HTTP (záloha)", ""],
    ]);
    renderStatus(stats({ framesPerSecond: 44, packetsPerSecond: 4356, failedPerSecond: 3, path: "socket" }));
    assert.deepEqual(rate(), [
      ["Snímků/s", "44", ""],
      ["Paketů/s", "4356", ""],
      ["Chybných/s", "3", "bad"],
      ["Cesta", "WebSocket", ""],
    ]);
    assert.equal(view(elements).length, 4, "the four rows stay as they are");
  });

  test("the ports are page constants", () => {
    outputPage();
    assert.deepEqual([ARTNET_PORT, SACN_PORT], [6454, 5568]);
  });
});
