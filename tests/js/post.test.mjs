// Posting a frame's send jobs to /send-frame: the page's own checks, the
// bodies, the results, and the packet's base64, against a fake service.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { buildJobs } from "../../assets/js/worker/jobs.js";
import { networkSource } from "../../assets/js/page/network.js";
import { packetBase64, requestBody, sendAll } from "../../assets/js/shared/post.js";
import { state } from "../../assets/js/page/state.js";
import { jsonReply as json, outputPage, withEngines } from "./helpers.mjs";

const node = (ip, protocol = "Art-Net") => ({ protocol, ip, device: "n", live: [] });

describe("the body of a job", () => {
  test("keys in order, base64 packet, ip for multicast, ips for unicast", async () => {
    const { requests } = outputPage({ answer: (url, body) => json(200, body.map(() => ({ status: 200, reply: {} }))) });
    state.active = new Set([1, 2]);
    state.routes[0] = { protocol: "sacn", out: 1 };
    state.discovered = [node("10.0.0.2")];
    state.buffers[0].setChannel(512, 255);
    const jobs = buildJobs(withEngines(state));
    assert.deepEqual((await sendAll(jobs, networkSource)).map((r) => ({ ...r })), [{ ok: true }, { ok: true }]);
    assert.equal(requests.length, 1);
    const [frame] = requests;
    assert.equal(frame.url, "/send-frame");
    assert.equal(frame.init.method, "POST");
    assert.deepEqual({ ...frame.init.headers }, { "Content-Type": "application/json", Accept: "application/json" });
    const [sacn, art] = frame.body;
    assert.deepEqual(Object.keys(sacn), ["source", "port", "multicast", "packet", "ip"]);
    assert.deepEqual(Object.keys(art), ["source", "port", "multicast", "packet", "ips"]);
    assert.deepEqual({ ...sacn, packet: sacn.packet.length }, { source: "", port: 5568, multicast: true, packet: 852, ip: "239.255.0.1" });
    assert.deepEqual({ ...art, packet: art.packet.length }, { source: "", port: 6454, multicast: false, packet: 708, ips: ["10.0.0.2"] });
    assert.deepEqual([...Buffer.from(sacn.packet, "base64")], Array.from(jobs[0].packet));
    assert.deepEqual([...Buffer.from(art.packet, "base64")], Array.from(jobs[1].packet));
  });

  test("the source field carries the local address", async () => {
    const { requests } = outputPage();
    state.localInput.value = "127.0.0.1";
    state.maskInput.value = "255.0.0.0";
    await sendAll([{ ip: "239.255.0.1", port: 5568, multicast: true, packet: new Uint8Array(638) }], networkSource);
    assert.equal(requests[0].body[0].source, "127.0.0.1");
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
      const { requests } = outputPage();
      state.localInput.value = local;
      assert.deepEqual({ ...(await sendAll([j], networkSource))[0] }, { ok: false, error }, name);
      assert.equal(requests.length, 0, name);
    }
  });

  test("the service's answer to a packet becomes its result", async () => {
    // [status, reply] of one packet's answer in the frame's reply
    const cases = [
      [200, { sent: true }, { ok: true }],
      [204, null, { ok: true }],
      [200, "not an object", { ok: true }],
      [502, { error: "Socket paket neodeslal." }, { ok: false, error: "Socket paket neodeslal." }],
      [400, { error: "Port je 1 až 65535." }, { ok: false, error: "Port je 1 až 65535." }],
      [502, "<html>bad gateway</html>", { ok: false, error: "Paket neodešel." }],
      [500, { error: "" }, { ok: false, error: "Paket neodešel." }],
      [404, ["x"], { ok: false, error: "Paket neodešel." }],
    ];
    for (const [status, reply, want] of cases) {
      outputPage({ answer: () => json(200, [{ status, reply }]) });
      const [got] = await sendAll([{ ip: "239.255.0.1", port: 5568, multicast: true, packet: new Uint8Array(638) }], networkSource);
      assert.deepEqual({ ...got }, want, JSON.stringify([status, reply]));
    }
  });
});

describe("posting a whole frame", () => {
  // The service's answer to each packet, by destination.
  const perPacket = (body) => {
    if (body.ip === "239.255.0.3") return json(400, { error: "sACN multicast je adresa 239.255." });
    if (body.ip === "239.255.0.4") return { status: 502, text: "" };
    return json(200, { sent: true });
  };
  const frameService = (url, body) => {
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

  test("one request for the frame, one result per job", async () => {
    const all = outputPage({ answer: frameService });
    const batch = [...(await sendAll(frameJobs(), networkSource))].map((r) => ({ ...r }));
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
    // The frame carries the body of each job that passed the page's checks, in order.
    const jobs = frameJobs();
    assert.deepEqual(
      all.requests[0].body,
      [1, 3, 4, 5].map((i) => requestBody(jobs[i], "")),
    );
  });

  test("nothing to post: no request", async () => {
    const { requests } = outputPage({ answer: frameService });
    assert.deepEqual((await sendAll([], networkSource)).length, 0);
    const got = await sendAll([{ wait: true }], networkSource);
    assert.deepEqual({ ...got[0] }, { ok: false, error: "Čekám na Art-Net uzel." });
    state.localInput.value = "10.0.0.1";
    const bad = await sendAll(frameJobs().slice(1, 2), networkSource);
    assert.equal(bad[0].error, "IP tohoto počítače a maska musí být IPv4. Maska je třeba 255.255.255.0.");
    assert.equal(requests.length, 0);
  });

  test("an unreachable service fails every posted job as unanswered; the others keep their own text", async () => {
    outputPage({
      answer: () => {
        throw new TypeError("Failed to fetch");
      },
    });
    const results = await sendAll(frameJobs(), networkSource);
    assert.deepEqual(
      results.map((r) => !!r.unanswered),
      [false, true, false, true, true, true],
    );
    const got = results.map((r) => r.error);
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
      outputPage({ answer: () => reply });
      const jobs = [frameJobs()[1], frameJobs()[5]];
      const got = [...(await sendAll(jobs, networkSource))].map((r) => r.error);
      assert.deepEqual(got, errors, reply.text);
    }
  });
});

describe("packet encoding", () => {
  test("standard base64 of every byte value, with padding", () => {
    outputPage();
    const all = Uint8Array.from({ length: 256 }, (_, i) => i);
    for (const bytes of [all, all.subarray(0, 1), all.subarray(0, 2), all.subarray(0, 3), [255, 0, 128, 300]]) {
      assert.equal(packetBase64(bytes), Buffer.from(Uint8Array.from(bytes)).toString("base64"));
    }
  });
});
