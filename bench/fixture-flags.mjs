// Benchmark (not a test): the cost of the fixture flags on every monitor
// update. 300 fixtures over 99 watched page universes, levels and winners
// from three sources (the desk's own output, a console, a desk sending
// per-address priority; every eleventh universe silent), a chase running on
// every universe (a third of them two addresses off the patch), the last RDM
// search's devices beside them.
// Each update reads the new levels of all 99 universes into their histories
// of changed blocks and computes every flag again. Prints ms per update
// (median, p95) and updates a second, for the flags alone and with the
// change tracking. Not a test: it prints figures.
//   node bench/fixture-flags.mjs   (BENCH_SECONDS, default 10; BENCH_UPDATES, default 5000)
import os from "node:os";
import { patchFlags } from "../assets/js/shared/fixture-drivers.js";
import { changedBlocks, rememberChanges } from "../assets/js/shared/patch-shift.js";

const SECONDS = Math.max(1, Math.min(120, Number(process.env.BENCH_SECONDS) || 10));
const UPDATES = Math.max(100, Math.min(100000, Number(process.env.BENCH_UPDATES) || 5000));
const WARM_UP = 200;
const GOAL_MS = 5;
// The service's "watched" push, which each update stands for, comes at most this often.
const PUSHES_A_SECOND = 10;
const UNIVERSES = 99;
const FIXTURES = 300;
// Distinct frames per universe the updates cycle through, made before timing.
const VARIANTS = 48;

const OWN = 1;
const CONSOLE = 2;
const PULT = 3;
const sources = new Map([
  [OWN, { id: OWN, protocol: "sacn", name: "Orvanteel", ip: "10.0.0.2", priority: 100, own: true }],
  [CONSOLE, { id: CONSOLE, protocol: "sacn", name: "Konzole", ip: "10.0.0.5", priority: 100, own: false }],
  [PULT, { id: PULT, protocol: "sacn", name: "Pult", ip: "10.0.0.7", priority: 100, perAddress: true, own: false }],
]);
const routes = Array.from({ length: UNIVERSES }, (_, i) => ({ protocol: "artnet", out: i }));

// Three or four fixtures per universe, footprints of common modes, packed
// from address 1 with a small gap after each.
const FOOTPRINTS = [8, 12, 16, 24, 32, 40, 6];
const fixtures = [];
const byUniverse = Array.from({ length: UNIVERSES + 1 }, () => []);
for (let n = 0; n < FIXTURES; n++) {
  const universe = 1 + (n % UNIVERSES);
  const footprint = FOOTPRINTS[n % FOOTPRINTS.length];
  const before = byUniverse[universe];
  const address = before.length ? before[before.length - 1].to + 1 + (n % 3) : 1;
  const fixture = {
    id: n + 1,
    unit_number: n + 1,
    model: "Wash",
    footprint,
    patch: { universe_number: universe, start_address: address },
  };
  fixtures.push(fixture);
  before.push({ from: address, to: address + footprint - 1 });
}

// Devices of the last search: each fixture's, a tenth of them at another address.
const devices = fixtures.map((fixture, n) => ({
  uid: `4a4c:${n.toString(16).padStart(8, "0")}`,
  portAddress: fixture.patch.universe_number - 1,
  startAddress: fixture.patch.start_address + (n % 10 === 0 ? 1 : 0),
  footprint: fixture.footprint,
}));

// One frame of a universe: the console holds every address (most at 0),
// the per-address desk wins from address 40 on every third universe, the
// desk's own output the patched addresses on another third; every eleventh
// universe is silent. A chase lights one fixture a frame, two addresses up on
// every third universe; one pan channel of every fixture moves; a level sits
// past the patch.
const silent = (universe) => universe % 11 === 0;

