// The page's side of the desk's input monitor, for tests of the real binary:
// the /monitor socket read as the page reads it, and sACN and Art-Net senders
// on the loopback of the test's own namespace.
import dgram from "node:dgram";
import fs from "node:fs";

import { ARTNET_PORT, SACN_PORT } from "./desk.mjs";
import { artDmx, e131Data, sacnGroup } from "./monitor-packets.mjs";
import { openSocket } from "./websocket.mjs";

// The levels push decoded: {protocol, number, levels: 512 bytes, winners: 512 ids}.
function decoded(record) {
  if (record.type !== "levels") return record;
  return { ...record, levels: Buffer.from(record.levels, "base64") };
}

// A levels push in short: runs of addresses with one level and one winner,
// "1-2:255@4 3-512:7@5".
function runsOf(record) {
  const runs = [];
  for (let i = 0; i < 512; i++) {
    const last = runs[runs.length - 1];
    if (last && last.level === record.levels[i] && last.winner === record.winners[i]) last.to = i + 1;
    else runs.push({ from: i + 1, to: i + 1, level: record.levels[i], winner: record.winners[i] });
  }
  return runs.map((r) => `${r.from}-${r.to}:${r.level}@${r.winner}`).join(" ");
}

class MonitorView {
  constructor(socket) {
    this.socket = socket;
    this.lastLevels = null;
    this.lastSources = null;
    this.chosen = null;
  }

  // Sends the page's watch as the page does (a binary message) and returns
  // the desk's "watching" answer; pushes read meanwhile are kept.
  watch({ sacn = [], artnet = [], chosen = null, card = "" } = {}) {
    // The desk pushes the sources afresh, and the levels when another universe is chosen.
    this.lastSources = null;
    if (JSON.stringify(chosen) !== JSON.stringify(this.chosen)) this.lastLevels = null;
    this.chosen = chosen;
    this.socket.sendBinary(Buffer.from(JSON.stringify({ watch: { sacn, artnet }, chosen, card })));
    return this.until((record) => record.type === "watching", 10000, "watching answer");
  }

  // The first message from now on that `match` accepts, within `ms`.
  async until(match, ms, what) {
    const deadline = Date.now() + ms;
    for (;;) {
      const left = deadline - Date.now();
      if (left <= 0) {
        const levels = this.lastLevels && runsOf(this.lastLevels);
        const sources = JSON.stringify(this.lastSources);
        throw new Error(`no ${what} within ${ms} ms; last levels ${levels}; last sources ${sources}`);
      }
      let message;
      try {
        message = await this.socket.next(left);
      } catch {
        continue;
      }
      if (message === null) throw new Error(`the socket closed while waiting for the ${what}`);
      const record = decoded(JSON.parse(message.text));
      if (record.type === "levels") this.lastLevels = record;
      if (record.type === "sources") this.lastSources = record;
      if (match(record)) return record;
    }
  }

  // The levels as last pushed once `match` accepts them: the push that says
  // so may have come while the test waited for something else.
  async levels(match, ms = 5000) {
    if (this.lastLevels && match(this.lastLevels)) return this.lastLevels;
    return this.until((r) => r.type === "levels" && match(r), ms, "levels push");
  }

  async sources(match, ms = 5000) {
    if (this.lastSources && match(this.lastSources)) return this.lastSources;
    return this.until((r) => r.type === "sources" && match(r), ms, "sources push");
  }

  // True when no message that `match` accepts comes within `ms`.
  async quiet(match, ms) {
    try {
      await this.until(match, ms, "message");
      return false;
    } catch (error) {
      if (/^no message within/.test(error.message)) return true;
      throw error;
    }
  }

  close() {
    this.socket.close();
  }
}

export async function openMonitor(watch) {
  const socket = await openSocket({ path: "/monitor" });
  if (socket.head?.status !== 101) throw new Error(`/monitor refused: ${socket.status}`);
  const view = new MonitorView(socket);
  if (watch) await view.watch(watch);
  return view;
}

// A row of the sources push by its CID (sACN) or its address (Art-Net).
export const rowOf = (record, key) =>
  record.sources.find((s) => s.cid === key || (s.protocol === "artnet" && s.ip === key));

async function boundSocket(address) {
  const socket = dgram.createSocket({ type: "udp4", reuseAddr: true });
  await new Promise((resolve, reject) => {
    socket.once("error", reject);
    socket.bind(0, address, () => {
      socket.off("error", reject);
      resolve();
    });
  });
  return socket;
}

const sent = (socket, packet, port, to) =>
  new Promise((resolve, reject) => socket.send(packet, port, to, (error) => (error ? reject(error) : resolve())));

// A sender on `socket` with its packet fields. send(change) sends one packet
// of the current fields with `change` on top, numbered on from the last
// (`next(sequence)`) unless the change gives its own sequence; `to(packet)`
// is where a built packet goes, [port, address]; raw(bytes, ...where) sends
// bytes as they are; every(ms, changes) repeats as a console refreshes a
// universe, one packet for each of `changes`, until stop().
function sender(socket, fields, { build, next, to }) {
  let timer = null;
  const source = {
    fields: { ...fields },
    sequence: 0,
    send(change = {}) {
      const packet = { ...source.fields, ...change };
      if (change.sequence === undefined) packet.sequence = source.sequence = next(source.sequence);
      return sent(socket, build(packet), ...to(packet));
    },
    raw: (bytes, ...where) => sent(socket, bytes, ...to(source.fields, ...where)),
    set(change) {
      Object.assign(source.fields, change);
    },
    every(ms, changes = [{}]) {
      clearInterval(timer);
      timer = setInterval(() => {
        for (const change of changes) source.send(change).catch(() => {});
      }, ms);
    },
    stop() {
      clearInterval(timer);
      timer = null;
    },
    close() {
      source.stop();
      return new Promise((resolve) => socket.close(resolve));
    },
  };
  return source;
}

// An sACN source on the loopback, sending from `from` to its universe's group
// (or to `group`). `fields` are e131Data's; raw(bytes, universe) sends to
// that universe's group.
export async function sacnSource(from, fields = {}) {
  const socket = await boundSocket(from);
  socket.setMulticastInterface("127.0.0.1");
  socket.setMulticastLoopback(true);
  return sender(socket, fields, {
    build: e131Data,
    next: (sequence) => (sequence + 1) & 0xff,
    to: (packet, universe = packet.universe ?? 1) => [SACN_PORT, packet.group ?? sacnGroup(universe)],
  });
}

// An Art-Net controller on the loopback, sending ArtDmx from `from` to the
// desk's port.
export async function artNetSource(from, fields = {}) {
  const socket = await boundSocket(from);
  return sender(socket, fields, {
    build: artDmx,
    next: (sequence) => (sequence % 255) + 1,
    to: () => [ARTNET_PORT, "127.0.0.1"],
  });
}

// 512 slots from a list of [address, level] pairs (addresses from 1), the
// rest `rest`.
export function slots(pairs = [], rest = 0) {
  const out = new Uint8Array(512).fill(rest);
  for (const [address, level] of pairs) out[address - 1] = level;
  return out;
}

// The resident memory of a process in KiB.
export function residentKiB(pid) {
  const line = fs
    .readFileSync(`/proc/${pid}/status`, "utf8")
    .split("\n")
    .find((l) => l.startsWith("VmRSS:"));
  return Number(line.split(/\s+/)[1]);
}
