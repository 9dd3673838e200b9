// Jobs of a tick, the page's checks, posting one packet or a whole frame, and
// the status panel, against a fake fetch and a tiny fake document.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { loadScripts, evaluate, flush } from "./load-scripts.mjs";

const SCRIPTS = [
  "assets/js/buffer.js",
  "assets/js/artnet.js",
  "assets/js/sacn.js",
  "assets/js/output.js",
  "assets/js/jobs.js",
];

function fakeElement(tag, fields = {}) {
  const el = {
    tagName: tag.toUpperCase(),
    children: [],
    textContent: "",
    className: "",
    append(...items) {
      el.children.push(...items);
    },
    replaceChildren(...items) {
      el.children = [...items];
    },
    ...fields,
  };
  return el;
}

// A fake service: `answer(path, body)` gives {status, text} or throws to play
// an unreachable service. Every request is recorded.
function page({ answer, fields = {}, globals = {} } = {}) {
  const requests = [];
  const elements = { status: fakeElement("dl"), ...fields };
  const ctx = loadScripts(SCRIPTS, {
    btoa,
    performance: { now: () => 0 },
    setInterval: () => 1,
    clearInterval: () => {},
    document: {
      getElementById: (id) => elements[id] || null,
      createElement: (tag) => fakeElement(tag),
    },
    fetch: async (url, init) => {
      const body = JSON.parse(init.body);
      requests.push({ url, init, body, raw: init.body });
      const reply = (answer || (() => ({ status: 200, text: '{"sent":true}\n' })))(url, body);
      return { status: reply.status, text: async () => reply.text };
    },
    active: new Set(),
    discovered: [],
    notice: "",
    localInput: fakeElement("input", { value: "" }),
    maskInput: fakeElement("input", { value: "" }),
    ...globals,
  });
  ctx.buffers = Array.from({ length: 99 }, () => ctx.createDmxBuffer());
  ctx.artnetEngines = Array.from({ length: 99 }, () => ctx.createArtNetEngine());
  ctx.sacnEngines = Array.from({ length: 99 }, () => ctx.createSacnEngine());
  ctx.routes = Array.from({ length: 99 }, (_, i) => ({ protocol: "artnet", out: i }));
  return { ctx, requests, elements };
}

const json = (status, value) => ({ status, text: JSON.stringify(value) + "\n" });
const node = (ip, protocol = "Art-Net") => ({ protocol, ip, device: "n", live: [] });

describe("IPv4 texts and netmasks", () => {
  const { ctx } = page();
  test("isIpv4 / ipv4Parts", () => {
    const cases = [
      ["192.168.1.10", [192, 168, 1, 10]],
      ["192.168.001.010", [192, 168, 1, 10]],
      ["0.0.0.0", [0, 0, 0, 0]],
      ["255.255.255.255", [255, 255, 255, 255]],
      ["1.2.3", null],
      ["1.2.3.4.5", null],
      ["256.1.1.1", null],
      ["1.2.3.-4", null],
      ["1..2.3", null],
      ["1.2.3.+4", null],
      [" 1.2.3.4", null],
      ["1.2.3.4 ", null],
      ["1.2.3.٤", null], // a non-ASCII digit
      ["", null],
      [null, null],
      [undefined, null],
    ];
    for (const [text, parts] of cases) {
      assert.deepEqual(ctx.ipv4Parts(text) && Array.from(ctx.ipv4Parts(text)), parts, String(text));
      assert.equal(ctx.isIpv4(text), parts !== null, String(text));
    }
  });

  test("isNetmask: ones from the top, then zeros; 0 is none", () => {
    const cases = [
      [[255, 255, 255, 0], true],
      [[255, 255, 255, 255], true],
      [[128, 0, 0, 0], true],
      [[255, 255, 254, 0], true],
      [[0, 0, 0, 0], false],
      [[255, 0, 255, 0], false],
      [[255, 255, 255, 1], false],
      [[0, 255, 255, 255], false],
      [null, false],
    ];
    for (const [parts, ok] of cases) assert.equal(ctx.isNetmask(parts), ok, JSON.stringify(parts));
  });
});

