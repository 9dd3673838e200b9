// See bench/monitor. Four phases of one run, each as long as the senders send:
//   1. the desk's monitor watches sACN universes 1..99 (the page's socket,
//      universe 1 chosen) while three consoles send them, and the desk's own
//      output sends 99 other universes at 44 fps;
//   2. the same desk, output alone: the consoles are silent;
//   3. the same desk, monitor alone: the output is stopped, the consoles send;
//   4. the desk is gone; a bare reader (bench/group-reader.cpp) hears the same
//      groups over sockets spread the same way while the consoles send.
// CPU is utime + stime from /proc/<pid>/stat; drops are the kernel's counters
// of the reader's own sockets on the sACN port (/proc/net/udp).
import { spawn } from "node:child_process";
import fs from "node:fs";
import { SACN_PORT, sleep, startDesk, stopDesk } from "../tests/lib/desk.mjs";
import { openSocket } from "../tests/lib/websocket.mjs";
import { claimMessage, startMessage, statusMessage, stopMessage, updateMessage } from "../assets/js/worker/level-messages.js";

// At least 5: pushes are counted from 2 s on.
const SECONDS = Math.max(5, Math.min(60, Number(process.env.BENCH_SECONDS) || 10));
const TICKS = Number(process.env.CLK_TCK) || 100;
const SENDER_BIN = process.env.SACN_SENDER;
const READER_BIN = process.env.GROUP_READER;
const UNIVERSES = 99;
const FPS = 44;
// Two consoles at the default priority and a third above them, which wins.
const PRIORITIES = [100, 100, 120];
// The desk's own output goes to universes the consoles do not send.
const OUTPUT_FIRST = 101;
// What is still in the sockets' queues when the senders end.
const DRAIN_MS = 300;
// Pushes are counted once a new source's levels count: they wait 1.5 s for
// its per-address priorities.
const PUSHES_AFTER_MS = 2000;
const OUTPUT_CID = Array.from({ length: 16 }, (_, i) => 0x40 + i);

// Every process this bench starts, ended however the bench ends.
const children = new Set();
process.on("exit", () => {
  for (const child of children) child.kill("SIGKILL");
});
for (const signal of ["SIGINT", "SIGTERM"]) process.on(signal, () => process.exit(1));
// However the desk or a helper behaves, the bench ends.
setTimeout(() => {
  console.error("bench/monitor: out of time");
  process.exit(1);
}, (4 * SECONDS + 90) * 1000).unref();

// A native helper: `joined` resolves on its "joined" line, `result` with the
// JSON of its last line once it exits (null if it printed none).
function native(bin, args) {
  const child = spawn(bin, args.map(String), { stdio: ["ignore", "pipe", "inherit"] });
  children.add(child);
  let text = "";
  let markJoined;
  const joined = new Promise((resolve) => (markJoined = resolve));
  child.stdout.on("data", (chunk) => {
    text += chunk;
    if (text.startsWith("joined\n")) markJoined();
  });
  const result = new Promise((resolve) =>
    child.on("close", () => {
      children.delete(child);
      markJoined();
      try {
        resolve(JSON.parse(text.trim().split("\n").at(-1)));
      } catch {
        resolve(null);
      }
    }),
  );
  return { pid: child.pid, joined, result, stop: () => child.kill("SIGTERM") };
}

// The three consoles for SECONDS; their counts summed.
async function sendAll() {
  const senders = PRIORITIES.map((priority, i) => native(SENDER_BIN, [i + 1, priority, UNIVERSES, FPS, SECONDS]));
  const results = await Promise.all(senders.map((s) => s.result));
  if (results.includes(null)) throw new Error("a sender failed");
  const total = (key) => results.reduce((sum, r) => sum + r[key], 0);
  return { sent: total("sent"), refused: total("refused"), skipped: total("skipped") };
}

const cpuMs = (pid) => {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / TICKS;
};

