// A stand-in for the service's output socket, for testing the page's side
// against answers of the test's choice: a bare WebSocket server (RFC 6455,
// text and binary messages, ping, close) on a port of its own that reads
// every packet frame and level message by the documented layout.
import crypto from "node:crypto";
import http from "node:http";
import { GUID, takeFrame, wsFrame } from "../lib/websocket.mjs";

// Reads one frame message (docs/output-socket.md); throws where it breaks
// the layout.
export function readFrameMessage(bytes) {
  const view = Buffer.from(bytes);
  let at = 0;
  const need = (n) => {
    if (at + n > view.length) throw new RangeError(`message ends at ${view.length}, need ${at + n}`);
    const from = at;
    at += n;
    return from;
  };
  const version = view[need(1)];
  const flags = view[need(1)];
  const frame = view.readUInt32BE(need(4));
  const count = view.readUInt16BE(need(2));
  const packets = [];
  for (let i = 0; i < count; i++) {
    const protocol = view[need(1)];
    const recordFlags = view[need(1)];
    const source = [...view.subarray(need(4), at)].join(".");
    const port = view.readUInt16BE(need(2));
    const destinations = view[need(1)];
    const ips = [];
    for (let d = 0; d < destinations; d++) ips.push([...view.subarray(need(4), at)].join("."));
    const length = view.readUInt16BE(need(2));
    const packet = view.subarray(need(length), at);
    packets.push({ protocol, multicast: !!(recordFlags & 1), sourceGiven: !!(recordFlags & 2), source, port, ips, packet });
  }
  if (at !== view.length) throw new RangeError(`${view.length - at} bytes left over`);
  return { version, flags, frame, packets };
}

const LEVEL_KINDS = { 1: "claim", 2: "update", 3: "start", 4: "stop", 5: "burst", 6: "status" };

// A level message (version 2): its kind and body.
function readMessage(bytes) {
  const view = Buffer.from(bytes);
  if (view[0] !== 2) return readFrameMessage(view);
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
