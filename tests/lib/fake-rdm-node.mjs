// Fake Art-Net nodes with RDM devices behind their ports, for the process,
// browser and benchmark runs. One host (a network namespace of its own on a
// test LAN, see tests/process/discovery-lan.mjs) holds any number of nodes,
// each at its own address: it answers ArtPoll for each of them, answers
// ArtTodRequest and ArtTodControl with ArtTodData, and ArtRdm with the
// answers of its devices' responders. It reports what it was asked and what
// changed as JSON lines.
//
// A node: {address, reply: ArtPollReply fields, lines: {portAddress: [device]},
//   dropFirst: the first request to each device is lost,
//   dropRate: this share of all requests is lost (seeded, repeatable),
//   lineMs: time one RDM transaction takes on its DMX line (one at a time),
//   perBlock: UIDs per ArtTodData}
// A device: {uid, address, personality, personalities: [[description,
//   footprint]...], model, manufacturer, label, software, ackTimerOnce}
import dgram from "node:dgram";
import { fileURLToPath } from "node:url";
import { ARTNET_PORT, addHost, artPollReply } from "../process/discovery-lan.mjs";
import { runAsHost } from "./child-events.mjs";
import {
  ACK,
  ACK_TIMER,
  GET,
  NACK,
  NACK_REASON,
  OP_POLL,
  OP_RDM,
  OP_TOD_CONTROL,
  OP_TOD_REQUEST,
  PID,
  SET,
  artRdm,
  artTodData,
  opCodeOf,
  rdmFrame,
  readArtRdm,
  readRdmFrame,
  todControlAddress,
  todRequestAddresses,
} from "./rdm-packets.mjs";

const thisFile = fileURLToPath(import.meta.url);

// Starts one host on `lan` holding `nodes`; resolves once every node listens.
// `quiet` reports only changes, not every request (for loads).
export function addRdmNodes(lan, nodes, { quiet = false } = {}) {
  const [first, ...rest] = nodes.map((node) => node.address);
  return addHost(lan, first, { rdm: { nodes, quiet }, extraAddresses: rest }, thisFile);
}

export function fakeDevice(uid, fields = {}) {
  return {
    uid,
    address: 1,
    personality: 1,
    personalities: [
      ["Základní", 8],
      ["Rozšířený", 16],
    ],
    model: "Zkušební reflektor",
    manufacturer: "Orvanteel Test",
    label: "",
    software: "1.0",
    ...fields,
  };
}

// ---- the responders ----

const text = (value) => Buffer.from(String(value), "utf8").subarray(0, 32);
const word = (value) => [(value >> 8) & 0xff, value & 0xff];

// Answers one request to `device`; changes it on SET. `say` reports changes.
export function answerRequest(device, request, say) {
  const reply = (portOrResponse, data = [], pid = request.pid, commandClass = request.commandClass + 1) =>
    rdmFrame({
      destination: request.source,
      source: device.uid,
      transaction: request.transaction,
      portOrResponse,
      commandClass,
      pid,
      data: [...data],
    });
  const nack = (reason) => reply(NACK_REASON, word(reason));

  if (request.pid === PID.queuedMessage && request.commandClass === GET) {
    if (!device.queued) return reply(ACK, [], PID.statusMessages);
    const queued = device.queued;
    device.queued = null;
    return answerRequest(device, { ...queued, transaction: request.transaction }, say);
  }
  if (device.ackTimerOnce) {
    device.ackTimerOnce = false;
    device.queued = request;
    return reply(ACK_TIMER, word(3)); // 300 ms
  }
  const [description, footprint] = device.personalities[device.personality - 1];
  if (request.commandClass === GET) {
    switch (request.pid) {
      case PID.deviceInfo:
        return reply(ACK, [
          ...word(0x0100), // RDM Protocol Version
          ...word(0x0001), // Device Model ID
          ...word(0x0101), // Product Category
          0, 0, 0, 1, // Software Version ID
          ...word(footprint), // DMX512 Footprint
          device.personality, // Current Personality
          device.personalities.length, // Personality Count
          ...word(device.address), // DMX512 Start Address
          ...word(0), // Sub-Device Count
          0, // Sensor Count
        ]);
      case PID.deviceModelDescription:
        return reply(ACK, text(device.model));
      case PID.manufacturerLabel:
        return reply(ACK, text(device.manufacturer));
      case PID.deviceLabel:
        return device.label ? reply(ACK, text(device.label)) : nack(NACK.unknownPid);
      case PID.softwareVersionLabel:
        return reply(ACK, text(device.software));
      case PID.dmxPersonality:
        return reply(ACK, [device.personality, device.personalities.length]);
      case PID.dmxPersonalityDescription: {
        const number = request.data[0];
        if (!(number >= 1 && number <= device.personalities.length)) return nack(NACK.dataOutOfRange);
        const [name, slots] = device.personalities[number - 1];
        return reply(ACK, [number, ...word(slots), ...text(name)]);
      }
      case PID.dmxStartAddress:
        return reply(ACK, word(device.address));
      default:
        return nack(NACK.unknownPid);
    }
  }
  if (request.commandClass === SET) {
    switch (request.pid) {
      case PID.dmxStartAddress: {
        if (request.data.length !== 2) return nack(NACK.formatError);
        const address = request.data.readUInt16BE(0);
        if (address < 1 || address + footprint - 1 > 512) return nack(NACK.dataOutOfRange);
        device.address = address;
        say({ event: "address", uid: device.uid, address });
        return reply(ACK);
      }
      case PID.dmxPersonality: {
        const number = request.data[0];
        if (request.data.length !== 1) return nack(NACK.formatError);
        if (!(number >= 1 && number <= device.personalities.length)) return nack(NACK.dataOutOfRange);
        device.personality = number;
        say({ event: "personality", uid: device.uid, personality: number });
        return reply(ACK);
      }
      case PID.identifyDevice: {
        if (request.data.length !== 1 || request.data[0] > 1) return nack(NACK.formatError);
        device.identifying = request.data[0] === 1;
        say({ event: "identify", uid: device.uid, on: device.identifying });
        return reply(ACK);
      }
      default:
        return nack(description ? NACK.unsupportedCommandClass : NACK.unknownPid);
    }
  }
  return nack(NACK.unsupportedCommandClass);
}

