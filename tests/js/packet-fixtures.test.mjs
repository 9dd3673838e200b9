// The page's packet builders against the byte fixtures the service's builders
// are tested with (tests/fixtures/packets.json): both sides give the same bytes.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { artnetPacket } from "../../assets/js/worker/artnet.js";
import { discoveryPacket, sacnAddressPriorityPacket, sacnPacket } from "../../assets/js/worker/sacn.js";

const fixtures = JSON.parse(fs.readFileSync(new URL("../fixtures/packets.json", import.meta.url), "utf8"));

const fromHex = (text, width) => {
  const bytes = new Uint8Array(Math.max(width || 0, text.length / 2));
  for (let i = 0; i < text.length / 2; i++) bytes[i] = parseInt(text.slice(2 * i, 2 * i + 2), 16);
  return bytes;
};

// Per-address priorities from [first address, count, priority] runs; 0 elsewhere.
const fromRuns = (runs) => {
  const priorities = new Uint8Array(512);
  for (const [first, count, priority] of runs) priorities.fill(priority, first - 1, first - 1 + count);
  return priorities;
};

const build = {
  artDmx: (c) => artnetPacket(c.universe, fromHex(c.slots, 512), c.sequence),
  e131Data: (c) => sacnPacket(c.universe, fromHex(c.slots, 512), c.sequence, c.priority, c.cid, c.options),
  e131Discovery: (c) => discoveryPacket(c.universes, c.page, c.lastPage, c.cid),
  sacnAddressPriority: (c) => sacnAddressPriorityPacket(c.universe, fromRuns(c.priorities), c.sequence, c.priority, c.cid),
};

for (const c of fixtures.cases) {
  test(c.name, () => {
    const packet = build[c.kind](c);
    let at = 0;
    for (const [field, hex, width] of c.fields) {
      const want = fromHex(hex, width);
      assert.deepEqual(Array.from(packet.slice(at, at + want.length)), Array.from(want), `${field} at ${at}`);
      at += want.length;
    }
    assert.equal(packet.length, at, "length");
  });
}
