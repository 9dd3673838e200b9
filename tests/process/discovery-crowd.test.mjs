// 250 Art-Net nodes answering one poll at once, every run: the desk's one
// receiver listens before the poll goes out and has room for all replies.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { jsonOf, request, startDesk, stopDesk } from "../lib/desk.mjs";
import { addRdmNodes } from "../lib/fake-rdm-node.mjs";
import { createLan, deleteLan, ip } from "./discovery-lan.mjs";

const COUNT = 250;
let lan;
let desk;
let host;

before(async () => {
  lan = createLan("br0", "10.52.0.1/24");
  ip("route", "add", "default", "via", "10.52.0.254", "dev", "br0");
  const nodes = Array.from({ length: COUNT }, (_, i) => ({
    address: `10.52.0.${2 + i}`,
    reply: { shortName: `Uzel ${i + 1}`, numPorts: 1, swOut: [i % 16, 0, 0, 0] },
  }));
  host = await addRdmNodes(lan, nodes, { quiet: true });
  desk = await startDesk();
});

after(async () => {
  await stopDesk(desk);
  await host.stop();
  deleteLan(lan);
});

test("every one of 250 nodes answering at once is listed, in every run", async () => {
  for (let run = 0; run < 5; run++) {
    const { nodes, note } = jsonOf(await request("POST", "/discover", { body: "{}" }));
    assert.equal(nodes.length, COUNT, `run ${run}: ${note}`);
    assert.equal(new Set(nodes.map((n) => n.ip)).size, COUNT);
  }
});