// A repeatable share of losses: a small linear congruential generator.
function losses(rate, seed) {
  let x = seed >>> 0 || 1;
  return () => {
    x = (Math.imul(x, 1103515245) + 12345) >>> 0;
    return (x >>> 8) / 0x1000000 < rate;
  };
}

async function runNode(node, index, quiet, say) {
  const socket = dgram.createSocket({ type: "udp4", reuseAddr: true });
  await new Promise((resolve) => socket.bind(ARTNET_PORT, node.address, resolve));
  const lines = new Map(Object.entries(node.lines || {}).map(([pa, devices]) => [Number(pa), devices]));
  const heard = new Set();
  const lose = losses(node.dropRate || 0, 7 + index);
  const busyUntil = new Map();
  const tables = (portAddress) => {
    const devices = lines.get(portAddress) || [];
    return artTodData(portAddress, devices.map((d) => d.uid), { perBlock: node.perBlock || 200 });
  };
  const sendAll = (packets, to) => packets.forEach((packet) => socket.send(packet, ARTNET_PORT, to));

  socket.on("message", (data, from) => {
    const op = opCodeOf(data);
    if (op === OP_TOD_REQUEST) {
      const addresses = todRequestAddresses(data).filter((pa) => lines.has(pa));
      say({ event: "tod", node: node.address, from: from.address, addresses });
      if (node.dropRate && lose()) return;
      for (const pa of addresses) sendAll(tables(pa), from.address);
    } else if (op === OP_TOD_CONTROL && data[22] === 0x01) {
      const pa = todControlAddress(data);
      say({ event: "flush", node: node.address, portAddress: pa });
      // Discovery on the line takes a moment.
      if (lines.has(pa)) setTimeout(() => sendAll(tables(pa), from.address), 100);
    } else if (op === OP_RDM) {
      const carried = readArtRdm(data);
      const request = carried && readRdmFrame(carried.frame);
      if (!request) return;
      const device = (lines.get(carried.portAddress) || []).find((d) => d.uid === request.destination);
      if (!quiet) {
        say({
          event: "rdm",
          node: node.address,
          uid: request.destination,
          source: request.source,
          commandClass: request.commandClass,
          pid: request.pid,
          data: request.data.toString("hex"),
        });
      }
      if (!device) return;
      const first = !heard.has(device.uid);
      heard.add(device.uid);
      if ((node.dropFirst && first) || (node.dropRate && lose())) return;
      const answer = answerRequest(device, request, say);
      // One transaction at a time on a DMX line.
      const now = Date.now();
      const at = Math.max(now, busyUntil.get(carried.portAddress) || 0) + (node.lineMs || 0);
      busyUntil.set(carried.portAddress, at);
      setTimeout(() => socket.send(artRdm(carried.portAddress, answer), ARTNET_PORT, from.address), at - now);
    }
  });
  return { socket, reply: artPollReply(node.reply || {}) };
}

async function runRdmHost({ nodes, quiet }) {
  const say = (event) => process.stdout.write(JSON.stringify(event) + "\n");
  const running = [];
  for (let i = 0; i < nodes.length; i++) running.push(await runNode(nodes[i], i, quiet, say));
  // Polls are broadcast and reach only the wildcard socket; each node answers
  // from its own address.
  const wildcard = dgram.createSocket({ type: "udp4", reuseAddr: true });
  await new Promise((resolve) => wildcard.bind(ARTNET_PORT, "0.0.0.0", resolve));
  wildcard.on("message", (data, from) => {
    if (opCodeOf(data) !== OP_POLL) return;
    say({ event: "poll", from: from.address });
    for (const node of running) node.socket.send(node.reply, ARTNET_PORT, from.address);
  });
  say({ event: "ready" });
}

runAsHost(thisFile, "fake RDM host", (config) => runRdmHost(config.rdm));