const memoryKiB = (pid, field) =>
  Number(fs.readFileSync(`/proc/${pid}/status`, "utf8").match(new RegExp(`^${field}:\\s+(\\d+)`, "m"))[1]);

// The process's UDP sockets on the sACN port and the datagrams the kernel
// dropped on them for want of room.
function portDrops(pid) {
  const inodes = new Set();
  for (const fd of fs.readdirSync(`/proc/${pid}/fd`)) {
    try {
      const target = fs.readlinkSync(`/proc/${pid}/fd/${fd}`);
      if (target.startsWith("socket:[")) inodes.add(target.slice(8, -1));
    } catch {
      // closed meanwhile
    }
  }
  const port = SACN_PORT.toString(16).toUpperCase().padStart(4, "0");
  let sockets = 0;
  let drops = 0;
  for (const line of fs.readFileSync("/proc/net/udp", "utf8").split("\n").slice(1)) {
    const f = line.trim().split(/\s+/);
    // sl, local address:port, remote, state, queues, timer, retransmits, uid, timeout, inode, refs, pointer, drops
    if (f.length < 13 || f[1].split(":")[1] !== port || !inodes.has(f[9])) continue;
    sockets += 1;
    drops += Number(f[12]);
  }
  return { sockets, drops };
}

// The page's side of /monitor: one watch of universes 1..99 with universe 1
// chosen, and every push read and counted.
async function watchAll() {
  const socket = await openSocket({ path: "/monitor" });
  if (socket.head?.status !== 101) throw new Error(`/monitor refused: ${socket.status}`);
  const view = { pushes: [], heardPeak: 0, watching: null, closed: false };
  const reading = (async () => {
    for (;;) {
      let message;
      try {
        message = await socket.next(1000);
      } catch {
        if (view.closed) return;
        continue;
      }
      if (message === null) return;
      const record = JSON.parse(message.text);
      if (record.type === "watching") view.watching = record;
      if (record.type !== "watching") view.pushes.push({ type: record.type, at: performance.now() });
      // The desk's own tally: datagrams a second over every universe heard.
      if (record.type === "sources")
        view.heardPeak = Math.max(view.heardPeak, record.universes.reduce((sum, u) => sum + u.rate, 0));
    }
  })();
  const sacn = Array.from({ length: UNIVERSES }, (_, i) => i + 1);
  socket.sendBinary(Buffer.from(JSON.stringify({ watch: { sacn, artnet: [] }, chosen: { protocol: "sacn", number: 1 }, card: "" })));
  for (const deadline = Date.now() + 10000; !view.watching; await sleep(20))
    if (Date.now() > deadline) throw new Error("no watching answer within 10 s");
  if (view.watching.sacn.length !== UNIVERSES) throw new Error(`the desk hears ${view.watching.sacn.length} universes`);
  view.close = async () => {
    view.closed = true;
    socket.close();
    await reading;
  };
  return view;
}

// The desk's own output over /output: 99 page universes routed to sACN
// 101..199, all active, at 44 fps, started.
async function startOutput() {
  const socket = await openSocket();
  const say = async (message) => {
    socket.sendBinary(message);
    return socket.result();
  };
  if (!(await say(claimMessage(OUTPUT_CID))).owner) throw new Error("the output was not claimed");
  const pages = Array.from({ length: UNIVERSES }, (_, i) => i + 1);
  const routes = pages.map((p) => ({ protocol: "sacn", out: OUTPUT_FIRST + p - 1 }));
  const levels = pages.map((p) => [p, Uint8Array.from({ length: 512 }, (_, a) => (a + p) & 0xff)]);
  await say(updateMessage({ routes, active: pages, levels, fps: FPS }, (text) => text.split(".").map(Number)));
  await say(startMessage());
  return { status: () => say(statusMessage()), stop: () => say(stopMessage()), close: () => socket.close() };
}

