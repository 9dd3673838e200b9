// OLA's olad as an independent sACN receiver of the desk: the desk's output
// and a console's reach olad's E1.31 input, and olad's merge gives the
// addresses to one or the other by priority.
//
// What olad 0.10 makes of several sources of one universe (tried with plain
// senders before this file was written):
// - only the highest packet priority counts: a source above it replaces the
//   others at once, a source below it is dropped, also when it lowers its own;
// - sources at the same priority merge HTP, address by address;
// - packets with a start code other than 0 are skipped, per-address
//   priority (0xDD) included: the packet priority alone decides;
// - a silent source counts for 2.5 s more; Stream_Terminated ends it at once.
// So with the desk's "only the tested fixture" output (packet priority 1,
// 0xDD with the fixture's addresses above the console) the console keeps
// every address of olad's universe, the fixture's too.
//
// olad runs in a namespace of its own behind a pair of cards (tests/lib/olad.mjs);
// this file runs as real root in a plain network namespace, as
// tests/run-node-tests.sh does for tests/peers/.
import assert from "node:assert/strict";
import dgram from "node:dgram";
import { after, before, describe, test } from "node:test";

import { claimMessage, startMessage, stopMessage, updateMessage } from "../../assets/js/worker/level-messages.js";
import { SACN_PORT, sleep, startDesk, stopDesk } from "../lib/desk.mjs";
import { cidOf, e131Data, sacnGroup } from "../lib/monitor-packets.mjs";
import { OLA_HTTP_PORT, oladMissing, startOlad } from "../lib/olad.mjs";
import { openSocket } from "../lib/websocket.mjs";

const DESK_CARD = "10.61.0.1";
const OLA_CARD = "10.61.0.2";
const UNIVERSE = 5; // the sACN universe, and olad's universe its input is patched to
const PAGE_UNIVERSE = 1;
const DESK_CID = Array.from({ length: 16 }, (_, i) => (i * 29 + 3) & 0xff);
const CONSOLE_CID = cidOf(0xc0);
const CONSOLE_PRIORITY = 100;
const FIXTURE = { first: 11, count: 4 }; // the tested fixture's addresses, 11 to 14

// The addresses compared. Neither side is above the other on all of them
// (the desk leads on odd addresses, the console on even ones), so an HTP
// merge shows as a third picture.
const COMPARED = 16;
const levelsOf = (level) => Uint8Array.from({ length: 512 }, (_, i) => (i < COMPARED ? level(i + 1) : 0));
const DESK_LEVELS = levelsOf((address) => (address % 2 ? 200 : 20) + address);
const CONSOLE_LEVELS = levelsOf((address) => (address % 2 ? 30 : 210) + address);
const MERGED_LEVELS = DESK_LEVELS.map((level, i) => Math.max(level, CONSOLE_LEVELS[i]));

const ON_FIXTURE_ONLY = Uint8Array.from({ length: 512 }, (_, i) =>
  i + 1 >= FIXTURE.first && i + 1 < FIXTURE.first + FIXTURE.count ? 200 : 0,
);

const PLUGINS = { e131: { ip: OLA_CARD, input_ports: 1, output_ports: 0, prepend_hostname: false } };

// The console sends its universe every 50 ms, as a console keeps it alive.
function startConsole(socket) {
  let sequence = 0;
  const send = () => {
    sequence = (sequence % 255) + 1;
    const packet = e131Data({
      cid: CONSOLE_CID,
      name: "Console",
      priority: CONSOLE_PRIORITY,
      sequence,
      universe: UNIVERSE,
      slots: CONSOLE_LEVELS,
    });
    socket.send(packet, SACN_PORT, sacnGroup(UNIVERSE));
  };
  send();
  const timer = setInterval(send, 50);
  return () => clearInterval(timer);
}

// The E1.31 data packets of the universe that leave by the desk's card, the desk's own among them.
async function listenOnCard() {
  const socket = dgram.createSocket({ type: "udp4", reuseAddr: true });
  const packets = [];
  socket.on("message", (data) => packets.push(data));
  await new Promise((resolve) => socket.bind(SACN_PORT, resolve));
  socket.addMembership(sacnGroup(UNIVERSE), DESK_CARD);
  return { packets, close: () => socket.close() };
}

const fromDesk = (packet) => packet.length > 125 && Buffer.from(DESK_CID).equals(packet.subarray(22, 38));

