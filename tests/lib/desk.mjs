// Helpers for tests that drive the real desk binary. Every test file runs in a
// network namespace of its own (tests/run-node-tests.sh), so the fixed ports
// never collide with another file or with a desk the user is running.
import { spawn } from "node:child_process";
import dgram from "node:dgram";
import fs from "node:fs";
import http from "node:http";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { DESK_PORT } from "../../assets/js/shared/constants.js";

// The fixed ports, groups and universe count, as the page has them.
export { ARTNET_PORT, DESK_PORT, PAGE_UNIVERSES, SACN_DISCOVERY_GROUP, SACN_PORT } from "../../assets/js/shared/constants.js";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const deskBin = process.env.DESK_BIN || path.join(root, "build/orvanteel-desk");
export const PAGE_ORIGIN = `http://127.0.0.1:${DESK_PORT}`;

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// True once something accepts TCP connections on the desk port. A plain
// connect, not /health: /health counts as a heartbeat and would end the grace period.
function portOpen() {
  return new Promise((resolve) => {
    const socket = net.connect(DESK_PORT, "127.0.0.1");
    socket.once("connect", () => {
      socket.destroy();
      resolve(true);
    });
    socket.once("error", () => resolve(false));
  });
}

// A home of its own for every test file, so that the desk's registration at
// start never touches the real user's folders.
let isolatedHome;
function testHome() {
  if (!isolatedHome) {
    isolatedHome = fs.mkdtempSync(path.join(os.tmpdir(), "desk-home-"));
    process.once("exit", () => fs.rmSync(isolatedHome, { recursive: true, force: true }));
  }
  return isolatedHome;
}

// Starts the desk with --background (unless args say otherwise) and waits
// until it listens. `exited` resolves with the exit code. Unless `keepAlive`
// is false, heartbeats keep it running however long the tests take.
export async function startDesk({ args = ["--background"], env = {}, waitForPort = true, keepAlive = true } = {}) {
  const proc = spawn(deskBin, args, {
    env: { ...process.env, HOME: testHome(), XDG_CONFIG_HOME: undefined, XDG_DATA_HOME: undefined, ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  proc.stdout.on("data", (chunk) => (output += chunk));
  proc.stderr.on("data", (chunk) => (output += chunk));
  const exited = new Promise((resolve) => proc.once("exit", (code, signal) => resolve(code ?? signal)));
  if (keepAlive) {
    const beat = setInterval(() => request("GET", "/heartbeat").catch(() => {}), 1000);
    beat.unref();
    exited.then(() => clearInterval(beat));
  }
  const desk = { proc, exited, output: () => output };
  if (!waitForPort) return desk;
  const deadline = Date.now() + 10000;
  while (Date.now() < deadline) {
    if (await portOpen()) return desk;
    if (proc.exitCode !== null) throw new Error(`desk exited early with ${proc.exitCode}: ${output}`);
    await sleep(20);
  }
  proc.kill("SIGKILL");
  throw new Error("desk did not open its port within 10 s");
}

// Ends a desk started by startDesk, whatever state it is in.
export async function stopDesk(desk) {
  if (!desk || desk.proc.exitCode !== null || desk.proc.signalCode !== null) return;
  desk.proc.kill("SIGKILL");
  await desk.exited;
}

// One HTTP request over a fresh connection; any header may be set (Host and
// Origin included), unlike with fetch. Resolves with {status, headers, body}.
export function request(method, urlPath, { headers = {}, body, timeout = 10000 } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request(
      { host: "127.0.0.1", port: DESK_PORT, method, path: urlPath, headers, agent: false, timeout },
      (res) => {
        const chunks = [];
        res.on("data", (chunk) => chunks.push(chunk));
        res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
        res.on("error", reject);
      },
    );
    req.on("timeout", () => req.destroy(new Error(`${method} ${urlPath} timed out`)));
    req.on("error", reject);
    if (body !== undefined) req.write(typeof body === "string" || Buffer.isBuffer(body) ? body : JSON.stringify(body));
    req.end();
  });
}

// Parses a JSON reply and checks the exact bytes the service promises: compact
// JSON followed by one line feed.
export function jsonOf(reply) {
  const text = reply.body.toString("utf8");
  if (!text.endsWith("\n")) throw new Error(`reply does not end with a line feed: ${JSON.stringify(text)}`);
  return JSON.parse(text);
}

// Listens for UDP datagrams on `port` (optionally joined to a multicast group,
// or to each of a list of groups, on loopback) and collects them with their
// sender and arrival time (performance.now()).
export async function udpListen(port, { group, address = "0.0.0.0" } = {}) {
  const socket = dgram.createSocket({ type: "udp4", reuseAddr: true });
  const datagrams = [];
  const waiters = [];
  socket.on("message", (data, rinfo) => {
    datagrams.push({ data, from: rinfo.address, port: rinfo.port, at: performance.now() });
    for (const waiter of waiters.splice(0)) waiter();
  });
  // A port that is taken must fail the test, not hang it.
  await new Promise((resolve, reject) => {
    socket.once("error", reject);
    socket.bind(port, address, () => {
      socket.off("error", reject);
      resolve();
    });
  });
  for (const one of [group].flat().filter(Boolean)) socket.addMembership(one, "127.0.0.1");
  return {
    datagrams,
    // Resolves once `count` datagrams are in, or rejects after `ms`.
    async waitFor(count, ms = 3000) {
      const deadline = Date.now() + ms;
      while (datagrams.length < count) {
        const left = deadline - Date.now();
        if (left <= 0) throw new Error(`expected ${count} datagrams on ${port}, got ${datagrams.length}`);
        await new Promise((resolve) => {
          waiters.push(resolve);
          setTimeout(resolve, left);
        });
      }
      return datagrams;
    },
    // Resolves once nothing has come for `ms`, or rejects after `limit` ms:
    // what was still on its way has arrived.
    async quiet(ms = 300, limit = 5000) {
      const deadline = performance.now() + limit;
      for (;;) {
        const last = datagrams.length ? datagrams[datagrams.length - 1].at : -Infinity;
        const wait = last + ms - performance.now();
        if (wait <= 0) return datagrams;
        if (performance.now() + wait > deadline) throw new Error(`${port} not quiet for ${ms} ms within ${limit} ms`);
        await new Promise((resolve) => setTimeout(resolve, wait));
      }
    },
    close: () => new Promise((resolve) => socket.close(resolve)),
  };
}

// udpListen on a port that the page's own network scan holds during each
// discovery run (about once a second): binds in a gap, within 10 s.
export async function udpListenWhenFree(port, options) {
  const deadline = Date.now() + 10000;
  for (;;) {
    try {
      return await udpListen(port, options);
    } catch (error) {
      if (error.code !== "EADDRINUSE" || Date.now() > deadline) throw error;
      await sleep(25);
    }
  }
}
