// Network tab rules without a browser: what an answer of /discover does, the
// texts of the card chooser and the node table, and the scan and address
// loading against a fake fetch.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import {
  cardEntryText,
  chooseCard,
  loadComputerIp,
  networkSource,
  nodeCells,
  nodeDetailText,
  renderNodes,
  scanNetwork,
  scanOutcome,
  takeScan,
} from "../../assets/js/page/network.js";
import { resetState, state } from "../../assets/js/page/state.js";
import { fakeElement, fakePage, flush, plain } from "./helpers.mjs";

const field = (value = "") => ({ value });

// The network tab over a fake document and service, with the page state it
// shares; `answer(url, init)` plays the service ({status, text}) or throws to
// play an unreachable one. `drawn()` counts the redraws of the node table,
// the routing sheet and the status panel.
function tab(answer, fields = {}) {
  resetState();
  const elements = {};
  for (const id of ["scan-note", "ip-choice-label", "ip-choices", "nodes", "routes", "status"]) {
    elements[id] = fakeElement("div");
  }
  const { requests } = fakePage({ elements, answer: (url, body, init) => answer(url, init) });
  Object.assign(state, {
    routes: Array.from({ length: 99 }, (_, i) => ({ protocol: "artnet", out: i })),
    localInput: field(),
    maskInput: field(),
    gatewayInput: field(),
    controller: { stats: () => ({}) },
    ...fields,
  });
  const drawn = () => ({ nodes: elements.nodes.draws, routes: elements.routes.draws, status: elements.status.draws });
  return { requests, elements, drawn };
}

const json = (status, body) => ({ status, text: JSON.stringify(body) + "\n" });
const NODE = { protocol: "Art-Net", ip: "10.0.0.9", live: [3] };

describe("one answer of /discover", () => {
  // [what, status, body text (undefined: no answer), expected outcome]
  const cases = [
    ["nodes and a note", 200, '{"nodes":[{"ip":"1.2.3.4"}],"note":"Art-Net odpovědí 1."}', { ok: true, nodes: [{ ip: "1.2.3.4" }], note: "Art-Net odpovědí 1." }],
    ["null nodes and an empty note", 200, '{"nodes":null,"note":""}', { ok: true, nodes: [], note: "0 uzlů" }],
    ["no note: the count", 200, '{"nodes":[{},{}]}', { ok: true, nodes: [{}, {}], note: "2 uzlů" }],
    ["a success that is no object", 200, "[1,2]", { ok: true, nodes: [], note: "0 uzlů" }],
    ["the service's error", 400, '{"error":"IP tohoto počítače musí být IPv4."}', { ok: false, note: "IP tohoto počítače musí být IPv4." }],
    ["an error status without a text", 502, '{"error":""}', { ok: false, note: "Hledání selhalo." }],
    ["an error status with JSON null", 500, "null", { ok: false, note: "Hledání selhalo." }],
    ["an answer that is not JSON", 200, "<html>", { ok: false, note: "Program na hledání neodpověděl." }],
    ["an error page that is not JSON", 404, "Not found", { ok: false, note: "Program na hledání neodpověděl." }],
    ["no answer at all", 0, undefined, { ok: false, note: "Program na hledání neodpověděl." }],
  ];
  for (const [what, status, text, expected] of cases) {
    test(what, () => {
            let reply;
      try {
        reply = text === undefined ? undefined : JSON.parse(text);
      } catch (error) {
        reply = undefined;
      }
      assert.deepEqual(plain(scanOutcome(status, reply)), expected);
    });
  }
});

