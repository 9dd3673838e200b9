// A small WebSocket client over node:net, so that tests choose every header of
// the upgrade (Origin, Host) and can send what a browser never would.
import crypto from "node:crypto";
import net from "node:net";

import { DESK_PORT, PAGE_ORIGIN } from "./desk.mjs";

export const GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// One final frame; masked as RFC 6455 requires of clients, bare from a server.
export function wsFrame(opcode, payload, { masked = true } = {}) {
  const data = Buffer.isBuffer(payload) ? payload : Buffer.from(payload);
  let head;
  if (data.length < 126) {
    head = Buffer.from([0, data.length]);
  } else if (data.length < 65536) {
    head = Buffer.alloc(4);
    head.writeUInt16BE(data.length, 2);
    head[1] = 126;
  } else {
    head = Buffer.alloc(10);
    head.writeBigUInt64BE(BigInt(data.length), 2);
    head[1] = 127;
  }
  head[0] = 0x80 | opcode;
  if (!masked) return Buffer.concat([head, data]);
  head[1] |= 0x80;
  const mask = crypto.randomBytes(4);
  const out = Buffer.alloc(data.length);
  for (let i = 0; i < data.length; i++) out[i] = data[i] ^ mask[i & 3];
  return Buffer.concat([head, mask, out]);
}

export const clientFrame = (opcode, payload) => wsFrame(opcode, payload);

// The first whole frame of `bytes`, unmasked: {fin, opcode, payload, rest},
// or null while it is still incomplete.
export function takeFrame(bytes) {
  if (bytes.length < 2) return null;
  const masked = (bytes[1] & 0x80) !== 0;
  let length = bytes[1] & 0x7f;
  let at = 2;
  if (length === 126) {
    if (bytes.length < 4) return null;
    length = bytes.readUInt16BE(2);
    at = 4;
  } else if (length === 127) {
    if (bytes.length < 10) return null;
    length = Number(bytes.readBigUInt64BE(2));
    at = 10;
  }
  const maskAt = at;
  if (masked) at += 4;
  if (bytes.length < at + length) return null;
  const payload = Buffer.from(bytes.subarray(at, at + length));
  if (masked) for (let i = 0; i < payload.length; i++) payload[i] ^= bytes[maskAt + (i & 3)];
  return { fin: (bytes[0] & 0x80) !== 0, opcode: bytes[0] & 0x0f, payload, rest: bytes.subarray(at + length) };
}