describe("local source", () => {
  const BAD = "IP tohoto počítače a maska musí být IPv4. Maska je třeba 255.255.255.0.";
  test("fields decide the source", () => {
    const cases = [
      ["", "", { ok: true, source: "" }],
      ["  ", " ", { ok: true, source: "" }],
      [" 10.0.0.5 ", "255.255.255.0", { ok: true, source: "10.0.0.5" }],
      ["10.0.0.5", "", { ok: false, error: BAD }],
      ["", "255.255.255.0", { ok: false, error: BAD }],
      ["10.0.0.5", "0.0.0.0", { ok: false, error: BAD }],
      ["10.0.0.5", "255.0.255.0", { ok: false, error: BAD }],
      ["10.0.0", "255.255.255.0", { ok: false, error: BAD }],
    ];
    const { ctx } = page();
    for (const [local, mask, want] of cases) {
      ctx.localInput.value = local;
      ctx.maskInput.value = mask;
      assert.deepEqual({ ...ctx.networkSource() }, want, `${local} / ${mask}`);
    }
  });

  test("reads the inputs by id while the page has not kept them yet", () => {
    const { ctx } = page({
      fields: {
        "net-local": fakeElement("input", { value: "10.1.1.1" }),
        "net-mask": fakeElement("input", { value: "255.0.0.0" }),
      },
      globals: { localInput: undefined, maskInput: undefined },
    });
    assert.deepEqual({ ...ctx.networkSource() }, { ok: true, source: "10.1.1.1" });
  });
});

describe("jobs of a tick", () => {
  test("Art-Net targets: Art-Net records with an IPv4 address, once each, in order", () => {
    const { ctx } = page();
    ctx.discovered = [
      node("10.0.0.2"),
      null,
      node("10.0.0.9", "sACN"),
      node("10.0.0.2"),
      node("not-an-ip"),
      { protocol: "Art-Net" },
      node("10.0.0.1"),
      node("10.0.0.3", "art-net"),
    ];
    assert.deepEqual(Array.from(ctx.artnetTargets()), ["10.0.0.2", "10.0.0.1"]);
  });

  test("no active universe gives no jobs", () => {
    const { ctx } = page();
    assert.deepEqual(Array.from(ctx.currentJobs()), []);
  });

  test("sACN universes: one multicast job each, in the order of the set", () => {
    const { ctx } = page();
    ctx.active = new Set([5, 1, 2]);
    ctx.routes[4] = { protocol: "sacn", out: 300 };
    ctx.routes[0] = { protocol: "sacn", out: 1 };
    ctx.routes[1] = { protocol: "sacn", out: 2 };
    ctx.buffers[4].setChannel(1, 99);
    const jobs = ctx.currentJobs();
    assert.deepEqual(
      [...jobs].map((j) => [j.ip, j.port, j.multicast, j.label, j.packet.length, j.sequence]),
      [
        ["239.255.1.44", 5568, true, "sACN universe 300", 638, 1],
        ["239.255.0.1", 5568, true, "sACN universe 1", 638, 1],
        ["239.255.0.2", 5568, true, "sACN universe 2", 638, 1],
      ],
    );
    assert.equal(jobs[0].packet[126], 99, "the universe's own buffer");
    assert.deepEqual(Array.from(jobs[0].packet.slice(113, 115)), [0x01, 0x2c]);
    assert.equal(ctx.currentJobs()[0].sequence, 2, "the engine counts on");
  });

  test("sACN output 65536: the label keeps the number, the packet and group use its low 16 bits", () => {
    const { ctx } = page();
    ctx.active = new Set([3]);
    ctx.routes[2] = { protocol: "sacn", out: 65536 };
    const [j] = ctx.currentJobs();
    assert.equal(j.label, "sACN universe 65536");
    assert.equal(j.ip, "239.255.0.0");
    assert.deepEqual(Array.from(j.packet.slice(113, 115)), [0, 0]);
  });

  test("Art-Net universes share one target list; the label counts targets", () => {
    const { ctx } = page();
    ctx.discovered = [node("10.0.0.2"), node("10.0.0.3")];
    ctx.active = new Set([1, 2]);
    ctx.routes[1] = { protocol: "anything else", out: 7 };
    const jobs = ctx.currentJobs();
    assert.deepEqual(
      [...jobs].map((j) => [Array.from(j.ips), j.port, j.multicast, j.label, j.packet.length, j.sequence]),
      [
        [["10.0.0.2", "10.0.0.3"], 6454, false, "Art-Net universe 0 → 2", 530, 1],
        [["10.0.0.2", "10.0.0.3"], 6454, false, "Art-Net universe 7 → 2", 530, 1],
      ],
    );
    assert.equal(jobs[0].ips, jobs[1].ips);
    assert.deepEqual(Array.from(jobs[1].packet.slice(14, 16)), [7, 0]);
  });

  test("without a node an Art-Net universe waits and its numbering does not move", () => {
    const { ctx } = page();
    ctx.active = new Set([4]);
    for (let i = 0; i < 3; i++) {
      assert.deepEqual({ ...ctx.currentJobs()[0] }, { wait: true, label: "Art-Net universe 3" });
    }
    ctx.discovered = [node("10.0.0.7")];
    assert.equal(ctx.currentJobs()[0].sequence, 1);
  });
});