// olad's levels of its universe, through its HTTP server.
async function oladLevels() {
  const reply = await fetch(`http://${OLA_CARD}:${OLA_HTTP_PORT}/get_dmx?u=${UNIVERSE}`, {
    signal: AbortSignal.timeout(2000),
  });
  return (await reply.json()).dmx.slice(0, COMPARED);
}

// Waits, up to `ms`, until olad shows `expected` on the compared addresses.
async function oladShows(expected, ms = 10000) {
  const want = [...expected.subarray(0, COMPARED)];
  const deadline = Date.now() + ms;
  let shown;
  do {
    shown = await oladLevels().catch((error) => error.message);
    if (JSON.stringify(shown) === JSON.stringify(want)) return;
    await sleep(100);
  } while (Date.now() < deadline);
  assert.deepEqual(shown, want);
}

async function say(output, message) {
  output.sendBinary(message);
  const answer = await output.result();
  assert.equal(answer.owner, true);
  return answer;
}

// In this order every case changes the picture from the one before, so a
// setting that never took effect cannot pass as the one before.
const CASES = [
  { name: "at the console's priority olad merges both HTP", priority: CONSOLE_PRIORITY, shows: MERGED_LEVELS },
  { name: "below the console olad shows the console", priority: 50, shows: CONSOLE_LEVELS },
  { name: "above the console olad shows the desk", priority: 150, shows: DESK_LEVELS },
  {
    name: "only the tested fixture: olad skips 0xDD and the console keeps every address",
    priority: 1,
    addressPriorities: [[PAGE_UNIVERSE, ON_FIXTURE_ONLY]],
    shows: CONSOLE_LEVELS,
  },
];

describe("OLA's olad as a receiver of the desk's sACN", { skip: oladMissing }, () => {
  let olad;
  let desk;
  let consoleSocket;
  let stopConsole = () => {};
  let output;
  before(async () => {
    assert.equal(process.getuid(), 0, "run by tests/run-node-tests.sh: real root in a network namespace");
    olad = await startOlad({ deskCard: DESK_CARD, olaCard: OLA_CARD, plugins: PLUGINS, http: true });
    olad.run("ola_patch", "-d", olad.devices.e131, "-p", "0", "-i", "-u", String(UNIVERSE));
    desk = await startDesk();
    consoleSocket = dgram.createSocket("udp4");
    await new Promise((resolve) => consoleSocket.bind(0, DESK_CARD, resolve));
    consoleSocket.setMulticastInterface(DESK_CARD);
    stopConsole = startConsole(consoleSocket);
    await oladShows(CONSOLE_LEVELS);
    output = await openSocket();
    await say(output, claimMessage(DESK_CID));
    const setup = {
      levels: [[PAGE_UNIVERSE, DESK_LEVELS]],
      routes: [{ protocol: "sacn", out: UNIVERSE }],
      active: [PAGE_UNIVERSE],
      source: { ok: true, source: "" },
      fps: 20,
    };
    await say(output, updateMessage(setup));
    await say(output, startMessage());
  });
  after(async () => {
    if (output) {
      await say(output, stopMessage()).catch(() => {});
      output.close();
    }
    stopConsole();
    consoleSocket?.close();
    await stopDesk(desk);
    olad?.stop();
  });

  for (const { name, priority, addressPriorities = [], shows } of CASES) {
    test(name, async () => {
      const card = await listenOnCard();
      try {
        await say(output, updateMessage({ priority, addressPriorities }));
        await oladShows(shows);
        // What olad was given: the desk's data at the set priority and, with
        // address priorities, its 0xDD packets (once a second).
        const deadline = Date.now() + 3000;
        const sent = () => card.packets.filter(fromDesk);
        const data = () => sent().filter((p) => p[125] === 0x00 && p[108] === priority);
        const perAddress = () => sent().filter((p) => p[125] === 0xdd);
        while ((!data().length || (addressPriorities.length && !perAddress().length)) && Date.now() < deadline)
          await sleep(100);
        assert.ok(data().length, `no data packet of the desk at priority ${priority}`);
        if (addressPriorities.length) {
          const packet = perAddress().at(-1);
          assert.ok(packet, "no 0xDD packet of the desk");
          assert.equal(packet[108], priority);
          assert.deepEqual(packet.subarray(126, 126 + 512), Buffer.from(ON_FIXTURE_ONLY));
        }
      } finally {
        card.close();
      }
    });
  }
});
