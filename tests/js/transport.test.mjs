// The page clock's way to the service while the output socket is not its
// own: one /send-frame per frame, or one /send per packet, against a fake
// service.
import { test } from "node:test";
import assert from "node:assert/strict";
import { sacnPacket } from "../../assets/js/worker/sacn.js";
import { createTransport } from "../../assets/js/worker/transport.js";
import { jsonReply, outputPage } from "./helpers.mjs";

const sacnJob = (out) => ({ ip: "239.255.0." + out, port: 5568, multicast: true, packet: sacnPacket(out, [], 1, 100), label: "u" + out });
const noSource = () => ({ ok: true, source: "" });

test("the frame mode posts each frame to /send-frame, the packet mode each packet to /send; results keep the jobs' order", async () => {
  const { requests } = outputPage({
    answer: (url, body) =>
      jsonReply(200, Array.isArray(body) ? body.map((item, i) => (i === 1 ? { status: 400, reply: { error: "Ne." } } : { status: 200, reply: {} })) : { sent: true }),
  });
  const frame = createTransport({ mode: "frame" });
  const packet = createTransport({ mode: "packet" });
  assert.deepEqual(await frame.sendFrame([sacnJob(1), sacnJob(2)], noSource), [{ ok: true }, { ok: false, error: "Ne." }]);
  assert.deepEqual(await packet.sendFrame([sacnJob(1), sacnJob(2)], noSource), [{ ok: true }, { ok: true }]);
  assert.deepEqual(
    requests.map((r) => r.url),
    ["/send-frame", "/send", "/send"],
  );
  assert.equal(frame.path(), "http");
});
