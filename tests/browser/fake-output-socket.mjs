// A stand-in for the service's output socket, for testing the page's side
// against answers of the test's choice: a bare WebSocket server (RFC 6455,
// text and binary messages, ping, close) on a port of its own that reads
// every level message by the documented layout.
import crypto from "node:crypto";
import http from "node:http";
import { GUID, takeFrame, wsFrame } from "../lib/websocket.mjs";

const LEVEL_KINDS = { 1: "claim", 2: "update", 3: "start", 4: "stop", 5: "burst", 6: "status" };

// A level message (version 2): its kind and body; any other version as the
// service would take it, unknown.
function readMessage(bytes) {
  const view = Buffer.from(bytes);
  if (view[0] !== 2) return { version: view[0], kind: "unknown", body: view.subarray(1) };
  return { version: 2, kind: LEVEL_KINDS[view[1]], body: view.subarray(2) };
}

// `answer(message, reply)` is called for every message read; reply(text)
// sends a text message back. `accepting` says whether upgrades are taken.
export async function startOutputSocket({ answer }) {
  const messages = [];
  const sockets = new Set();
  const control = { accepting: true, messages, upgrades: 0 };
  const server = http.createServer((req, res) => res.writeHead(404).end());
  server.on("upgrade", (req, socket) => {
    control.upgrades += 1;
    if (!control.accepting) {
      socket.end("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n");
      return;
    }
    const accept = crypto.createHash("sha1").update(req.headers["sec-websocket-key"] + GUID).digest("base64");
    socket.write(`HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`);
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
    socket.on("error", () => sockets.delete(socket));
    const send = (opcode, payload) => socket.writable && socket.write(wsFrame(opcode, payload, { masked: false }));
    let pending = Buffer.alloc(0);
    let parts = [];
    socket.on("data", (chunk) => {
      pending = Buffer.concat([pending, chunk]);
      for (;;) {
        const frame = takeFrame(pending);
        if (!frame) return;
        const { fin, opcode, payload } = frame;
        pending = frame.rest;
        if (opcode === 8) {
          send(8, Buffer.alloc(0));
          socket.end();
          return;
        }
        if (opcode === 9) {
          send(10, payload);
          continue;
        }
        parts.push(payload);
        if (!fin) continue;
        const whole = Buffer.concat(parts);
        parts = [];
        if (opcode === 2 || (opcode === 0 && whole.length)) {
          const message = readMessage(whole);
          messages.push(message);
          answer(message, (text) => send(1, Buffer.from(text)));
        }
      }
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  control.port = server.address().port;
  // Drops every open connection without a closing handshake.
  control.dropAll = () => {
    for (const socket of sockets) socket.destroy();
    sockets.clear();
  };
  control.close = () =>
    new Promise((resolve) => {
      control.dropAll();
      server.close(resolve);
    });
  return control;
}
