// /discover of the real binary in a namespace that has only its loopback: the
// request rules, the notes of runs that cannot poll or listen, sACN sources
// announcing on the loopback, and the single-flight rule.
import assert from "node:assert/strict";
import dgram from "node:dgram";
import { after, afterEach, beforeEach, describe, test } from "node:test";
import { jsonOf, request, sleep, startDesk, stopDesk } from "../lib/desk.mjs";
import { CID, DISCOVERY_GROUP, SACN_PORT, cidText, sacnDiscovery } from "./discovery-lan.mjs";

const NO_POLL_NOTE =
  "ArtPoll se neodeslal. Art-Net odpovědí 0, sACN zdrojů 0. Žádný ArtPollReply nepřišel. Žádný sACN Universe Discovery nepřišel.";
const PORT_NOTE = "Port 6454 je obsazený, Art-Net hledání nejde spustit.";
const NOT_LOCAL_NOTE = "Tato IP není adresou tohoto počítače, Art-Net hledání nejde spustit.";
const SACN_DETAIL_END = "Poslouchá se jen Universe Discovery, ne SLP.";

async function discover(body) {
  const started = Date.now();
  const reply = await request("POST", "/discover", body === undefined ? {} : { body });
  return { reply, ms: Date.now() - started };
}

// Announces `packets` to the universe-discovery group over the loopback every
// 50 ms until stopped, as sACN sources on this computer would.
async function announceOnLoopback(packets) {
  const socket = dgram.createSocket("udp4");
  await new Promise((resolve) => socket.bind(0, "127.0.0.1", resolve));
  socket.setMulticastInterface("127.0.0.1");
  socket.setMulticastLoopback(true);
  const send = () => {
    for (const packet of packets) socket.send(packet, SACN_PORT, DISCOVERY_GROUP);
  };
  send();
  const timer = setInterval(send, 50);
  return () => {
    clearInterval(timer);
    return new Promise((resolve) => socket.close(resolve));
  };
}

// Holds a UDP port on every address, without address reuse.
async function holdPort(port) {
  const socket = dgram.createSocket("udp4");
  await new Promise((resolve) => socket.bind(port, "0.0.0.0", resolve));
  return () => new Promise((resolve) => socket.close(resolve));
}

let desk;
beforeEach(async () => (desk = await startDesk()));
afterEach(() => stopDesk(desk));

describe("request", () => {
  test("any method but POST: 405", async () => {
    for (const method of ["GET", "PUT", "DELETE"]) {
      const reply = await request(method, "/discover");
      assert.equal(reply.status, 405, method);
      assert.deepEqual(jsonOf(reply), { error: "Hledání je POST." });
    }
  });

  test("a source that is not IPv4: 400, and no run", async () => {
    const sources = ["10.0.0.300", "fe80::1", "192.168.001.20", " 10.0.0.5", "10.0.0.5 ", "::ffff:10.0.0.300", "x"];
    for (const source of sources) {
      const { reply } = await discover(JSON.stringify({ source }));
      assert.equal(reply.status, 400, source);
      assert.deepEqual(jsonOf(reply), { error: "IP tohoto počítače musí být IPv4." });
    }
  });

  test("no usable body is a run without a source", async () => {
    const bodies = [undefined, "", "not json", '{"source":5}', '{"source":null}', "[1,2]", '{"source":"", "x":1}', '{"sour'];
    for (const body of bodies) {
      const { reply, ms } = await discover(body);
      assert.equal(reply.status, 200, String(body));
      // Without a default route the limited broadcast has no way out.
      assert.deepEqual(jsonOf(reply), { nodes: [], note: NO_POLL_NOTE }, String(body));
      assert.ok(ms >= 750 && ms < 2500, `a run listens 800 ms and ends (${ms} ms)`);
    }
  });

  test("a source that is not an address of this computer: its own note at once", async () => {
    for (const source of ["10.0.0.5", "::ffff:10.0.0.5"]) {
      const { reply, ms } = await discover(JSON.stringify({ source }));
      assert.deepEqual(jsonOf(reply), { nodes: [], note: NOT_LOCAL_NOTE });
      assert.ok(ms < 800, `shorter than a listen window (${ms} ms)`);
    }
  });
});

describe("ports taken", () => {
  // The desk opens 6454 once, at start, sharing it; a program that holds it
  // alone from before keeps it from the desk until it lets go.
  test("6454 held by another program: the port note alone, at once", async () => {
    await stopDesk(desk);
    const release = await holdPort(6454);
    desk = await startDesk();
    try {
      const { reply, ms } = await discover('{"source":"127.0.0.1"}');
      assert.deepEqual(jsonOf(reply), { nodes: [], note: PORT_NOTE });
      assert.ok(ms < 800, `shorter than a listen window (${ms} ms)`);
      assert.deepEqual(jsonOf((await discover()).reply), { nodes: [], note: PORT_NOTE });
    } finally {
      await release();
    }
    // The port is free again: the next run listens.
    assert.equal(jsonOf((await discover()).reply).note, NO_POLL_NOTE);
  });

  test("5568 held: the system's reason in the note, Art-Net goes on", async () => {
    const release = await holdPort(5568);
    try {
      const { reply, ms } = await discover();
      const { nodes, note } = jsonOf(reply);
      assert.deepEqual(nodes, []);
      assert.match(note, /^ArtPoll se neodeslal\. sACN se neposlouchá: \S.* Art-Net odpovědí 0, sACN zdrojů 0\. /);
      assert.ok(note.endsWith("Žádný sACN Universe Discovery nepřišel."), note);
      assert.ok(ms >= 750, `Art-Net listening went on (${ms} ms)`);
    } finally {
      await release();
    }
  });
});