// Opens /output (or `path`) with the page's Origin and Host unless `headers`
// says otherwise (null drops a header). Resolves with {status, headers, body}
// when the service refuses the upgrade, or with a connected client on 101.
export function openSocket({ path = "/output", headers = {}, timeout = 10000 } = {}) {
  const key = crypto.randomBytes(16).toString("base64");
  const all = {
    Host: `127.0.0.1:${DESK_PORT}`,
    Origin: PAGE_ORIGIN,
    Upgrade: "websocket",
    Connection: "Upgrade",
    "Sec-WebSocket-Key": key,
    "Sec-WebSocket-Version": "13",
    ...headers,
  };
  const lines = Object.entries(all)
    .filter(([, value]) => value !== null)
    .map(([name, value]) => `${name}: ${value}\r\n`);
  return new Promise((resolve, reject) => {
    const socket = net.connect(DESK_PORT, "127.0.0.1");
    const timer = setTimeout(() => socket.destroy(new Error("upgrade timed out")), timeout);
    let buffered = Buffer.alloc(0);
    let head = null;
    socket.on("error", (error) => {
      clearTimeout(timer);
      reject(error);
    });
    socket.write(`GET ${path} HTTP/1.1\r\n${lines.join("")}\r\n`);
    const onData = (chunk) => {
      buffered = Buffer.concat([buffered, chunk]);
      if (head) return;
      const end = buffered.indexOf("\r\n\r\n");
      if (end < 0) return;
      const [statusLine, ...headerLines] = buffered.subarray(0, end).toString("latin1").split("\r\n");
      const replyHeaders = {};
      for (const line of headerLines) {
        const colon = line.indexOf(":");
        replyHeaders[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
      }
      head = { status: Number(statusLine.split(" ")[1]), headers: replyHeaders };
      buffered = buffered.subarray(end + 4);
      if (head.status !== 101) return;
      clearTimeout(timer);
      socket.off("data", onData);
      const accept = crypto.createHash("sha1").update(key + GUID).digest("base64");
      if (head.headers["sec-websocket-accept"] !== accept) return reject(new Error("wrong Sec-WebSocket-Accept"));
      resolve(new Client(socket, buffered, head));
    };
    socket.on("data", onData);
    socket.on("end", () => {
      clearTimeout(timer);
      if (head && head.status !== 101) resolve({ ...head, body: buffered });
      else if (!head) reject(new Error("closed before the upgrade reply"));
    });
  });
}

class Client {
  constructor(socket, rest, head) {
    this.socket = socket;
    this.head = head;
    this.pings = 0;
    this.messages = [];
    this.waiters = [];
    this.buffered = Buffer.alloc(0);
    this.ended = new Promise((resolve) => socket.once("close", () => resolve(this.closeFrame ?? null)));
    socket.on("close", () => this.wake());
    socket.on("data", (chunk) => this.take(chunk));
    socket.on("error", () => {});
    if (rest.length) this.take(rest);
  }

  sendBinary(bytes) {
    this.socket.write(clientFrame(0x2, bytes));
  }
  sendText(text) {
    this.socket.write(clientFrame(0x1, text));
  }
  sendRaw(bytes) {
    this.socket.write(bytes);
  }
  close() {
    this.socket.destroy();
  }
  // Closes as a browser does: a close frame with `code`, then the TCP
  // connection ends once the service has answered it.
  closeWith(code, reason = "") {
    const payload = Buffer.alloc(2 + Buffer.byteLength(reason));
    payload.writeUInt16BE(code, 0);
    payload.write(reason, 2);
    this.closeSent = true;
    this.socket.write(clientFrame(0x8, payload));
    return this.ended;
  }

  // The next data message ({text} or {binary}), or null once the socket closed.
  async next(timeout = 10000) {
    const deadline = Date.now() + timeout;
    while (!this.messages.length) {
      if (this.socket.destroyed || this.socket.readableEnded) return null;
      if (Date.now() > deadline) throw new Error("no message within the time");
      await new Promise((resolve) => {
        this.waiters.push(resolve);
        setTimeout(resolve, 200);
      });
    }
    return this.messages.shift();
  }

  // The answer to one message, parsed.
  async result(timeout) {
    const message = await this.next(timeout);
    if (!message || message.text === undefined) throw new Error(`expected a text result, got ${JSON.stringify(message)}`);
    return JSON.parse(message.text);
  }

  wake() {
    for (const waiter of this.waiters.splice(0)) waiter();
  }

  take(chunk) {
    this.buffered = Buffer.concat([this.buffered, chunk]);
    for (;;) {
      const frame = takeFrame(this.buffered);
      if (!frame) return;
      const { opcode, payload } = frame;
      this.buffered = frame.rest;
      if (opcode === 0x9) {
        this.pings++;
        this.socket.write(clientFrame(0xa, payload));
      } else if (opcode === 0x8) {
        this.closeFrame = {
          code: payload.length >= 2 ? payload.readUInt16BE(0) : null,
          reason: payload.subarray(2).toString("utf8"),
        };
        if (!this.socket.destroyed) this.socket.end(this.closeSent ? undefined : clientFrame(0x8, payload.subarray(0, 2)));
      } else if (opcode === 0x1) {
        this.messages.push({ text: payload.toString("utf8") });
      } else if (opcode === 0x2) {
        this.messages.push({ binary: Buffer.from(payload) });
      }
      this.wake();
    }
  }
}