describe("texts of the tab", () => {
  test("card chooser entries", () => {
        const cases = [
      [{ name: "eth0", ip: "10.0.0.5" }, "eth0 · 10.0.0.5"],
      [{ name: "", ip: "10.0.0.5" }, "karta · 10.0.0.5"],
      [{ ip: "10.0.0.5" }, "karta · 10.0.0.5"],
      [{ name: "Wi-Fi" }, "Wi-Fi · "],
    ];
    for (const [card, text] of cases) assert.equal(cardEntryText(card), text);
  });

  test("node table cells: seven columns, missing and null empty, other values as text", () => {
        const node = { protocol: "Art-Net", device: "Uzel", ip: "10.0.0.9", manufacturer: null, ports: 2, universes: "0, 1", detail: "x", live: [0] };
    assert.deepEqual(plain(nodeCells(node)), ["Art-Net", "Uzel", "10.0.0.9", "", "2", "0, 1", ""]);
    assert.deepEqual(plain(nodeCells(null)), ["", "", "", "", "", "", ""]);
  });

  test("detail pane: the record's detail, else the record as indented JSON", () => {
        assert.equal(nodeDetailText({ detail: "Protocol: Art-Net\nIP: 10.0.0.9\n" }), "Protocol: Art-Net\nIP: 10.0.0.9\n");
    const bare = { protocol: "sACN", detail: "", live: null };
    assert.equal(nodeDetailText(bare), '{\n  "protocol": "sACN",\n  "detail": "",\n  "live": null\n}');
  });
});

describe("scanNetwork", () => {
  test("posts the trimmed address and takes the list on success", async () => {
    const { requests, elements, drawn } = tab(() => json(200, { nodes: [NODE], note: "" }), { localInput: field("  10.0.0.5 \t") });
    await scanNetwork();
    assert.equal(requests.length, 1);
    const { url, init } = requests[0];
    assert.equal(url, "/discover");
    assert.equal(init.method, "POST");
    assert.deepEqual(plain(init.headers), { "Content-Type": "application/json", Accept: "application/json" });
    assert.equal(init.body, '{"source":"10.0.0.5"}');
    assert.deepEqual(plain(state.discovered), [NODE]);
    assert.equal(elements["scan-note"].textContent, "1 uzlů");
    assert.deepEqual(drawn(), { nodes: 1, routes: 1, status: 0 });
    assert.equal(state.scanBusy, false);
  });

  test("a tick during a scan is skipped", async () => {
    let release;
    const held = new Promise((resolve) => (release = () => resolve(json(200, { nodes: [] }))));
    const { requests, drawn } = tab(() => held);
    const first = scanNetwork();
    await flush();
    assert.equal(state.scanBusy, true);
    await scanNetwork();
    assert.equal(requests.length, 1, "the second tick asked nothing");
    release();
    await first;
    assert.equal(state.scanBusy, false);
    await scanNetwork();
    assert.equal(requests.length, 2);
  });

  // A failed scan keeps the last good list and draws nothing.
  for (const [what, answer, note] of [
    ["error reply", () => json(400, { error: "IP tohoto počítače musí být IPv4." }), "IP tohoto počítače musí být IPv4."],
    ["unreachable", () => Promise.reject(new TypeError("Failed to fetch")), "Program na hledání neodpověděl."],
    ["not JSON", () => ({ status: 200, text: "" }), "Program na hledání neodpověděl."],
  ]) {
    test(`${what}: the note changes, the list stays`, async () => {
      const { elements, drawn } = tab(answer, { discovered: [NODE] });
      await scanNetwork();
      assert.equal(elements["scan-note"].textContent, note);
      assert.deepEqual(plain(state.discovered), [NODE]);
      assert.deepEqual(drawn(), { nodes: 0, routes: 0, status: 0 });
      assert.equal(state.scanBusy, false);
    });
  }
});

