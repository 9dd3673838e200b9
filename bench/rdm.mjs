// See bench/rdm.
import fs from "node:fs";
import { PAGE_ORIGIN, jsonOf, request, sleep, startDesk, stopDesk } from "../tests/lib/desk.mjs";
import { addRdmNodes, fakeDevice } from "../tests/lib/fake-rdm-node.mjs";
import { createLan, deleteLan, ip } from "../tests/process/discovery-lan.mjs";

const RUNS = Math.max(1, Math.min(20, Number(process.env.BENCH_RUNS) || 3));
const POLLS = Math.max(1, Math.min(100, Number(process.env.BENCH_POLLS) || 20));
const LINE_MS = Math.max(0, Math.min(200, Number(process.env.BENCH_LINE_MS ?? 25)));
const CID = "0badcafe-1234-4abc-8def-0123456789ab";
const page = { Origin: PAGE_ORIGIN };

function memory(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, "utf8");
  const kib = (name) => Number(status.match(new RegExp(`^${name}:\\s+(\\d+)`, "m"))[1]);
  return { rss: kib("VmRSS"), peak: kib("VmHWM") };
}

// 8 nodes, two lines each, four devices per line: 64 devices.
function rig(prefix, dropRate) {
  return Array.from({ length: 8 }, (_, n) => ({
    address: `${prefix}.${11 + n}`,
    reply: { shortName: `Uzel ${n + 1}`, numPorts: 2, swOut: [2 * n, 2 * n + 1, 0, 0] },
    dropRate,
    lineMs: LINE_MS,
    lines: Object.fromEntries(
      [0, 1].map((line) => [
        2 * n + line,
        Array.from({ length: 4 }, (_, d) =>
          fakeDevice(`4a4c:${(n * 8 + line * 4 + d + 1).toString(16).padStart(8, "0")}`, { address: 1 + 16 * d }),
        ),
      ]),
    ),
  }));
}

async function search(source) {
  const started = performance.now();
  const reply = await request("POST", "/rdm/search", { headers: page, body: { cid: CID, source } });
  if (reply.status !== 202) throw new Error(`search refused: ${reply.status} ${reply.body}`);
  for (;;) {
    const view = jsonOf(await request("GET", "/rdm", { headers: page }));
    if (!view.running) return { ms: performance.now() - started, view };
    await sleep(20);
  }
}

async function searches(name, source, desk) {
  const results = [];
  for (let i = 0; i < RUNS; i++) results.push(await search(source));
  const ms = results.map((r) => r.ms);
  const last = results[results.length - 1].view;
  const read = (view) => view.devices.filter((d) => d.startAddress !== null).length;
  console.log(
    `${name}: listed ${results.map((r) => `${read(r.view)}/${r.view.devices.length}`).join(" ")} devices; ` +
      `time ${ms.map((m) => (m / 1000).toFixed(2)).join(" ")} s (median ${(ms.sort((a, b) => a - b)[Math.floor(ms.length / 2)] / 1000).toFixed(2)} s); ` +
      `datagrams ${last.counters.sent}, repeats ${last.counters.retries}; in flight at most ${last.counters.mostInFlight} ` +
      `(${last.counters.mostInFlightAtNode} at one node); memory ${JSON.stringify(memory(desk.proc.pid))} KiB`,
  );
  return ms.sort((a, b) => a - b)[Math.floor(ms.length / 2)];
}

async function main() {
  // Two cards: the lossless rig on one, the lossy one on the other; each
  // search is tied to its card by its source address.
  const clean = createLan("br0", "10.71.0.1/24");
  const lossy = createLan("br1", "10.72.0.1/24");
  ip("route", "add", "default", "via", "10.71.0.254", "dev", "br0");
  const crowdLan = createLan("br2", "10.73.0.1/24");
  const hosts = [];
  let desk;
  try {
    hosts.push(await addRdmNodes(clean, rig("10.71.0", 0), { quiet: true }));
    hosts.push(await addRdmNodes(lossy, rig("10.72.0", 0.1), { quiet: true }));
    const crowd = Array.from({ length: 250 }, (_, i) => ({
      address: `10.73.0.${2 + i}`,
      reply: { shortName: `Dav ${i + 1}`, numPorts: 1, swOut: [i % 16, 0, 0, 0] },
    }));
    hosts.push(await addRdmNodes(crowdLan, crowd, { quiet: true }));
    desk = await startDesk();
    const keepAlive = setInterval(() => request("POST", "/heartbeat").catch(() => {}), 1000);
    console.log(`rdm bench: 64 devices behind 8 nodes, ${LINE_MS} ms per transaction on a line, ${RUNS} searches each`);
    console.log(`memory at start ${JSON.stringify(memory(desk.proc.pid))} KiB`);
    const without = await searches("no losses ", "10.71.0.1", desk);
    const lossyMs = await searches("10 % lost ", "10.72.0.1", desk);
    console.log(`time with 10 % lost / without: ${(lossyMs / without).toFixed(2)}`);

    const listed = [];
    for (let i = 0; i < POLLS; i++) {
      const { nodes } = jsonOf(await request("POST", "/discover", { headers: page, body: { source: "10.73.0.1" } }));
      listed.push(nodes.length);
    }
    console.log(`discovery with 250 nodes answering at once: listed ${listed.join(" ")} (${listed.filter((n) => n === 250).length} of ${POLLS} runs complete)`);
    console.log(`memory at end ${JSON.stringify(memory(desk.proc.pid))} KiB`);
    clearInterval(keepAlive);
  } finally {
    if (desk) await stopDesk(desk);
    for (const host of hosts) await host.stop();
    for (const lan of [clean, lossy, crowdLan]) deleteLan(lan);
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
