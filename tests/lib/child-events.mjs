// What a helper child process (a fake node or host in a namespace of its own)
// reports as JSON lines on its standard output: collected as they come, with
// a bounded wait for the first one that matches.
import readline from "node:readline";

// Returns {events, waitFor, stop} for `child`; `name` goes into errors.
export function watchChild(child, name) {
  const events = [];
  const waiters = [];
  readline.createInterface({ input: child.stdout }).on("line", (line) => {
    events.push(JSON.parse(line));
    for (const waiter of waiters.splice(0)) waiter();
  });
  const exited = new Promise((resolve) => child.once("exit", resolve));
  return {
    events,
    // The first event from index `from` on that `match` accepts, waiting up to `ms`.
    async waitFor(match, { from = 0, ms = 5000 } = {}) {
      const deadline = Date.now() + ms;
      for (;;) {
        const found = events.slice(from).find(match);
        if (found) return found;
        const left = deadline - Date.now();
        if (left <= 0) throw new Error(`${name}: no matching event in ${JSON.stringify(events)}`);
        await new Promise((resolve) => {
          waiters.push(resolve);
          setTimeout(resolve, Math.min(left, 200));
        });
      }
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
      await exited;
    },
  };
}

// The child's side: when this file runs as `node <file> host <config>`, it
// says it started, waits for the parent's go (a line on standard input: the
// parent has set up the child's card by then), runs `host(config)`, and ends
// with its parent.
export function runAsHost(file, name, host) {
  if (process.argv[1] !== file || process.argv[2] !== "host") return;
  const config = JSON.parse(process.argv[3]);
  process.stdout.write(JSON.stringify({ event: "started" }) + "\n");
  readline.createInterface({ input: process.stdin }).once("line", () => {
    Promise.resolve()
      .then(() => host(config))
      .catch((error) => {
        process.stderr.write(`${name} failed: ${error.stack}\n`);
        process.exit(1);
      });
  });
  process.stdin.on("end", () => process.exit(0));
}
