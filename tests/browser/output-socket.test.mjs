// The output socket from real Chromium: a page of another origin cannot open
// it, a page of the desk's own origin can and gets its frame sent.
import assert from "node:assert/strict";
import http from "node:http";
import { after, before, test } from "node:test";
import { PAGE_ORIGIN, startDesk, stopDesk, udpListen } from "../lib/desk.mjs";
import { artDmx } from "../lib/packets.mjs";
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

// Opens the socket from the page and, once open, sends `frame` (bytes as an
// array) and waits for the result text; resolves with what happened.
const tryOutput = (page, frame) =>
  page.evaluate(
    ([url, bytes]) =>
      new Promise((resolve) => {
        const socket = new WebSocket(url);
        socket.binaryType = "arraybuffer";
        const timer = setTimeout(() => resolve({ event: "timeout" }), 15000);
        socket.onopen = () => socket.send(new Uint8Array(bytes));
        socket.onmessage = (message) => {
          clearTimeout(timer);
          resolve({ event: "message", text: message.data });
          socket.close();
        };
        socket.onclose = (closed) => {
          clearTimeout(timer);
          resolve({ event: "close", code: closed.code });
        };
      }),
    [`ws://127.0.0.1:47621/output`, [...frame]],
  );

// One ArtDmx packet to 127.0.0.1:6501, frame 3.
const packet = artDmx(3);
const frame = Buffer.concat([
  Buffer.from([1, 0, 0, 0, 0, 3, 0, 1]), // version, flags, frame 3, one packet
  Buffer.from([1, 0, 0, 0, 0, 0, 0x19, 0x65, 1, 127, 0, 0, 1]), // Art-Net, unicast, port 6501, to 127.0.0.1
  Buffer.from([0x02, 0x12]), // 530 bytes
  packet,
]);

test("a page of another origin cannot open the output socket", async () => {
  const page = await browser.newPage();
  try {
    await page.goto(`http://127.0.0.1:${FOREIGN_PORT}/`);
    const outcome = await tryOutput(page, frame);
    assert.equal(outcome.event, "close");
    assert.equal(outcome.code, 1006); // the upgrade was refused: never open
  } finally {
    await page.close();
  }
});

test("a page of the desk's origin opens it and its frame reaches the wire", async () => {
  const listener = await udpListen(6501);
  const page = await browser.newPage();
  try {
    await page.goto(`${PAGE_ORIGIN}/heartbeat`);
    const outcome = await tryOutput(page, frame);
    assert.deepEqual(outcome, { event: "message", text: '{"errors":[],"frame":3,"sent":1}' });
    assert.deepEqual((await listener.waitFor(1))[0].data, packet);
  } finally {
    await page.close();
    await listener.close();
  }
});
