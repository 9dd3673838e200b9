// The output socket's level messages as the page writes them, against
// annotated bytes (the layout of docs/output-socket.md).
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import {
  burstMessage,
  claimMessage,
  decodeStatus,
  startMessage,
  statusMessage,
  stopMessage,
  updateMessage,
} from "../../assets/js/worker/level-messages.js";

const ipv4Parts = (text) => {
  const parts = String(text).split(".").map(Number);
  return parts.length === 4 && parts.every((p) => Number.isInteger(p) && p >= 0 && p <= 255) ? parts : null;
};
const CID = Array.from({ length: 16 }, (_, i) => 0xa0 + i);

describe("level messages", () => {
  test("claim, start, stop, status and burst", () => {
    assert.deepEqual([...claimMessage(CID)], [0x02, 0x01, ...CID]);
    assert.deepEqual([...startMessage()], [0x02, 0x03]);
    assert.deepEqual([...stopMessage()], [0x02, 0x04]);
    assert.deepEqual([...statusMessage()], [0x02, 0x06]);
    const bursts = [
      [4, 4],
      [0, 1],
      [undefined, 1],
      [2.2, 3],
      [1000, 255],
    ];
    for (const [asked, sent] of bursts) assert.deepEqual([...burstMessage(asked)], [0x02, 0x05, sent], String(asked));
    assert.throws(() => claimMessage([1, 2, 3]), RangeError);
  });

  test("an update with every section, in the documented order", () => {
    const slots = new Uint8Array(512);
    slots[0] = 0xff;
    slots[511] = 0x11;
    const priorities = new Uint8Array(512).fill(150, 9, 15);
    const message = updateMessage(
      {
        levels: [[3, slots]],
        routes: [
          { protocol: "sacn", out: 300 },
          { protocol: "artnet", out: 7 },
          { protocol: "sacn", out: 1.5 }, // no whole number: the service refuses it
        ],
        active: [3, 1],
        targets: ["10.0.0.5"],
        source: { ok: true, source: "192.168.1.20" },
        fps: 44,
        numbering: [[3, 200, 17]],
        priority: 1,
        addressPriorities: [[3, priorities]],
      },
      ipv4Parts,
    );
    const want = [
      0x02, 0x02, // version 2, update
      0x01, 0x00, 0x00, 0x02, 0x01, 0x03, ...slots, // levels: 513 bytes, universe 3
      0x02, 0x00, 0x00, 0x00, 0x0f, // routes: 15 bytes
      0x02, 0x00, 0x00, 0x01, 0x2c, // universe 1: sACN 300
      0x01, 0x00, 0x00, 0x00, 0x07, // universe 2: Art-Net 7
      0x02, 0xff, 0xff, 0xff, 0xff, // universe 3: sACN, unusable number
      0x03, 0x00, 0x00, 0x00, 0x02, 0x03, 0x01, // active: 3, then 1
      0x04, 0x00, 0x00, 0x00, 0x04, 10, 0, 0, 5, // targets
      0x05, 0x00, 0x00, 0x00, 0x05, 0x01, 192, 168, 1, 20, // source: this address
      0x06, 0x00, 0x00, 0x00, 0x01, 44, // rate
      0x07, 0x00, 0x00, 0x00, 0x03, 3, 200, 17, // numbering: universe 3 goes on at ArtDmx 200, E1.31 17
      0x08, 0x00, 0x00, 0x00, 0x01, 1, // priority: 1
      0x09, 0x00, 0x00, 0x02, 0x01, 0x03, ...priorities, // address priorities: 513 bytes, universe 3
    ];
    assert.deepEqual([...message], want);
  });

  test("source: the system's choice, an address, or a setting that is not valid", () => {
    const cases = [
      [{ ok: true, source: "" }, [0, 0, 0, 0, 0]],
      [{ ok: true, source: "10.1.2.3" }, [1, 10, 1, 2, 3]],
      [{ ok: false, error: "IP tohoto počítače a maska musí být IPv4." }, [2, 0, 0, 0, 0]],
    ];
    for (const [source, body] of cases) {
      assert.deepEqual([...updateMessage({ source }, ipv4Parts)], [2, 2, 5, 0, 0, 0, 5, ...body], JSON.stringify(source));
    }
    assert.equal(updateMessage({}, ipv4Parts), null, "nothing to say");
    assert.deepEqual([...updateMessage({ active: [] }, ipv4Parts)], [2, 2, 3, 0, 0, 0, 0], "nothing active is a change");
    assert.deepEqual([...updateMessage({ addressPriorities: [] }, ipv4Parts)], [2, 2, 9, 0, 0, 0, 0], "an empty set ends every stream");
    assert.equal(updateMessage({ levels: [] }, ipv4Parts), null, "no levels are no change");
  });

  test("the service's answer is read only when it is one", () => {
    const answer = '{"failedPerSecond":0,"framesPerSecond":40,"owner":true,"packetsPerSecond":80,"running":true}';
    assert.equal(decodeStatus(answer).framesPerSecond, 40);
    for (const text of ["", "[]", '{"errors":[],"frame":1,"sent":1}', '{"owner":1,"framesPerSecond":1,"packetsPerSecond":1}']) {
      assert.equal(decodeStatus(text), null, text);
    }
  });
});