describe("loadComputerIp", () => {
  const cards = [
    { name: "", ip: "10.0.0.5", mask: "255.0.0.0", gateway: "" },
    { name: "eth1", ip: "192.168.1.20", mask: "255.255.255.0", gateway: "192.168.1.1" },
  ];

  test("fills the fields from the first card and the chooser, clears the notice", async () => {
    const { requests, elements, drawn } = tab(() => json(200, { interfaces: cards }), {
      notice: "Tohle světlo nemá patch, testovat nejde.",
      gatewayInput: field("1.1.1.1"),
    });
    elements["ip-choice-label"].hidden = true;
    await loadComputerIp();
    assert.equal(requests[0].url, "/interfaces");
    assert.equal(requests[0].init.cache, "no-store");
    assert.deepEqual([state.localInput.value, state.maskInput.value, state.gatewayInput.value], ["10.0.0.5", "255.0.0.0", ""]);
    assert.equal(state.notice, "");
    assert.equal(elements["ip-choice-label"].hidden, false);
    const options = elements["ip-choices"].children;
    assert.deepEqual(options.map((o) => [o.value, o.textContent]), [["0", "karta · 10.0.0.5"], ["1", "eth1 · 192.168.1.20"]]);
    assert.equal(elements["ip-choices"].selectedIndex, 0);
    assert.equal(drawn().status, 1);

    chooseCard({ currentTarget: { value: "1" } });
    assert.deepEqual([state.localInput.value, state.maskInput.value, state.gatewayInput.value], ["192.168.1.20", "255.255.255.0", "192.168.1.1"]);
    assert.equal(requests.length, 1, "choosing starts no scan");
  });

  // [what, answer, notice, chooser hidden afterwards]
  const failures = [
    ["an empty list", () => json(200, { interfaces: [] }), "Počítač nemá jinou IPv4 než localhost.", true],
    ["a reply without a list", () => json(200, { interfaces: null }), "Počítač nemá jinou IPv4 než localhost.", true],
    ["an unreachable service", () => Promise.reject(new TypeError("Failed to fetch")), "IP počítače se nepodařilo načíst.", false],
    ["a reply that is not JSON", () => ({ status: 200, text: "<html>" }), "IP počítače se nepodařilo načíst.", false],
    ["an error status", () => json(404, { error: "Nenalezeno." }), "IP počítače se nepodařilo načíst.", false],
  ];
  for (const [what, answer, notice, hidden] of failures) {
    test(`${what}: the notice, fields kept`, async () => {
      const { elements, drawn } = tab(answer, { localInput: field("10.1.1.1"), maskInput: field("255.0.0.0"), gatewayInput: field("10.0.0.1") });
      await loadComputerIp();
      assert.equal(state.notice, notice);
      assert.deepEqual([state.localInput.value, state.maskInput.value, state.gatewayInput.value], ["10.1.1.1", "255.0.0.0", "10.0.0.1"]);
      assert.equal(elements["ip-choice-label"].hidden, hidden);
      assert.equal(drawn().status, 1);
    });
  }
});

describe("the output's source address", () => {
  test("the fields the page keeps", () => {
    tab(() => ({}), { localInput: field("10.0.0.5 "), maskInput: field("255.255.255.0") });
    assert.deepEqual(networkSource(), { ok: true, source: "10.0.0.5" });
  });

  test("the output's source reads the inputs by id while the page has not kept them yet", () => {
    resetState();
    fakePage({
      elements: {
        "net-local": fakeElement("input", { value: " 10.1.1.1 " }),
        "net-mask": fakeElement("input", { value: "255.0.0.0" }),
      },
    });
    assert.deepEqual({ ...networkSource() }, { ok: true, source: "10.1.1.1" });
  });
});

describe("the listing over scans", () => {
  const a = { protocol: "Art-Net", ip: "10.0.0.2", device: "A", detail: "detail A" };
  const b = { protocol: "Art-Net", ip: "10.0.0.3", device: "B", detail: "detail B" };
  const own = { protocol: "sACN", ip: "10.0.0.1", device: "desk", cid: "0f1e2d3c-4b5a-4697-8899-aabbccddeeff" };

  test("the picked node's detail stays open until the node leaves the list; the desk's own source is never listed", () => {
    resetState();
    const detail = fakeElement("pre", { hidden: true });
    fakePage({ elements: { nodes: fakeElement("tbody"), "node-detail": detail } });
    state.cid = own.cid.toUpperCase();
    takeScan([a, b, own], 0);
    assert.deepEqual(plain(state.discovered), [a, b]);
    state.pickedNode = "Art-Net|10.0.0.3";
    const shown = [];
    for (let run = 1; run <= 3; run++) {
      takeScan([a], run * 1000);
      renderNodes(run * 1000);
      shown.push([state.discovered.length, detail.hidden, detail.textContent, state.pickedNode]);
    }
    assert.deepEqual(shown, [
      [2, false, "detail B", "Art-Net|10.0.0.3"],
      [2, false, "detail B", "Art-Net|10.0.0.3"],
      [1, true, "detail B", ""], // third miss in a row: gone, and the pane with it
    ]);
  });
});
