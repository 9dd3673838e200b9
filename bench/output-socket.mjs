// See bench/output-socket.
import { spawn } from "node:child_process";
import dgram from "node:dgram";
import fs from "node:fs";
import http from "node:http";
import { sacnMulticast, sacnPacket } from "../assets/js/worker/sacn.js";
import { DESK_PORT, PAGE_ORIGIN, SACN_PORT, sleep, startDesk, stopDesk } from "../tests/lib/desk.mjs";
import { openSocket } from "../tests/lib/websocket.mjs";
import { claimMessage, startMessage, stopMessage, updateMessage } from "../assets/js/worker/level-messages.js";

const SECONDS = Math.max(1, Math.min(60, Number(process.env.BENCH_SECONDS) || 5));
const UNIVERSES = Math.max(1, Math.min(99, Number(process.env.BENCH_UNIVERSES) || 99));
const FPS = Math.max(1, Math.min(44, Number(process.env.BENCH_FPS) || 44));
const PERF = process.env.BENCH_PERF === "1";
const WARMUP_MS = 500;
const TICK = 100; // clock ticks per second of /proc/<pid>/stat (CLK_TCK on Linux)

// One frame: an E1.31 data packet per universe, its levels moving every frame.
function framePackets(n) {
  const slots = new Uint8Array(512);
  return Array.from({ length: UNIVERSES }, (_, u) => {
    slots.fill((n + u) & 0xff);
    return { universe: u + 1, bytes: Buffer.from(sacnPacket(u + 1, slots, n, 100)) };
  });
}

function cpuTicks(pid) {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
  return { user: Number(fields[11]), system: Number(fields[12]) };
}

const agent = new http.Agent({ keepAlive: true, maxSockets: 6 });
function post(path, body) {
  return new Promise((resolve, reject) => {
    const req = http.request(
      {
        host: "127.0.0.1",
        port: DESK_PORT,
        method: "POST",
        path,
        agent,
        headers: { "Content-Type": "application/json", Origin: PAGE_ORIGIN, "Content-Length": Buffer.byteLength(body) },
      },
      (res) => {
        const chunks = [];
        res.on("data", (c) => chunks.push(c));
        res.on("end", () => resolve({ status: res.statusCode, body: Buffer.concat(chunks).toString() }));
      },
    );
    req.on("error", reject);
    req.end(body);
  });
}

const request = (p) => ({ ip: sacnMulticast(p.universe), ips: [], source: "", port: SACN_PORT, multicast: true,
  packet: p.bytes.toString("base64") });

// Each way sends one frame (the socket: hands over its levels) and resolves
// with the number of packets sent (the socket: since the last).
const ways = {
  // The page's way: the service keeps the clock and builds the packets; the
  // bench hands it each frame's levels, as the page hands over its changes.
  async websocket() {
    const socket = await openSocket();
    const say = async (message) => {
      socket.sendBinary(message);
      return socket.result();
    };
    const ipv4Parts = (text) => text.split(".").map(Number);
    const universes = Array.from({ length: UNIVERSES }, (_, u) => u + 1);
    const routes = Array.from({ length: 99 }, (_, u) => ({ protocol: "sacn", out: u + 1 }));
    await say(claimMessage(Array.from({ length: 16 }, (_, i) => i + 1)));
    await say(updateMessage({ routes, active: universes, fps: FPS }, ipv4Parts));
    let last = (await say(startMessage())).packetsSent;
    return {
      send: async (n, packets) => {
        const levels = packets.map((p) => [p.universe, p.bytes.subarray(126)]);
        const answer = await say(updateMessage({ levels }, ipv4Parts));
        const sent = answer.packetsSent - last;
        last = answer.packetsSent;
        return sent;
      },
      close: async () => {
        await say(stopMessage());
        socket.close();
      },
    };
  },
  async "send-frame"() {
    return {
      send: async (n, packets) => {
        const reply = await post("/send-frame", JSON.stringify(packets.map(request)));
        return JSON.parse(reply.body).filter((r) => r.status === 200).length;
      },
      close: () => {},
    };
  },
  // Six at a time, as a browser holds six connections to one host.
  async send() {
    return {
      send: async (n, packets) => {
        let next = 0;
        let sent = 0;
        const worker = async () => {
          while (next < packets.length) {
            const reply = await post("/send", JSON.stringify(request(packets[next++])));
            if (reply.status === 200) sent++;
          }
        };
        await Promise.all(Array.from({ length: 6 }, worker));
        return sent;
      },
      close: () => {},
    };
  },
};

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] : NaN;
};

