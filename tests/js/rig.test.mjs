// Rules for a shared rig without a browser: how long nodes stay listed, the
// desk's own CID, which outputs are valid (tests/fixtures/rules.json, as the
// service has them), who else acts on an output, the levels view, and a
// case-blind search that keeps positions.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { ageNodes, heardSecondsAgo, isOwnSource, isStale, nodeKey } from "../../assets/js/page/node-ageing.js";
import { CID_KEY, cidFromRandom, deskCid, isCidText } from "../../assets/js/page/cid.js";
import { cidBytes } from "../../assets/js/worker/sacn.js";
import {
  ARTNET_PORT_ADDRESS_MAX,
  SACN_UNIVERSE_MAX,
  SACN_UNIVERSE_MIN,
  routeConflicts,
  routeOutputError,
} from "../../assets/js/shared/route-checks.js";
import { checkFrame } from "../../assets/js/shared/post.js";
import { buildJobs } from "../../assets/js/worker/jobs.js";
import { fixtureLevels } from "../../assets/js/page/levels.js";
import { createDmxBuffer } from "../../assets/js/shared/buffer.js";
import { findExportScript, indexIgnoringCase } from "../../assets/js/page/project.js";
import { ROUTE_BAD_ARTNET, ROUTE_BAD_SACN } from "../../assets/js/shared/texts.js";
import { state } from "../../assets/js/page/state.js";
import { outputPage, rules, withEngines } from "./helpers.mjs";

const artnet = (ip, extra = {}) => ({ protocol: "Art-Net", ip, device: "Node " + ip, ...extra });
const sacn = (ip, cid, universes, device = "Console") => ({ protocol: "sACN", ip, cid, device, universes });
const OTHER_CID = "5a1e4d3c-2b1a-4908-9786-756453423120";
const OWN_CID = "0f1e2d3c-4b5a-4697-8899-aabbccddeeff";

// Runs the listing through a sequence of runs, one second apart; returns the
// listed keys after each run.
function runs(sequence, step = 1000) {
  let listing = [];
  return sequence.map((heard, i) => {
    listing = ageNodes(listing, heard, i * step);
    return listing.map((entry) => entry.node.ip + (entry.missed ? "~" + entry.missed : ""));
  });
}

describe("node ageing", () => {
  test("an Art-Net node stays until missed in three runs in a row", () => {
    const a = artnet("10.0.0.2");
    const b = artnet("10.0.0.3");
    assert.deepEqual(runs([[a, b], [a], [a], [b], [], [], []]), [
      ["10.0.0.2", "10.0.0.3"],
      ["10.0.0.2", "10.0.0.3~1"],
      ["10.0.0.2", "10.0.0.3~2"],
      ["10.0.0.2~1", "10.0.0.3"], // heard again in time: back in full, in its old place
      ["10.0.0.2~2", "10.0.0.3~1"],
      ["10.0.0.3~2"], // a: third miss in a row
      [],
    ]);
  });

  test("a node that answers every other run is never dropped", () => {
    const a = artnet("10.0.0.2");
    const seq = Array.from({ length: 12 }, (_, i) => (i % 2 ? [] : [a]));
    for (const listed of runs(seq)) assert.equal(listed.length, 1);
  });

  test("an sACN source stays 25 s after its last announcement, whatever the runs", () => {
    const s = sacn("10.0.0.9", OTHER_CID, "1, 2");
    const seq = Array.from({ length: 40 }, (_, i) => (i === 0 ? [s] : []));
    const listed = runs(seq).map((l) => l.length);
    assert.equal(listed.lastIndexOf(1), 24, "listed through 24 s, gone at 25 s");
  });

  test("the record of the latest run replaces the older one", () => {
    let listing = ageNodes([], [artnet("10.0.0.2", { status: "old" })], 0);
    listing = ageNodes(listing, [artnet("10.0.0.2", { status: "new" })], 1000);
    assert.equal(listing.length, 1);
    assert.equal(listing[0].node.status, "new");
  });

  test("stale marks and seconds since heard", () => {
    const listing = ageNodes(ageNodes([], [artnet("10.0.0.2"), sacn("10.0.0.9", OTHER_CID, "1")], 0), [], 1400);
    assert.deepEqual(
      listing.map((e) => [isStale(e, 1400), heardSecondsAgo(e, 1400)]),
      [
        [true, 1],
        [false, 1], // an sACN source between announcements is not overdue
      ],
    );
    assert.equal(isStale(listing[1], 11000), true);
  });

  test("keys: Art-Net by address, sACN by address, CID and name", () => {
    assert.equal(nodeKey(artnet("1.2.3.4")), "Art-Net|1.2.3.4");
    assert.notEqual(nodeKey(sacn("1.2.3.4", OTHER_CID, "")), nodeKey(sacn("1.2.3.4", OWN_CID, "")));
    assert.equal(nodeKey(sacn("1.2.3.4", OTHER_CID.toUpperCase(), "")), nodeKey(sacn("1.2.3.4", OTHER_CID, "")));
    assert.equal(nodeKey(null), "");
  });

  test("the desk's own CID is no foreign source, in either letter case", () => {
    assert.equal(isOwnSource(sacn("1.1.1.1", OWN_CID.toUpperCase(), "1"), OWN_CID), true);
    assert.equal(isOwnSource(sacn("1.1.1.1", OTHER_CID, "1"), OWN_CID), false);
    assert.equal(isOwnSource(artnet("1.1.1.1", { cid: OWN_CID }), OWN_CID), false);
    assert.equal(isOwnSource(sacn("1.1.1.1", "", "1"), ""), false);
  });
});

