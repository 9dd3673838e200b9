// The desk page's hold on the service's output: the output socket, claimed
// as soon as it opens, carrying level messages one at a time and reading the
// counters that answer each. A dropped socket is tried again (first after
// 1 s, then twice as long each time, at most 10 s); a socket the service
// closed because another page claimed the output stays closed until
// `retake()`. No document or window here.

import { CLOSE_TAKEN, claimMessage, decodeStatus } from "./level-messages.js";

const RETRY_FIRST_MS = 1000;
const RETRY_MAX_MS = 10000;
// An answer later than this counts the socket as gone.
const ANSWER_LIMIT_MS = 2000;

export const LINK_CLOSED = "closed"; // opening, or waiting to try again
export const LINK_OWNER = "owner";
export const LINK_TAKEN = "taken";

// Options: `socketUrl`, `cid` (16 bytes), `makeSocket(url)` (default: the
// global WebSocket), `timers` ({after, cancel}); `onOwner()` once the claim
// is answered, `onDrop()` when an owned socket is gone, `onTaken()` when
// another page took the output, `onStatus(stats)` with every answer.
export function createOutputLink(options) {
  const makeSocket = options.makeSocket || ((url) => new WebSocket(url));
  const timers = options.timers || { after: (fn, ms) => setTimeout(fn, ms), cancel: (id) => clearTimeout(id) };
  const on = (name) => (typeof options[name] === "function" ? options[name] : () => {});
  let socket = null;
  let state = LINK_CLOSED;
  let retryTimer = null;
  let retryMs = RETRY_FIRST_MS;
  let closed = false;
  const waiting = []; // resolvers of the sent messages, oldest first

  function settleAll() {
    for (const entry of waiting.splice(0)) {
      timers.cancel(entry.timer);
      entry.resolve(null);
    }
  }

  function retryLater() {
    if (closed || retryTimer !== null || state === LINK_TAKEN) return;
    retryTimer = timers.after(connect, retryMs);
    retryMs = Math.min(RETRY_MAX_MS, retryMs * 2);
  }

  // The socket is gone; `taken` when the service gave the output to another page.
  function drop(ws, taken) {
    if (socket !== ws) return;
    socket = null;
    const owned = state === LINK_OWNER;
    state = taken ? LINK_TAKEN : LINK_CLOSED;
    try {
      ws.close();
    } catch (err) {
      // already closing
    }
    settleAll();
    if (taken) on("onTaken")();
    else {
      if (owned) on("onDrop")();
      retryLater();
    }
  }

  function write(ws, bytes) {
    return new Promise((resolve) => {
      const entry = { resolve, timer: null };
      entry.timer = timers.after(() => drop(ws, false), ANSWER_LIMIT_MS);
      waiting.push(entry);
      try {
        ws.send(bytes);
      } catch (err) {
        drop(ws, false);
      }
    });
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
    state = LINK_CLOSED;
    ws.binaryType = "arraybuffer";
    ws.onopen = async () => {
      if (socket !== ws) return;
      const answer = await write(ws, claimMessage(options.cid));
      if (socket !== ws || !answer || !answer.owner) return;
      state = LINK_OWNER;
      retryMs = RETRY_FIRST_MS;
      on("onStatus")(answer);
      on("onOwner")();
    };
    ws.onmessage = (event) => {
      const entry = waiting.shift();
      if (!entry) return;
      timers.cancel(entry.timer);
      const stats = typeof event.data === "string" ? decodeStatus(event.data) : null;
      if (stats && state === LINK_OWNER) on("onStatus")(stats);
      entry.resolve(stats);
    };
    ws.onerror = () => drop(ws, false);
    ws.onclose = (event) => drop(ws, !!event && event.code === CLOSE_TAKEN);
  }

  connect();

  return {
    state: () => state,
    // Sends one level message while this page owns the output; resolves with
    // the counters that answer it, or null when it could not be sent.
    send(bytes) {
      if (state !== LINK_OWNER || !socket) return Promise.resolve(null);
      return write(socket, bytes);
    },
    // Claims the output again after another page took it.
    retake() {
      if (state !== LINK_TAKEN || closed) return;
      state = LINK_CLOSED;
      retryMs = RETRY_FIRST_MS;
      connect();
    },
    close() {
      closed = true;
      if (retryTimer !== null) timers.cancel(retryTimer);
      retryTimer = null;
      if (socket) drop(socket, false);
    },
  };
}
