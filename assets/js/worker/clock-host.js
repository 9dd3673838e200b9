// The timers of the clock worker, apart from the worker's globals so that
// they can be driven without one. Returns the message handler.

export function timerHost(post, timers = globalThis) {
  const running = new Map();
  return (event) => {
    const msg = (event && event.data) || {};
    const id = msg.id;
    if (msg.op === "start") {
      if (running.has(id)) timers.clearTimeout(running.get(id));
      const handle = msg.repeat
        ? timers.setInterval(() => post({ id }), msg.ms)
        : timers.setTimeout(() => {
            running.delete(id);
            post({ id });
          }, msg.ms);
      running.set(id, handle);
    } else if (msg.op === "stop" && running.has(id)) {
      // One id space in the worker: clearTimeout ends intervals as well.
      timers.clearTimeout(running.get(id));
      running.delete(id);
    }
  };
}