describe("posting one packet", () => {
  test("body: keys in order, base64 packet, ip for multicast, ips for unicast", async () => {
    const { ctx, requests } = page();
    ctx.active = new Set([1, 2]);
    ctx.routes[0] = { protocol: "sacn", out: 1 };
    ctx.discovered = [node("10.0.0.2")];
    ctx.buffers[0].setChannel(512, 255);
    const jobs = ctx.currentJobs();
    for (const j of jobs) assert.deepEqual({ ...(await ctx.postPacket(j)) }, { ok: true });
    assert.equal(requests.length, 2);
    const [sacn, art] = requests;
    assert.equal(sacn.url, "/send");
    assert.equal(sacn.init.method, "POST");
    assert.deepEqual({ ...sacn.init.headers }, { "Content-Type": "application/json", Accept: "application/json" });
    assert.deepEqual(Object.keys(sacn.body), ["source", "port", "multicast", "packet", "ip"]);
    assert.deepEqual(Object.keys(art.body), ["source", "port", "multicast", "packet", "ips"]);
    assert.deepEqual(
      { ...sacn.body, packet: sacn.body.packet.length },
      { source: "", port: 5568, multicast: true, packet: 852, ip: "239.255.0.1" },
    );
    assert.deepEqual(
      { ...art.body, packet: art.body.packet.length },
      { source: "", port: 6454, multicast: false, packet: 708, ips: ["10.0.0.2"] },
    );
    assert.deepEqual([...Buffer.from(sacn.body.packet, "base64")], Array.from(jobs[0].packet));
    assert.deepEqual([...Buffer.from(art.body.packet, "base64")], Array.from(jobs[1].packet));
  });

  test("the source field carries the local address", async () => {
    const { ctx, requests } = page();
    ctx.localInput.value = "127.0.0.1";
    ctx.maskInput.value = "255.0.0.0";
    await ctx.postPacket({ ip: "239.255.0.1", port: 5568, multicast: true, packet: new Uint8Array(638) });
    assert.equal(requests[0].body.source, "127.0.0.1");
  });

  test("the page's own checks fail without posting", async () => {
    const WAIT = "Čekám na Art-Net uzel.";
    const sacn = { ip: "239.255.0.1", port: 5568, multicast: true, packet: new Uint8Array(638) };
    const cases = [
      ["wait job", { wait: true, label: "Art-Net universe 0" }, {}, WAIT],
      ["wait job before the source check", { wait: true }, { local: "10.0.0.1" }, WAIT],
      ["local address without mask", sacn, { local: "10.0.0.1" }, "IP tohoto počítače a maska musí být IPv4. Maska je třeba 255.255.255.0."],
      ["group not IPv4", { ...sacn, ip: "239.255.0" }, {}, "Cílová IP není IPv4."],
      ["unicast without targets", { ips: [], port: 6454, multicast: false, packet: new Uint8Array(530) }, {}, WAIT],
      ["unicast without a list", { port: 6454, multicast: false, packet: new Uint8Array(530) }, {}, WAIT],
    ];
    for (const [name, j, { local = "" }, error] of cases) {
      const { ctx, requests } = page();
      ctx.localInput.value = local;
      assert.deepEqual({ ...(await ctx.postPacket(j)) }, { ok: false, error }, name);
      assert.equal(requests.length, 0, name);
    }
  });

  test("the service's answer becomes the result", async () => {
    const cases = [
      [json(200, { sent: true }), { ok: true }],
      [{ status: 204, text: "" }, { ok: true }],
      [{ status: 200, text: "not json" }, { ok: true }],
      [json(502, { error: "Socket paket neodeslal." }), { ok: false, error: "Socket paket neodeslal." }],
      [json(400, { error: "Port je 1 až 65535." }), { ok: false, error: "Port je 1 až 65535." }],
      [{ status: 502, text: "<html>bad gateway</html>" }, { ok: false, error: "Paket neodešel." }],
      [json(500, { error: "" }), { ok: false, error: "Paket neodešel." }],
      [json(404, ["x"]), { ok: false, error: "Paket neodešel." }],
    ];
    for (const [reply, want] of cases) {
      const { ctx } = page({ answer: () => reply });
      const got = await ctx.postPacket({ ip: "239.255.0.1", port: 5568, multicast: true, packet: new Uint8Array(638) });
      assert.deepEqual({ ...got }, want, reply.text);
    }
  });

  test("an unreachable service gives its own text", async () => {
    const { ctx } = page({
      answer: () => {
        throw new TypeError("Failed to fetch");
      },
    });
    const got = await ctx.postPacket({ ip: "239.255.0.1", port: 5568, multicast: true, packet: new Uint8Array(638) });
    assert.deepEqual({ ...got }, { ok: false, error: "Místní program neodpověděl." });
  });
});