describe("the desk's CID", () => {
  const memory = (initial = {}) => {
    const data = { ...initial };
    return { data, getItem: (k) => (k in data ? data[k] : null), setItem: (k, v) => (data[k] = String(v)) };
  };
  const counting = () => {
    let n = 0;
    return (size) => Uint8Array.from({ length: size }, () => (n++ * 37 + 11) & 0xff);
  };

  test("made once as a version 4 UUID, stored, and read back", () => {
    const store = memory();
    const first = deskCid(store, counting());
    assert.ok(isCidText(first), first);
    assert.equal(first[14], "4");
    assert.ok("89ab".includes(first[19]));
    assert.equal(store.data[CID_KEY], first);
    assert.equal(deskCid(store, () => assert.fail("no new CID when one is stored")), first);
  });

  test("a stored value that is no version 4 UUID is replaced", () => {
    for (const bad of ["", "x", "{}", "5a1e4d3c-2b1a-1908-9786-756453423120", "00000000-0000-4000-8000-000000000000", OTHER_CID + " "]) {
      const store = memory({ [CID_KEY]: bad });
      const made = deskCid(store, counting());
      assert.ok(isCidText(made) && made !== bad, JSON.stringify(bad));
      assert.equal(store.data[CID_KEY], made);
    }
  });

  test("storage that throws still gives a CID", () => {
    const broken = { getItem: () => { throw new Error("denied"); }, setItem: () => { throw new Error("denied"); } };
    assert.ok(isCidText(deskCid(broken, counting())));
  });

  test("text and bytes", () => {
    const bytes = Uint8Array.from({ length: 16 }, (_, i) => i * 17);
    const text = cidFromRandom(bytes);
    assert.equal(text, "00112233-4455-4677-8899-aabbccddeeff");
    assert.deepEqual([...cidBytes(text)], [0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x46, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff]);
    assert.throws(() => cidFromRandom([1, 2]), RangeError);
  });
});