// One phase of the desk: figures between the moment before the consoles (if
// any) start and the moment their datagrams are read.
async function deskPhase(desk, { monitor, output, consoles }) {
  const pid = desk.proc.pid;
  const tap = output ? native(READER_BIN, ["count", OUTPUT_FIRST, UNIVERSES, SECONDS]) : null;
  if (tap) await tap.joined;
  const status = output ? await output.status() : null;
  const drops = portDrops(pid);
  monitor.heardPeak = 0;
  const cpu = cpuMs(pid);
  const started = performance.now();
  const load = consoles ? await sendAll() : (await sleep(SECONDS * 1000), null);
  const sendersEnded = performance.now();
  await sleep(DRAIN_MS);
  const seconds = (performance.now() - started) / 1000;
  const spent = cpuMs(pid) - cpu;
  const steady = (type) =>
    monitor.pushes.filter((p) => p.type === type && p.at >= started + PUSHES_AFTER_MS && p.at < sendersEnded).length /
    ((sendersEnded - started - PUSHES_AFTER_MS) / 1000);
  const dropsAfter = portDrops(pid);
  const statusAfter = output ? await output.status() : null;
  const wire = tap ? await tap.result : null;
  const dropped = dropsAfter.drops - drops.drops;
  return {
    seconds,
    cpuMs: spent,
    load,
    dropped,
    received: load ? load.sent - dropped : 0,
    sockets: dropsAfter.sockets,
    levelsPerSecond: steady("levels"),
    sourcesPerSecond: steady("sources"),
    watchedPerSecond: steady("watched"),
    heardPeak: monitor.heardPeak,
    wire,
    framesSent: statusAfter ? statusAfter.framesSent - status.framesSent : 0,
    framesSkipped: statusAfter ? statusAfter.framesSkipped - status.framesSkipped : 0,
    rssKiB: memoryKiB(pid, "VmRSS"),
  };
}

// The bare reader of the same groups, the same consoles, the same time.
async function barePhase() {
  const reader = native(READER_BIN, ["discard", 1, UNIVERSES, SECONDS + 30]);
  await reader.joined;
  const drops = portDrops(reader.pid);
  const cpu = cpuMs(reader.pid);
  const started = performance.now();
  const load = await sendAll();
  await sleep(DRAIN_MS);
  const seconds = (performance.now() - started) / 1000;
  const spent = cpuMs(reader.pid) - cpu;
  const after = portDrops(reader.pid);
  reader.stop();
  const result = await reader.result;
  return { seconds, cpuMs: spent, load, dropped: after.drops - drops.drops, received: result.read, sockets: after.sockets };
}

const perDatagramUs = (cpu, datagrams) => (cpu * 1000) / datagrams;
const fixed = (value, digits, width) => value.toFixed(digits).padStart(width);
const goal = (met) => (met ? "goal met" : "goal missed");

const desk = await startDesk();
children.add(desk.proc);
let both, outputAlone, monitorAlone, idleKiB, peakKiB;
try {
  idleKiB = memoryKiB(desk.proc.pid, "VmRSS");
  const monitor = await watchAll();
  const output = await startOutput();
  await sleep(1000);
  both = await deskPhase(desk, { monitor, output, consoles: true });
  outputAlone = await deskPhase(desk, { monitor, output, consoles: false });
  await output.stop();
  monitorAlone = await deskPhase(desk, { monitor, output: null, consoles: true });
  peakKiB = memoryKiB(desk.proc.pid, "VmHWM");
  await monitor.close();
  output.close();
} finally {
  await stopDesk(desk);
}
const bare = await barePhase();

const expected = PRIORITIES.length * UNIVERSES * FPS * SECONDS;
// The output's share of phase 1, at phase 2's rate, taken off.
const outputMsPerSecond = outputAlone.cpuMs / outputAlone.seconds;
const monitorShare = both.cpuMs - outputMsPerSecond * both.seconds;
const rows = [
  ["desk, monitor + output, output's CPU off", both, perDatagramUs(monitorShare, both.received)],
  ["desk, monitor alone (output stopped)", monitorAlone, perDatagramUs(monitorAlone.cpuMs, monitorAlone.received)],
  ["bare reader", bare, perDatagramUs(bare.cpuMs, bare.received)],
];
const bareUs = rows[2][2];

