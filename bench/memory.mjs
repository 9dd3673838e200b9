// See bench/memory.
import fs from "node:fs";
import net from "node:net";
import { DESK_PORT, PAGE_ORIGIN, request, sleep, startDesk, stopDesk } from "../tests/lib/desk.mjs";
import { openSocket } from "../tests/lib/websocket.mjs";

const SECONDS = Math.max(5, Math.min(120, Number(process.env.BENCH_SECONDS) || 20));
const SNAPSHOT_READERS = 40;
const TRICKLERS = 500;
const MESSAGE_BYTES = 1024 * 1024;

const residentMiB = (pid) => Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"))[1]) / 1024;

// Samples memory every 100 ms and asks for /heartbeat every second while `load` runs.
async function measure(desk, load) {
  let peak = 0;
  let beats = 0;
  let answered = 0;
  const sampler = setInterval(() => (peak = Math.max(peak, residentMiB(desk.proc.pid))), 100);
  const beater = setInterval(() => {
    beats += 1;
    request("GET", "/heartbeat", { timeout: 2000 }).then((r) => r.status === 200 && (answered += 1), () => {});
  }, 1000);
  try {
    await load();
  } finally {
    clearInterval(sampler);
    clearInterval(beater);
  }
  await sleep(2500); // the last heartbeats' replies
  return { peak, beats, answered };
}

// A stored snapshot of about 32 MiB: one JSON string. Stored before the
// measuring starts: while a PUT is read, its body and the stored copy both exist.
const SNAPSHOT = JSON.stringify("x".repeat(32 * 1024 * 1024 - 16));
async function storeSnapshot() {
  const headers = { "Content-Type": "application/json" };
  const stored = await request("PUT", "/snapshot", { body: SNAPSHOT, headers, timeout: 30000 });
  if (stored.status !== 200) throw new Error(`PUT /snapshot answered ${stored.status}`);
}

async function snapshotLoad() {
  const readers = [];
  for (let i = 0; i < SNAPSHOT_READERS; i += 1) {
    const socket = net.connect(DESK_PORT, "127.0.0.1");
    socket.on("error", () => {});
    socket.on("connect", () => socket.pause()); // asks, never reads
    socket.write(`GET /snapshot HTTP/1.1\r\nHost: 127.0.0.1:${DESK_PORT}\r\n\r\n`);
    readers.push(socket);
  }
  await sleep(SECONDS * 1000);
  for (const socket of readers) socket.destroy();
  return `${SNAPSHOT_READERS} GET /snapshot of ${(SNAPSHOT.length / 1048576).toFixed(1)} MiB left unread`;
}

// Every socket starts a binary message of 1 MiB and sends its payload a byte a second.
async function trickleLoad() {
  const opened = [];
  let refused = 0;
  for (let i = 0; i < TRICKLERS; i += 1) {
    const socket = await openSocket().catch(() => null);
    if (socket && socket.sendRaw) opened.push(socket);
    else refused += 1;
  }
  let closed = 0;
  for (const socket of opened) {
    socket.ended.then(() => (closed += 1));
    const head = Buffer.alloc(14);
    head[0] = 0x82;
    head[1] = 0x80 | 127;
    head.writeBigUInt64BE(BigInt(MESSAGE_BYTES), 2);
    socket.sendRaw(Buffer.concat([head.subarray(0, 10), Buffer.alloc(4)])); // the mask key: zeros
  }
  const trickle = setInterval(() => opened.forEach((socket) => socket.sendRaw(Buffer.from([0x41]))), 1000);
  await sleep(SECONDS * 1000);
  clearInterval(trickle);
  const summary = `${TRICKLERS} sockets: ${opened.length} opened (${closed} closed by the desk within ${SECONDS} s), ${refused} refused`;
  for (const socket of opened) socket.close();
  return summary;
}

const desk = await startDesk();
try {
  await sleep(500);
  console.log(`idle: ${residentMiB(desk.proc.pid).toFixed(1)} MiB`);
  await storeSnapshot();
  await sleep(500);
  console.log(`snapshot stored: ${residentMiB(desk.proc.pid).toFixed(1)} MiB`);
  for (const [name, load] of [["snapshot", snapshotLoad], ["trickle", trickleLoad]]) {
    let what = "";
    const { peak, beats, answered } = await measure(desk, async () => (what = await load()));
    console.log(`${name}: ${what}; peak ${peak.toFixed(1)} MiB; heartbeats answered ${answered} of ${beats}`);
  }
} finally {
  await stopDesk(desk);
}