describe("posting a whole frame", () => {
  // The service's per-packet answer, by destination: the same for /send and
  // for each element of /send-frame.
  const perPacket = (body) => {
    if (body.ip === "239.255.0.3") return json(400, { error: "sACN multicast je adresa 239.255." });
    if (body.ip === "239.255.0.4") return { status: 502, text: "" };
    return json(200, { sent: true });
  };
  const frameService = (url, body) => {
    if (url === "/send") return perPacket(body);
    const items = body.map((b) => {
      const r = perPacket(b);
      return { reply: r.text ? JSON.parse(r.text) : {}, status: r.status };
    });
    return json(200, items);
  };
  const frameJobs = () => [
    { wait: true, label: "Art-Net universe 0" },
    { ip: "239.255.0.1", port: 5568, multicast: true, packet: new Uint8Array(638).fill(1), sequence: 1 },
    { ip: "bad", port: 5568, multicast: true, packet: new Uint8Array(638), sequence: 1 },
    { ip: "239.255.0.3", port: 5568, multicast: true, packet: new Uint8Array(638), sequence: 1 },
    { ip: "239.255.0.4", port: 5568, multicast: true, packet: new Uint8Array(638), sequence: 1 },
    { ips: ["10.0.0.2"], port: 6454, multicast: false, packet: new Uint8Array(530).fill(2), sequence: 1 },
  ];

  test("one request for the frame, the same results as posting one by one", async () => {
    const one = page({ answer: frameService });
    const oneByOne = [];
    for (const j of frameJobs()) oneByOne.push({ ...(await one.ctx.postPacket(j)) });
    const all = page({ answer: frameService });
    const batch = [...(await all.ctx.sendAll(frameJobs()))].map((r) => ({ ...r }));
    assert.deepEqual(batch, oneByOne);
    assert.deepEqual(batch, [
      { ok: false, error: "Čekám na Art-Net uzel." },
      { ok: true },
      { ok: false, error: "Cílová IP není IPv4." },
      { ok: false, error: "sACN multicast je adresa 239.255." },
      { ok: false, error: "Paket neodešel." },
      { ok: true },
    ]);
    assert.equal(all.requests.length, 1);
    assert.equal(all.requests[0].url, "/send-frame");
    // The frame carries exactly the bodies /send would have received, in order.
    assert.deepEqual(
      all.requests[0].body,
      one.requests.map((r) => r.body),
    );
  });

  test("nothing to post: no request", async () => {
    const { ctx, requests } = page({ answer: frameService });
    assert.deepEqual((await ctx.sendAll([])).length, 0);
    const got = await ctx.sendAll([{ wait: true }]);
    assert.deepEqual({ ...got[0] }, { ok: false, error: "Čekám na Art-Net uzel." });
    ctx.localInput.value = "10.0.0.1";
    const bad = await ctx.sendAll(frameJobs().slice(1, 2));
    assert.equal(bad[0].error, "IP tohoto počítače a maska musí být IPv4. Maska je třeba 255.255.255.0.");
    assert.equal(requests.length, 0);
  });

  test("an unreachable service fails every posted job; the others keep their own text", async () => {
    const { ctx } = page({
      answer: () => {
        throw new TypeError("Failed to fetch");
      },
    });
    const got = [...(await ctx.sendAll(frameJobs()))].map((r) => r.error);
    assert.deepEqual(got, [
      "Čekám na Art-Net uzel.",
      "Místní program neodpověděl.",
      "Cílová IP není IPv4.",
      "Místní program neodpověděl.",
      "Místní program neodpověděl.",
      "Místní program neodpověděl.",
    ]);
  });

  test("a refused or malformed frame reply fails its posted jobs", async () => {
    const READ = "Požadavek testu nejde přečíst.";
    const NOT_SENT = "Paket neodešel.";
    const cases = [
      // the frame request refused as a whole: every packet shares its error
      [json(400, { error: READ }), [READ, READ]],
      [{ status: 404, text: "nope" }, [NOT_SENT, NOT_SENT]],
      // a success that is not a list of answers
      [json(200, { ok: true }), [NOT_SENT, NOT_SENT]],
      // too few answers: the unanswered packet fails
      [json(200, [{ status: 200, reply: {} }]), [undefined, NOT_SENT]],
    ];
    for (const [reply, errors] of cases) {
      const { ctx } = page({ answer: () => reply });
      const jobs = [frameJobs()[1], frameJobs()[5]];
      const got = [...(await ctx.sendAll(jobs))].map((r) => r.error);
      assert.deepEqual(got, errors, reply.text);
    }
  });
});

