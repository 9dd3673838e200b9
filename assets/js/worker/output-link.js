// The desk page's hold on the service's output: the output socket, claimed
// as soon as it opens, carrying level messages and reading the counters that
// answer each, in order. It says when an answer is late, and closes the
// socket itself only after a long silence; everything else about the
// service's clock waits for the socket's close event, which comes only after
// the service has seen the close and stopped its output. A closed socket is
// tried again (first after 1 s, then twice as long each time, at most 10 s);
// one the service closed because another page claimed the output stays
// closed until `retake()`. No document or window here.

import { OUTPUT_TIME_LIMIT_MS } from "../shared/post.js";
import { CLOSE_TAKEN, claimMessage, decodeStatus } from "./level-messages.js";

const RETRY_FIRST_MS = 1000;
const RETRY_MAX_MS = 10000;
// A service silent this long is given up on: the page closes the socket.
// Shorter silences (a busy or briefly stopped machine) only count as late.
export const SILENCE_LIMIT_MS = 12000;

// Options: `socketUrl`, `cid` (16 bytes), `makeSocket(url)` (default: the
// global WebSocket), `timers` ({after, cancel}), `now()`; the events, each
// optional: `onOwner(stats)` the claim is answered, `onAnswer(stats)` every
// later answer, `onLate(late)` an answer is later than OUTPUT_TIME_LIMIT_MS
// (true) or the answers are on time again (false), `onGivingUp()` the page
// closes the silent socket, `onClosed()` the socket's close event, and
// `onTaken()` the close that says another page took the output.
export function createOutputLink(options) {
  const makeSocket = options.makeSocket || ((url) => new WebSocket(url));
  const timers = options.timers || { after: (fn, ms) => setTimeout(fn, ms), cancel: (id) => clearTimeout(id) };
  const now = options.now || (() => performance.now());
  const on = (name) => (typeof options[name] === "function" ? options[name] : () => {});
  let socket = null;
  let closing = false; // this page has closed the socket and waits for its close event
  let taken = false; // closed for another page: no retry until retake()
  let late = false;
  let retryTimer = null;
  let retryMs = RETRY_FIRST_MS;
  let lateTimer = null;
  // The sent messages not answered yet, oldest first: {sentAt, resolve}.
  const waiting = [];

  function cancel(id) {
    if (id !== null) timers.cancel(id);
    return null;
  }

  function setLate(value) {
    if (late === value) return;
    late = value;
    on("onLate")(value);
  }

  // Watches the oldest unanswered message: late after the answer limit,
  // given up on after the silence limit.
  function watchAnswers() {
    lateTimer = cancel(lateTimer);
    if (closing) return;
    if (!waiting.length) return setLate(false);
    const age = now() - waiting[0].sentAt;
    if (age >= SILENCE_LIMIT_MS) return giveUp();
    setLate(age >= OUTPUT_TIME_LIMIT_MS);
    const next = late ? SILENCE_LIMIT_MS : OUTPUT_TIME_LIMIT_MS;
    lateTimer = timers.after(watchAnswers, next - age);
  }

  function giveUp() {
    if (!socket || closing) return;
    closing = true;
    on("onGivingUp")();
    try {
      socket.close();
    } catch (err) {
      // already closing
    }
  }

  function retryLater() {
    if (taken || retryTimer !== null) return;
    retryTimer = timers.after(connect, retryMs);
    retryMs = Math.min(RETRY_MAX_MS, retryMs * 2);
  }

  function write(ws, bytes) {
    return new Promise((resolve) => {
      waiting.push({ sentAt: now(), resolve });
      if (waiting.length === 1) watchAnswers();
      try {
        ws.send(bytes);
      } catch (err) {
        giveUp();
      }
    });
  }

  // The close event: the service has let go of this socket.
  function closed(ws, event) {
    if (socket !== ws) return;
    socket = null;
    closing = false;
    lateTimer = cancel(lateTimer);
    for (const entry of waiting.splice(0)) entry.resolve(null);
    late = false;
    if (event && event.code === CLOSE_TAKEN) {
      taken = true;
      on("onTaken")();
      return;
    }
    on("onClosed")();
    retryLater();
  }

  function connect() {
    retryTimer = null;
    if (socket) return;
    let ws;
    try {
      ws = makeSocket(options.socketUrl);
    } catch (err) {
      retryLater();
      return;
    }
    socket = ws;
    ws.binaryType = "arraybuffer";
    ws.onopen = async () => {
      if (socket !== ws) return;
      const answer = await write(ws, claimMessage(options.cid));
      if (socket !== ws || closing || !answer || !answer.owner) return;
      retryMs = RETRY_FIRST_MS;
      on("onOwner")(answer);
    };
    ws.onmessage = (event) => {
      if (socket !== ws) return;
      const entry = waiting.shift();
      if (!entry) return;
      const stats = typeof event.data === "string" ? decodeStatus(event.data) : null;
      watchAnswers();
      entry.resolve(stats);
      if (stats) on("onAnswer")(stats);
    };
    // An error is followed by the close event, which alone ends the socket.
    ws.onerror = () => {};
    ws.onclose = (event) => closed(ws, event);
  }

  connect();

  return {
    // Sends one level message; resolves with the counters that answer it, or
    // null once the socket closed without an answer.
    send(bytes) {
      if (!socket || closing) return Promise.resolve(null);
      return write(socket, bytes);
    },
    // Messages sent and not answered yet.
    unanswered: () => waiting.length,
    // The oldest of them is later than the answer limit.
    late: () => late,
    // Claims the output again after another page took it.
    retake() {
      if (!taken) return;
      taken = false;
      retryMs = RETRY_FIRST_MS;
      connect();
    },
  };
}
