// How frames reach the service: one binary WebSocket message per frame on
// /output (layout in docs/output-socket.md), or, while the socket cannot be
// opened or after it dropped, one /send-frame request per frame; the socket
// is tried again in the background. No document or window here.

import { ARTNET_ID } from "./artnet.js";
import { ipv4Parts } from "../shared/ipv4.js";
import { OUTPUT_TIME_LIMIT_MS, checkFrame, postPacket, sendAll } from "../shared/post.js";
import { NO_SERVICE } from "../shared/texts.js";

export const FRAME_VERSION = 1;
export const FRAME_MAX_PACKETS = 1024;
export const FRAME_PROTOCOL = { artnet: 1, sacn: 2 };
const RECORD_MULTICAST = 1;
const RECORD_SOURCE = 2;
const FRAME_HEADER_LENGTH = 8;
const RECORD_FIXED_LENGTH = 11; // without destinations and packet
// Reconnecting: first after 1 s, then twice as long each time, at most 10 s.
const RETRY_FIRST_MS = 1000;
const RETRY_MAX_MS = 10000;

export const PATH_SOCKET = "socket";
export const PATH_HTTP = "http";

// The protocol byte of a packet: Art-Net for an ArtDmx, sACN for anything else
// the page sends (E1.31 data and universe discovery).
export function packetProtocol(packet) {
  const isArtNet = packet.length >= ARTNET_ID.length && ARTNET_ID.every((b, i) => packet[i] === b);
  return isArtNet ? FRAME_PROTOCOL.artnet : FRAME_PROTOCOL.sacn;
}

function ipv4Bytes(text, what) {
  const parts = ipv4Parts(text);
  if (!parts) throw new RangeError(what + " is no IPv4 address: " + String(text));
  return parts;
}

// A job that passed the page's checks as a packet record: {protocol,
// multicast, source ("" for none), port, ips, packet}.
export function jobRecord(job, source) {
  const packet = job.packet instanceof Uint8Array ? job.packet : Uint8Array.from(job.packet || []);
  return {
    protocol: packetProtocol(packet),
    multicast: !!job.multicast,
    source: source || "",
    port: job.port,
    ips: job.multicast ? [job.ip] : job.ips,
    packet,
  };
}

// The frame message of `records` numbered `frame`. Throws a RangeError for
// anything the layout cannot carry; the page's checks come first, so that
// is a fault of the caller.
export function encodeFrame(frame, records) {
  if (!Number.isInteger(frame) || frame < 0 || frame > 0xffffffff) throw new RangeError("frame number");
  if (!records.length || records.length > FRAME_MAX_PACKETS) throw new RangeError("packet count " + records.length);
  let size = FRAME_HEADER_LENGTH;
  const parts = records.map((record) => {
    const ips = Array.from(record.ips || []);
    if (!ips.length || ips.length > 255 || (record.multicast && ips.length !== 1)) {
      throw new RangeError("destination count " + ips.length);
    }
    if (!Number.isInteger(record.port) || record.port < 1 || record.port > 65535) throw new RangeError("port");
    if (record.packet.length > 0xffff) throw new RangeError("packet length");
    const destinations = ips.map((ip) => ipv4Bytes(ip, "destination"));
    const source = record.source ? ipv4Bytes(record.source, "source") : null;
    size += RECORD_FIXED_LENGTH + 4 * destinations.length + record.packet.length;
    return { record, destinations, source };
  });
  const bytes = new Uint8Array(size);
  const view = new DataView(bytes.buffer);
  bytes[0] = FRAME_VERSION;
  bytes[1] = 0;
  view.setUint32(2, frame);
  view.setUint16(6, records.length);
  let at = FRAME_HEADER_LENGTH;
  for (const { record, destinations, source } of parts) {
    bytes[at] = record.protocol;
    bytes[at + 1] = (record.multicast ? RECORD_MULTICAST : 0) | (source ? RECORD_SOURCE : 0);
    if (source) bytes.set(source, at + 2);
    view.setUint16(at + 6, record.port);
    bytes[at + 8] = destinations.length;
    at += 9;
    for (const destination of destinations) {
      bytes.set(destination, at);
      at += 4;
    }
    view.setUint16(at, record.packet.length);
    bytes.set(record.packet, at + 2);
    at += 2 + record.packet.length;
  }
  return bytes;
}

// The service's result of one frame: {frame, sent, errors: Map of packet
// index to text}, or null when the text is not such a result.
export function decodeResult(text) {
  let value;
  try {
    value = JSON.parse(String(text));
  } catch (err) {
    return null;
  }
  if (!value || typeof value !== "object" || !Number.isInteger(value.frame) || !Number.isInteger(value.sent)) return null;
  if (!Array.isArray(value.errors)) return null;
  const errors = new Map();
  for (const item of value.errors) {
    if (!item || !Number.isInteger(item.packet) || item.packet < 0) return null;
    if (!errors.has(item.packet)) errors.set(item.packet, item.error ? String(item.error) : "");
  }
  return { frame: value.frame, sent: value.sent, errors };
}