describe("status panel", () => {
  const view = (elements) =>
    elements.status.children.map((entry) => {
      const [dt, dd] = entry.children;
      return [dt.tagName, dt.textContent, dd.tagName, dd.textContent, dd.className];
    });
  const stats = (over = {}) => ({ running: false, lastLabel: "", lastError: "", ...over });

  test("four entries; universes sorted; dashes when empty", () => {
    const { ctx, elements } = page();
    ctx.renderStatus(stats());
    assert.deepEqual(view(elements), [
      ["DT", "Stav", "DD", "zastaveno", ""],
      ["DT", "Universe", "DD", "—", ""],
      ["DT", "Cíl", "DD", "—", ""],
      ["DT", "Chyba", "DD", "—", ""],
    ]);
    ctx.active = new Set([12, 3, 7]);
    ctx.renderStatus(stats({ running: true, lastLabel: "sACN universe 1", lastError: "Paket neodešel." }));
    assert.deepEqual(view(elements), [
      ["DT", "Stav", "DD", "vysílá", ""],
      ["DT", "Universe", "DD", "3, 7, 12", ""],
      ["DT", "Cíl", "DD", "sACN universe 1", ""],
      ["DT", "Chyba", "DD", "Paket neodešel.", "bad"],
    ]);
  });

  test("the notice hides the output's error and shows even after a success", () => {
    const { ctx, elements } = page();
    ctx.notice = "Tohle světlo nemá patch, testovat nejde.";
    for (const lastError of ["", "Paket neodešel."]) {
      ctx.renderStatus(stats({ lastError }));
      assert.deepEqual(view(elements)[3], ["DT", "Chyba", "DD", "Tohle světlo nemá patch, testovat nejde.", "bad"]);
    }
  });

  test("with the controller: no active universe empties Cíl and keeps Chyba", async () => {
    const { ctx, elements } = page({ answer: () => json(502, { error: "Socket paket neodeslal." }) });
    ctx.controller = ctx.createOutputController({ send: ctx.postPacket, sendAll: ctx.sendAll, onTick: ctx.renderStatus });
    ctx.controller.setJobs(ctx.currentJobs);
    ctx.active = new Set([1]);
    ctx.routes[0] = { protocol: "sacn", out: 1 };
    await ctx.controller.burst(1);
    assert.equal(view(elements)[3][3], "Socket paket neodeslal.");
    ctx.active = new Set();
    await ctx.controller.burst(1);
    assert.deepEqual(view(elements).slice(1).map((row) => row[3]), ["—", "—", "Socket paket neodeslal."]);
    // renderStatus without stats reads the page's controller
    ctx.renderStatus();
    assert.equal(view(elements)[3][3], "Socket paket neodeslal.");
    await flush();
  });

  test("the ports are page constants", () => {
    const { ctx } = page();
    assert.deepEqual([...evaluate(ctx, "[ARTNET_PORT, SACN_PORT]")], [6454, 5568]);
  });
});

describe("packet encoding", () => {
  test("standard base64 of every byte value, with padding", () => {
    const { ctx } = page();
    const all = Uint8Array.from({ length: 256 }, (_, i) => i);
    for (const bytes of [all, all.subarray(0, 1), all.subarray(0, 2), all.subarray(0, 3), [255, 0, 128, 300]]) {
      assert.equal(ctx.packetBase64(bytes), Buffer.from(Uint8Array.from(bytes)).toString("base64"));
    }
  });
});
