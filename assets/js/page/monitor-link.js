// The page's side of the service's monitor socket /monitor: keeps it open
// (again 2 s after it closed), sends what the page wants to hear as a binary
// message on every open and whenever it changes, and hands the service's
// messages on. A page hidden for over a minute hears nothing, so the service
// leaves its groups; it hears again as soon as it is shown.

import { NOTHING_WATCHED } from "../shared/monitor-watch.js";

export const REOPEN_MS = 2000;
export const HIDDEN_PAUSE_MS = 60000;

// `clock` gives after(fn, ms) and cancel(id); `onMessage(record)` takes each
// message of the service that is a JSON object with a type; `onConnection(open)`
// hears the socket open and close.
export function createMonitorLink({
  url,
  clock,
  makeSocket = (address) => new WebSocket(address),
  onMessage = () => {},
  onConnection = () => {},
}) {
  let socket = null;
  let open = false;
  let wanted = null; // nothing to say until the page says what it wants
  let sentText = ""; // on this socket
  let paused = false;
  let pauseTimer = null;
  let reopenTimer = null;
  let closed = false;
  const encoder = new TextEncoder();

  function send() {
    if (!open || (!paused && wanted === null)) return;
    const text = JSON.stringify(paused ? NOTHING_WATCHED : wanted);
    if (text === sentText) return;
    sentText = text;
    // The service takes binary messages only.
    socket.send(encoder.encode(text));
  }

  function read(event) {
    if (typeof event.data !== "string") return;
    let record;
    try {
      record = JSON.parse(event.data);
    } catch (error) {
      return;
    }
    if (record && typeof record === "object" && typeof record.type === "string") onMessage(record);
  }

  function connect() {
    reopenTimer = null;
    if (closed) return;
    try {
      socket = makeSocket(url);
    } catch (error) {
      socket = null;
      reopenTimer = clock.after(connect, REOPEN_MS);
      return;
    }
    const mine = socket;
    mine.binaryType = "arraybuffer";
    mine.onopen = () => {
      open = true;
      sentText = "";
      onConnection(true);
      send();
    };
    mine.onmessage = read;
    mine.onclose = () => {
      if (socket !== mine) return;
      const wasOpen = open;
      socket = null;
      open = false;
      if (wasOpen) onConnection(false);
      if (!closed) reopenTimer = clock.after(connect, REOPEN_MS);
    };
  }

  function setVisible(shown) {
    if (shown) {
      if (pauseTimer !== null) clock.cancel(pauseTimer);
      pauseTimer = null;
      paused = false;
      send();
    } else if (pauseTimer === null && !paused) {
      pauseTimer = clock.after(() => {
        pauseTimer = null;
        paused = true;
        send();
      }, HIDDEN_PAUSE_MS);
    }
  }

  connect();
  return {
    // What to hear: a message of watchMessage().
    watch(message) {
      wanted = message;
      send();
    },
    setVisible,
    isOpen: () => open,
    isPaused: () => paused,
    close() {
      closed = true;
      if (reopenTimer !== null) clock.cancel(reopenTimer);
      if (pauseTimer !== null) clock.cancel(pauseTimer);
      const last = socket;
      socket = null;
      open = false;
      if (last) last.close();
    },
  };
}