// Results of the posted packets from a frame result: failed where it names
// the packet, sent otherwise.
function resultsOf(decoded, count) {
  const results = [];
  for (let i = 0; i < count; i++) {
    const error = decoded.errors.get(i);
    results.push(error === undefined ? { ok: true } : { ok: false, error: error || NO_SERVICE });
  }
  return results;
}

const failedAll = (count, error) => Array.from({ length: count }, () => ({ ok: false, error }));

// Options: `socketUrl`; `makeSocket(url)` gives a WebSocket (default: the
// global one) or throws; `timers` ({after, cancel}); `limitMs`, the time a
// frame may take; `mode`: "auto" (socket, else /send-frame), "frame" (only
// /send-frame) or "packet" (one /send per packet, for comparisons).
export function createTransport(options = {}) {
  const makeSocket = options.makeSocket || ((url) => new WebSocket(url));
  const timers = options.timers || { after: (fn, ms) => setTimeout(fn, ms), cancel: (id) => clearTimeout(id) };
  const limitMs = options.limitMs || OUTPUT_TIME_LIMIT_MS;
  const mode = options.mode || "auto";
  let socket = null; // the socket being opened or open
  let open = false;
  let retryTimer = null;
  let retryMs = RETRY_FIRST_MS;
  let closed = false;
  let nextFrame = 1;
  const pending = new Map(); // frame number -> {settle, timer}

  function settle(frame, decoded) {
    const waiting = pending.get(frame);
    if (!waiting) return;
    pending.delete(frame);
    timers.cancel(waiting.timer);
    waiting.settle(decoded);
  }

  function retryLater() {
    if (closed || retryTimer !== null) return;
    retryTimer = timers.after(connect, retryMs);
    retryMs = Math.min(RETRY_MAX_MS, retryMs * 2);
  }

  // The socket is gone (refused, closed, or a frame went unanswered): frames
  // still waiting on it fail, the next frames go by HTTP.
  function drop(ws) {
    if (socket !== ws) return;
    socket = null;
    open = false;
    try {
      ws.close();
    } catch (err) {
      // already closing
    }
    for (const frame of [...pending.keys()]) settle(frame, null);
    retryLater();
  }

  function connect() {
    retryTimer = null;
    if (closed || socket) return;
    let ws;
    try {
      ws = makeSocket(options.socketUrl);
    } catch (err) {
      retryLater();
      return;
    }
    socket = ws;
    ws.binaryType = "arraybuffer";
    ws.onopen = () => {
      if (socket !== ws) return;
      open = true;
      retryMs = RETRY_FIRST_MS;
    };
    ws.onmessage = (event) => {
      const decoded = typeof event.data === "string" ? decodeResult(event.data) : null;
      // A result that cannot be read leaves its frame to the time limit.
      if (decoded) settle(decoded.frame, decoded);
    };
    ws.onerror = () => drop(ws);
    ws.onclose = () => drop(ws);
  }

  async function overSocket(jobs, sourceOf) {
    const { results, posted, items: records } = checkFrame(jobs, sourceOf, jobRecord);
    for (let from = 0; from < records.length; from += FRAME_MAX_PACKETS) {
      const part = records.slice(from, from + FRAME_MAX_PACKETS);
      const partResults = await sendMessage(part);
      partResults.forEach((result, i) => (results[posted[from + i]] = result));
    }
    return results;
  }

  function sendMessage(records) {
    const ws = socket;
    const frame = nextFrame;
    nextFrame = nextFrame >= 0xffffffff ? 1 : nextFrame + 1;
    const message = encodeFrame(frame, records);
    return new Promise((resolve) => {
      const timer = timers.after(() => {
        // No answer in time: the socket counts as dropped.
        settle(frame, null);
        drop(ws);
      }, limitMs);
      pending.set(frame, {
        timer,
        settle: (decoded) => resolve(decoded ? resultsOf(decoded, records.length) : failedAll(records.length, NO_SERVICE)),
      });
      try {
        ws.send(message);
      } catch (err) {
        settle(frame, null);
        drop(ws);
      }
    });
  }

  async function sendPackets(jobs, sourceOf) {
    const results = [];
    for (const job of jobs) results.push(await postPacket(job, sourceOf));
    return results;
  }

  if (mode === "auto") connect();

  return {
    // Sends one frame; resolves with one result per job, in order.
    sendFrame(jobs, sourceOf) {
      if (mode === "packet") return sendPackets(jobs, sourceOf);
      if (open && socket) return overSocket(jobs, sourceOf);
      return sendAll(jobs, sourceOf);
    },
    path() {
      return open && socket ? PATH_SOCKET : PATH_HTTP;
    },
    close() {
      closed = true;
      if (retryTimer !== null) timers.cancel(retryTimer);
      retryTimer = null;
      if (socket) drop(socket);
    },
  };
}
