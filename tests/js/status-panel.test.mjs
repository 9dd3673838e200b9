// The status panel, drawn into a fake document, alone and fed by the output
// controller.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { createArtNetEngine } from "../../assets/js/artnet.js";
import { createDmxBuffer } from "../../assets/js/buffer.js";
import { createSacnEngine } from "../../assets/js/sacn.js";
import { resetState, state } from "../../assets/js/state.js";
import { ARTNET_PORT, SACN_PORT } from "../../assets/js/constants.js";
import { buildJobs } from "../../assets/js/jobs.js";
import { networkSource } from "../../assets/js/network.js";
import { createOutputController } from "../../assets/js/output.js";
import { postPacket, sendAll } from "../../assets/js/post.js";
import { renderStatus } from "../../assets/js/status-panel.js";
import { fakeElement, fakePage, flush, jsonReply as json } from "./helpers.mjs";

// The page state the output reads, with 99 buffers and engines and the
// default routes, over a fake document and service (see fakePage).
function page({ answer, fields = {} } = {}) {
  resetState();
  const fake = fakePage({ answer, elements: { status: fakeElement("dl"), ...fields } });
  state.buffers = Array.from({ length: 99 }, () => createDmxBuffer());
  state.artnetEngines = Array.from({ length: 99 }, () => createArtNetEngine());
  state.sacnEngines = Array.from({ length: 99 }, () => createSacnEngine());
  state.routes = Array.from({ length: 99 }, (_, i) => ({ protocol: "artnet", out: i }));
  state.localInput = fakeElement("input", { value: "" });
  state.maskInput = fakeElement("input", { value: "" });
  return fake;
}

describe("status panel", () => {
  const view = (elements) =>
    elements.status.children.map((entry) => {
      const [dt, dd] = entry.children;
      return [dt.tagName, dt.textContent, dd.tagName, dd.textContent, dd.className];
    });
  const stats = (over = {}) => ({ running: false, lastLabel: "", lastError: "", ...over });

  test("four entries; universes sorted; dashes when empty", () => {
    const { elements } = page();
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

  test("the notice hides the output's error and shows even after a success", () => {
    const { elements } = page();
    state.notice = "Tohle světlo nemá patch, testovat nejde.";
    for (const lastError of ["", "Paket neodešel."]) {
      renderStatus(stats({ lastError }));
      assert.deepEqual(view(elements)[3], ["DT", "Chyba", "DD", "Tohle světlo nemá patch, testovat nejde.", "bad"]);
    }
  });

  test("with the controller: no active universe empties Cíl and keeps Chyba", async () => {
    const { elements } = page({ answer: () => json(502, { error: "Socket paket neodeslal." }) });
    state.controller = createOutputController({
      send: (job) => postPacket(job, networkSource),
      sendAll: (jobs) => sendAll(jobs, networkSource),
      onTick: renderStatus,
    });
    state.controller.setJobs(() => buildJobs(state));
    state.active = new Set([1]);
    state.routes[0] = { protocol: "sacn", out: 1 };
    await state.controller.burst(1);
    assert.equal(view(elements)[3][3], "Socket paket neodeslal.");
    state.active = new Set();
    await state.controller.burst(1);
    assert.deepEqual(view(elements).slice(1).map((row) => row[3]), ["—", "—", "Socket paket neodeslal."]);
    // renderStatus without stats reads the page's controller
    renderStatus();
    assert.equal(view(elements)[3][3], "Socket paket neodeslal.");
    await flush();
  });

  test("the ports are page constants", () => {
    page();
    assert.deepEqual([ARTNET_PORT, SACN_PORT], [6454, 5568]);
  });
});