describe("sACN sources on this computer", () => {
  test("two sources are two records; the pages of one source are one record", async () => {
    const mediaCid = "d2a91f3e5b7c4e0a8f6b1c2d3e4f5a6b";
    const stop = await announceOnLoopback([
      sacnDiscovery({ name: "Console A", universes: [1, 2, 3] }),
      sacnDiscovery({ name: "Media server", universes: [10], page: 0, lastPage: 1, cid: mediaCid }),
      sacnDiscovery({ name: "Media server", universes: [11], page: 1, lastPage: 1, cid: mediaCid }),
      sacnDiscovery({ name: "Data only", universes: [] }).fill(0, 114, 118), // not universe discovery
    ]);
    try {
      const { nodes, note } = jsonOf((await discover()).reply);
      assert.equal(note, "ArtPoll se neodeslal. Art-Net odpovědí 0, sACN zdrojů 2. Žádný ArtPollReply nepřišel.");
      assert.equal(nodes.length, 2);
      const console = nodes.find((node) => node.device === "Console A");
      assert.deepEqual(console, {
        protocol: "sACN",
        device: "Console A",
        ip: "127.0.0.1",
        manufacturer: "",
        ports: "",
        universes: "1, 2, 3",
        status: "discovery",
        detail: `Protocol: sACN\nIP: 127.0.0.1\nSource: Console A\nUniverses: 1, 2, 3\n${SACN_DETAIL_END}`,
        live: null,
        cid: cidText(CID),
        merging: null,
      });
      const media = nodes.find((node) => node.device === "Media server");
      assert.equal(media.universes, "10, 11");
      assert.equal(media.cid, "d2a91f3e-5b7c-4e0a-8f6b-1c2d3e4f5a6b");
    } finally {
      await stop();
    }
  });

  test("600 universes on two full-size pages, the second page sent first, are one list in page order", async () => {
    const universes = Array.from({ length: 600 }, (_, i) => i + 1);
    const first = sacnDiscovery({ name: "Big console", universes: universes.slice(0, 512), page: 0, lastPage: 1 });
    const second = sacnDiscovery({ name: "Big console", universes: universes.slice(512), page: 1, lastPage: 1 });
    assert.equal(first.length, 1144);
    const stop = await announceOnLoopback([second, first]);
    try {
      const { nodes } = jsonOf((await discover()).reply);
      assert.equal(nodes.length, 1);
      assert.equal(nodes[0].universes, universes.join(", "));
      assert.ok(nodes[0].detail.includes(`\nUniverses: ${universes.join(", ")}\n`));
    } finally {
      await stop();
    }
  });

  test("a run from a source joins the group on its card; the mapped form counts as IPv4", async () => {
    const stop = await announceOnLoopback([sacnDiscovery({ name: "Desk B", universes: [7] })]);
    try {
      const { reply } = await discover('{"source":"::ffff:127.0.0.1"}');
      const { nodes, note } = jsonOf(reply);
      assert.equal(note, "Art-Net odpovědí 0, sACN zdrojů 1. Žádný ArtPollReply nepřišel.");
      assert.deepEqual(
        nodes.map((node) => [node.device, node.ip, node.universes]),
        [["Desk B", "127.0.0.1", "7"]],
      );
    } finally {
      await stop();
    }
  });

  test("a source is listed only by runs whose window holds an announcement", async () => {
    const stop = await announceOnLoopback([sacnDiscovery({ name: "Brief", universes: [4] })]);
    const first = jsonOf((await discover()).reply);
    await stop();
    await sleep(100);
    const second = jsonOf((await discover()).reply);
    assert.equal(first.nodes.length, 1);
    assert.deepEqual(second.nodes, []);
  });
});

describe("one run at a time", () => {
  test("a request during a run gets the last finished run's result at once", async () => {
    const stop = await announceOnLoopback([sacnDiscovery({ name: "Console A", universes: [1] })]);
    try {
      let firstDone = false;
      const first = discover().then((result) => ((firstDone = true), result));
      await sleep(250);
      // No run has finished yet: no list, empty note.
      const during = await discover('{"source":"10.0.0.5"}');
      assert.equal(firstDone, false, "the second request waited for the run");
      assert.equal(during.reply.body.toString(), '{"nodes":null,"note":""}\n');

      const firstResult = jsonOf((await first).reply);
      assert.equal(firstResult.nodes.length, 1);

      let secondDone = false;
      const second = discover().then((result) => ((secondDone = true), result));
      await sleep(250);
      const copy = jsonOf((await discover("not json")).reply);
      assert.equal(secondDone, false);
      assert.deepEqual(copy, firstResult);
      await second;
    } finally {
      await stop();
    }
  });

  test("a stored empty list is handed out as null, with its note", async () => {
    jsonOf((await discover()).reply);
    const running = discover();
    await sleep(250);
    assert.equal((await discover()).reply.body.toString(), `{"nodes":null,"note":${JSON.stringify(NO_POLL_NOTE)}}\n`);
    await running;
  });
});

after(() => stopDesk(desk));