function winnersOf(universe) {
  const winners = new Array(512).fill(silent(universe) ? 0 : CONSOLE);
  if (silent(universe)) return winners;
  if (universe % 3 === 1) winners.fill(PULT, 39);
  if (universe % 3 === 2) for (const { from, to } of byUniverse[universe]) winners.fill(OWN, from - 1, to);
  return winners;
}

function frame(universe, step, winners) {
  const levels = new Uint8Array(512);
  if (silent(universe)) return { levels, winners };
  const spans = byUniverse[universe];
  const shift = universe % 3 === 0 ? 2 : 0;
  const lit = spans[step % spans.length];
  for (let address = lit.from + shift; address <= lit.to + shift; address++) levels[address - 1] = 255;
  for (const { from } of spans) levels[from + 3] = (step * 17) & 0xff;
  levels[500] = 40;
  return { levels, winners };
}

const frames = Array.from({ length: UNIVERSES + 1 }, (_, u) => {
  const winners = u ? winnersOf(u) : null;
  return u ? Array.from({ length: VARIANTS }, (_, step) => frame(u, step, winners)) : [];
});

const context = {
  fixtures,
  sources,
  routes,
  devices,
  testing: 4,
  universes: new Map(),
  changes: new Map(),
};

// One update: every universe's new frame into its history, then every flag.
function update(step, times) {
  const started = performance.now();
  for (let u = 1; u <= UNIVERSES; u++) {
    const before = context.universes.get(u);
    const after = frames[u][step % VARIANTS];
    if (before) {
      const blocks = changedBlocks(before.levels, after, sources);
      context.changes.set(u, rememberChanges(context.changes.get(u), blocks));
    }
    context.universes.set(u, after);
  }
  const tracked = performance.now();
  const flags = patchFlags(fixtures, context);
  const done = performance.now();
  if (times) {
    times.flags.push(done - tracked);
    times.update.push(done - started);
  }
  return flags;
}

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
const ms = (value) => `${value.toFixed(3)} ms`;

for (let step = 0; step < WARM_UP; step++) update(step, null);

const times = { flags: [], update: [] };
const deadline = performance.now() + SECONDS * 1000;
let last = null;
let step = WARM_UP;
while (times.update.length < UPDATES && performance.now() < deadline) last = update(step++, times);

const counts = new Map();
for (const list of last.fixtures) for (const { flag } of list) counts.set(flag, (counts.get(flag) || 0) + 1);
console.log(
  `fixture flags: ${FIXTURES} fixtures on ${UNIVERSES} watched universes, ${sources.size} sources, ` +
    `${times.update.length} updates; Node ${process.version} on ${os.cpus()[0].model}, ` +
    `load average ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores`,
);
console.log(
  `  flags at the last update: ${[...counts].map(([flag, n]) => `${flag} ${n}`).join(", ")}; ` +
    `universes with data off the patch ${last.universes.size}`,
);
for (const [name, list] of [
  ["flags alone", times.flags],
  ["changes + flags", times.update],
]) {
  const sorted = [...list].sort((a, b) => a - b);
  const mean = list.reduce((sum, t) => sum + t, 0) / list.length;
  console.log(
    `  ${name.padEnd(16)} median ${ms(quantile(sorted, 0.5))}, p95 ${ms(quantile(sorted, 0.95))}, ` +
      `${Math.round(1000 / mean)} updates a second`,
  );
}
const p95 = quantile([...times.update].sort((a, b) => a - b), 0.95);
const perUpdate = times.update.reduce((sum, t) => sum + t, 0) / times.update.length;
console.log(
  `  at the service's ${PUSHES_A_SECOND} watched pushes a second: ${ms(perUpdate * PUSHES_A_SECOND)} of the main thread ` +
    `a second (${((perUpdate * PUSHES_A_SECOND) / 10).toFixed(2)} %)`,
);
console.log(`  goal: under ${GOAL_MS} ms per update (p95 of changes + flags): ${p95 < GOAL_MS ? "met" : "missed"}`);
