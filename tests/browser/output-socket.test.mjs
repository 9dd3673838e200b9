// The output socket from real Chromium: a page of another origin cannot open
// it, a page of the desk's own origin can and gets its levels sent.
import assert from "node:assert/strict";
import http from "node:http";
import { after, before, test } from "node:test";
import { PAGE_ORIGIN, startDesk, stopDesk, udpListen } from "../lib/desk.mjs";
import { burstMessage, claimMessage, updateMessage } from "../../assets/js/worker/level-messages.js";
import { sacnPacket } from "../../assets/js/worker/sacn.js";
import { launchBrowser } from "../lib/browser.mjs";

const FOREIGN_PORT = 47700;

let desk;
let browser;
let foreign;

before(async () => {
  desk = await startDesk();
  ({ browser } = await launchBrowser());
  foreign = http.createServer((req, res) => {
    res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
    res.end("<!doctype html><title>another site</title>");
  });
  await new Promise((resolve) => foreign.listen(FOREIGN_PORT, "127.0.0.1", resolve));
});
after(async () => {
  await browser?.close();
  foreign?.close();
  await stopDesk(desk);
});

// Opens the socket from the page and, once open, sends `messages` (bytes as
// arrays) one after another, each once the one before is answered; resolves
// with the last answer, or with how the socket ended.
const tryOutput = (page, messages) =>
  page.evaluate(
    ([url, list]) =>
      new Promise((resolve) => {
        const socket = new WebSocket(url);
        socket.binaryType = "arraybuffer";
        const timer = setTimeout(() => resolve({ event: "timeout" }), 15000);
        let next = 0;
        const sendNext = () => socket.send(new Uint8Array(list[next++]));
        socket.onopen = sendNext;
        socket.onmessage = (message) => {
          if (next < list.length) return sendNext();
          clearTimeout(timer);
          resolve({ event: "message", text: message.data });
          socket.close();
        };
        socket.onclose = (closed) => {
          clearTimeout(timer);
          resolve({ event: "close", code: closed.code });
        };
      }),
    [`ws://127.0.0.1:47621/output`, messages.map((m) => [...m])],
  );

// Claims the output, routes page universe 1 to sACN universe 7 with levels,
// and sends one frame of it.
const CID = Array.from({ length: 16 }, (_, i) => i * 3 + 1);
const levels = Uint8Array.from({ length: 512 }, (_, i) => (i * 5) & 0xff);
const routes = Array.from({ length: 99 }, (_, i) => ({ protocol: "sacn", out: i === 0 ? 7 : i + 1 }));
const messages = [
  claimMessage(CID),
  updateMessage({ levels: [[1, levels]], routes, active: [1] }, (text) => text.split(".").map(Number)),
  burstMessage(1),
];

test("a page of another origin cannot open the output socket", async () => {
  const page = await browser.newPage();
  try {
    await page.goto(`http://127.0.0.1:${FOREIGN_PORT}/`);
    const outcome = await tryOutput(page, messages);
    assert.equal(outcome.event, "close");
    assert.equal(outcome.code, 1006); // the upgrade was refused: never open
  } finally {
    await page.close();
  }
});

test("a page of the desk's origin opens it and its levels reach the wire", async () => {
  const listener = await udpListen(5568, { group: "239.255.0.7" });
  const page = await browser.newPage();
  try {
    await page.goto(`${PAGE_ORIGIN}/heartbeat`);
    const outcome = await tryOutput(page, messages);
    assert.equal(outcome.event, "message");
    assert.equal(JSON.parse(outcome.text).framesSent, 1);
    assert.deepEqual([...(await listener.waitFor(1))[0].data], [...sacnPacket(7, levels, 1, 100, CID)]);
  } finally {
    await page.close();
    await listener.close();
  }
});