describe("valid outputs", () => {
  test("the ranges the service applies too, both ends included, with their texts", () => {
    const ranges = rules.routeRanges;
    assert.deepEqual([ROUTE_BAD_SACN, ROUTE_BAD_ARTNET], [ranges.sacn.refusal, ranges.artnet.refusal]);
    assert.deepEqual([SACN_UNIVERSE_MIN, SACN_UNIVERSE_MAX, ARTNET_PORT_ADDRESS_MAX], [ranges.sacn.first, ranges.sacn.last, ranges.artnet.last]);
    const cases = [];
    for (const protocol of ["sacn", "artnet"]) {
      const { first, last, refusal } = ranges[protocol];
      cases.push([protocol, first - 1, refusal], [protocol, first, ""], [protocol, last, ""], [protocol, last + 1, refusal]);
      // What only the page's own fields can hold: fractions and big numbers.
      cases.push([protocol, first + 0.5, refusal], [protocol, 65536, refusal]);
    }
    for (const [protocol, out, text] of cases) assert.equal(routeOutputError({ protocol, out }), text, `${protocol} ${out}`);
  });

  test("a job of an invalid route is refused without a packet or a sequence step", async () => {
    outputPage();
    state.active = new Set([1, 2]);
    state.routes[0] = { protocol: "sacn", out: 0 };
    state.routes[1] = { protocol: "sacn", out: 7 };
    const jobs = buildJobs(withEngines(state));
    assert.equal(jobs[0].refused, ROUTE_BAD_SACN);
    assert.equal(jobs[0].packet, undefined);
    assert.equal(jobs[1].refused, undefined);
    state.routes[0] = { protocol: "sacn", out: 1 };
    assert.equal(buildJobs(withEngines(state))[0].sequence, 1, "the refused tick did not count");

    // The frame check fails it with its own text and posts only the others.
    const source = () => ({ ok: true, source: "" });
    const frame = checkFrame([jobs[1], jobs[0], jobs[1]], source, (job) => job);
    assert.deepEqual(frame.results[1], { ok: false, error: ROUTE_BAD_SACN });
    assert.deepEqual(frame.posted, [0, 2]);
    assert.equal(frame.items.includes(jobs[0]), false);
  });
});

describe("conflicts", () => {
  const nodes = [
    sacn("10.0.0.9", OTHER_CID, "1, 5, 300", "Druhý pult"),
    sacn("10.0.0.1", OWN_CID, "5"),
    artnet("10.0.0.2", { device: "Uzel A", merging: [3] }),
    artnet("10.0.0.3", { device: "10.0.0.3", merging: [] }),
    artnet("10.0.0.4", { merging: null }),
  ];
  test("foreign sACN sources on the universe and merging Art-Net ports", () => {
    const cases = [
      [{ protocol: "sacn", out: 5 }, ["Vysílá i Druhý pult (10.0.0.9)"]],
      [{ protocol: "sacn", out: 300 }, ["Vysílá i Druhý pult (10.0.0.9)"]],
      [{ protocol: "sacn", out: 30 }, []],
      [{ protocol: "sacn", out: 3 }, []], // merging is Art-Net's
      [{ protocol: "artnet", out: 3 }, ["Uzel Uzel A (10.0.0.2) slučuje data"]],
      [{ protocol: "artnet", out: 5 }, []], // sACN sources are not Art-Net's
      [{ protocol: "sacn", out: 0 }, []], // invalid first
    ];
    for (const [route, texts] of cases) assert.deepEqual(routeConflicts(route, nodes, OWN_CID), texts, JSON.stringify(route));
    assert.equal(routeConflicts({ protocol: "sacn", out: 5 }, nodes, "").length, 2, "without an own CID every source counts");
  });
});

describe("levels of the fixture under test", () => {
  test("each channel with its level from the buffer", () => {
    const buffer = createDmxBuffer();
    buffer.setChannel(10, 200);
    buffer.setChannel(11, 7);
    const fixture = {
      patch: { universe_number: 1, start_address: 10 },
      channels: [
        { channel_number: 1, attribute: "Pan" },
        { channel_number: 2, name: "Dimmer" },
        { channel_number: 600, name: "Far" },
      ],
    };
    assert.deepEqual(fixtureLevels(fixture, buffer), [
      { channel: 1, name: "pan", address: 10, level: 200 },
      { channel: 2, name: "dimmer", address: 11, level: 7 },
      { channel: 600, name: "far", address: 609, level: 0 },
    ]);
    assert.deepEqual(fixtureLevels({ patch: null, channels: [] }, buffer), []);
  });
});

describe("case-blind search", () => {
  test("positions stay those of the text when lower case changes its length", () => {
    const cases = [
      ["abc</SCRIPT>", 0, 3],
      ["İİİ</script>x", 0, 3],
      ["</script>İ</Script>", 1, 10],
      ["ſcript</ſcript>", 0, -1], // only ASCII letters fold
      ["no end", 0, -1],
    ];
    for (const [text, from, at] of cases) assert.equal(indexIgnoringCase(text, "</script>", from), at, text);
  });

  test("an export whose name holds İ is read whole", () => {
    const json = JSON.stringify({ project: { name: "İİİİ İstanbul" }, scene: { fixtures: [] } });
    const html = `<title>İİİİİİ</title><script id="orvanteel-export">${json}</SCRIPT><p>İ</p>`;
    assert.equal(findExportScript(html), json);
  });
});