console.log(`sACN universes 1..${UNIVERSES} from ${PRIORITIES.length} consoles (priorities ${PRIORITIES.join("/")}) at ${FPS} fps ` +
  `= ${PRIORITIES.length * UNIVERSES * FPS} datagrams a second, ${SECONDS} s a phase; CPU = utime + stime, ${1000 / TICKS} ms ticks`);
console.log("");
console.log("reader                                       sent/expected  refused  late  dropped  read  sockets   CPU ms  us/datagram  vs bare");
for (const [name, phase, us] of rows) {
  const cpu = phase === both ? monitorShare : phase.cpuMs;
  console.log(`${name.padEnd(42)}${`${phase.load.sent}/${expected}`.padStart(15)}${String(phase.load.refused).padStart(9)}` +
    `${String(phase.load.skipped).padStart(6)}${String(phase.dropped).padStart(9)}${String(phase.received).padStart(8)}` +
    `${String(phase.sockets).padStart(7)}${fixed(cpu, 0, 9)}${fixed(us, 2, 13)}${fixed(us / bareUs, 2, 8)}x`);
}
console.log("(sent: by the consoles, late: frames a console skipped because it woke too late; read: sent less dropped for the desk,");
console.log(" counted by the bare reader itself; the desk's CPU includes its pushes to the page)");
console.log(`desk with output, its output's CPU taken off: ${fixed(both.cpuMs, 0, 0)} ms in all, less ` +
  `${fixed(outputMsPerSecond, 1, 0)} ms/s of output alone (phase 2) x ${fixed(both.seconds, 1, 0)} s`);
for (const [name, , us] of rows.slice(0, 2))
  console.log(`CPU per datagram, ${name} / bare reader: ${fixed(us / bareUs, 2, 0)}x (goal <= 2x): ${goal(us / bareUs <= 2)}`);
console.log(`the desk's own tally of datagrams a second heard, highest sources push: with output ${fixed(both.heardPeak, 0, 0)}, ` +
  `monitor alone ${fixed(monitorAlone.heardPeak, 0, 0)}`);
console.log("");
console.log(`desk's own output, ${UNIVERSES} sACN universes at ${FPS} fps, on the wire (median / slowest universe):`);
for (const [name, phase] of [["beside the monitor load", both], ["output alone", outputAlone]]) {
  const w = phase.wire;
  console.log(`  ${name.padEnd(24)} ${fixed(w.rate, 2, 6)} / ${fixed(w.slowest, 2, 6)} fps; desk's clock: ${phase.framesSent} frames sent, ` +
    `${phase.framesSkipped} skipped in ${fixed(phase.seconds, 1, 0)} s (goal >= 43.5 fps: ${goal(w.slowest >= 43.5)})`);
}
console.log("");
console.log(`pushes to the page a second, from ${PUSHES_AFTER_MS / 1000} s after the consoles start ` +
  "(limits: levels <= 30, sources <= 4, watched <= 10):");
for (const [name, phase] of [["with output", both], ["monitor alone", monitorAlone]]) {
  const within = phase.levelsPerSecond <= 30 && phase.sourcesPerSecond <= 4 && phase.watchedPerSecond <= 10;
  console.log(`  ${name.padEnd(14)} levels ${fixed(phase.levelsPerSecond, 1, 5)}, sources ${fixed(phase.sourcesPerSecond, 1, 4)}` +
    `, watched ${fixed(phase.watchedPerSecond, 1, 4)} (${within ? "within" : "over"} the limits)`);
}
console.log("");
console.log(`desk resident memory: idle ${fixed(idleKiB / 1024, 1, 0)} MiB, after phase 1 ${fixed(both.rssKiB / 1024, 1, 0)} MiB, ` +
  `after phase 3 ${fixed(monitorAlone.rssKiB / 1024, 1, 0)} MiB, peak ${fixed(peakKiB / 1024, 1, 0)} MiB`);