async function run(name, desk, listener) {
  const way = await ways[name]();
  const interval = 1000 / FPS;
  const start = performance.now();
  const end = start + WARMUP_MS + SECONDS * 1000;
  let n = 0;
  let measuring = false;
  let before, received0, measuredFrom;
  const latencies = [];
  let frames = 0, sent = 0, skipped = 0;
  let perf = null;
  for (;;) {
    const due = start + n * interval;
    if (due >= end) break;
    const wait = due - performance.now();
    if (wait > 0) await sleep(wait);
    if (!measuring && performance.now() - start >= WARMUP_MS) {
      measuring = true;
      before = cpuTicks(desk.proc.pid);
      received0 = listener.count;
      measuredFrom = performance.now();
      if (PERF) perf = spawn("perf", ["record", "-q", "-F", "999", "-g", "-p", String(desk.proc.pid), "-o",
        `/tmp/output-socket-${name}.perf`, "--", "sleep", String(SECONDS)], { stdio: "ignore" });
    }
    const packets = framePackets(n);
    const t0 = performance.now();
    const got = await way.send(n, packets);
    if (measuring) {
      latencies.push(performance.now() - t0);
      frames++;
      sent += got;
    }
    // A frame that ends past its successors' times skips them, as the page's pump does.
    const late = Math.floor((performance.now() - start) / interval) - n;
    skipped += measuring ? Math.max(0, late) : 0;
    n += Math.max(1, late + 1);
  }
  const elapsed = (performance.now() - measuredFrom) / 1000;
  const after = cpuTicks(desk.proc.pid);
  if (perf) await new Promise((resolve) => perf.once("exit", resolve));
  await sleep(200);
  await way.close();
  const userMs = ((after.user - before.user) * 1000) / TICK;
  const systemMs = ((after.system - before.system) * 1000) / TICK;
  // Per frame that left: the service's own clock keeps its rate whatever the
  // bench's ticks, so frames are counted as packets sent per universe count.
  const sentFrames = sent / UNIVERSES;
  return {
    name, frames, fps: frames / elapsed, skipped, sent, expected: frames * UNIVERSES,
    received: listener.count - received0,
    cpuPerFrame: (userMs + systemMs) / sentFrames, userPerFrame: userMs / sentFrames,
    systemPerFrame: systemMs / sentFrames,
    cpuShare: (userMs + systemMs) / (elapsed * 10), p50: quantile(latencies, 0.5), p90: quantile(latencies, 0.9),
  };
}

async function listen() {
  const socket = dgram.createSocket({ type: "udp4", reuseAddr: true });
  await new Promise((resolve) => socket.bind(SACN_PORT, "0.0.0.0", resolve));
  for (let u = 1; u <= UNIVERSES; u++) socket.addMembership(sacnMulticast(u), "127.0.0.1");
  const listener = { count: 0, close: () => socket.close() };
  socket.on("message", () => listener.count++);
  return listener;
}

const desk = await startDesk();
const listener = await listen();
const results = [];
try {
  for (const name of ["websocket", "send-frame", "send"]) results.push(await run(name, desk, listener));
} finally {
  listener.close();
  await stopDesk(desk);
}
const f = (x, d = 2) => x.toFixed(d).padStart(8);
console.log(`${UNIVERSES} sACN universes at ${FPS} fps, ${SECONDS} s per way; service CPU from /proc (10 ms ticks)`);
console.log("way           fps  skipped  sent/expected  received  CPU ms/frame (user+sys)   CPU %core  latency p50/p90 ms");
for (const r of results) {
  console.log(`${r.name.padEnd(11)}${f(r.fps, 1)}${String(r.skipped).padStart(9)}  ${`${r.sent}/${r.expected}`.padStart(13)}` +
    `${String(r.received).padStart(10)}  ${f(r.cpuPerFrame)} (${r.userPerFrame.toFixed(2)}+${r.systemPerFrame.toFixed(2)})` +
    `${f(r.cpuShare, 1)}     ${r.p50.toFixed(1)}/${r.p90.toFixed(1)}`);
}
const ws = results[0];
for (const r of results.slice(1)) console.log(`CPU per frame, ${r.name} / websocket: ${(r.cpuPerFrame / ws.cpuPerFrame).toFixed(2)}`);
