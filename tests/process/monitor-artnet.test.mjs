// The input monitor's Art-Net side in the real binary: senders on the
// loopback merging on one Port-Address, the ArtPollReplies that list what
// the pages watch, and discovery never taking those replies for a node.
import assert from "node:assert/strict";
import dgram from "node:dgram";
import { after, before, describe, test } from "node:test";

import { ARTNET_PORT, jsonOf, request, startDesk, stopDesk } from "../lib/desk.mjs";
import { artNetSource, openMonitor, rowOf, slots } from "../lib/monitor-client.mjs";
import { artPoll, readPollReply } from "../lib/monitor-packets.mjs";
import { addHost, artPollReply, createLan, deleteLan, ip } from "./discovery-lan.mjs";

const SENDING = "vysílá";
const REFRESH_MS = 40;
const POLLER = "127.0.0.5";

// A controller polling from POLLER:6454, where the desk answers it.
async function poller() {
  const socket = dgram.createSocket({ type: "udp4", reuseAddr: true });
  await new Promise((resolve) => socket.bind(ARTNET_PORT, POLLER, resolve));
  const replies = [];
  const waiters = [];
  socket.on("message", (data) => {
    const reply = readPollReply(data);
    if (!reply) return;
    replies.push(reply);
    for (const waiter of waiters.splice(0)) waiter();
  });
  const settle = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  return {
    // Every reply to one poll: they come in one burst, so the first 300 ms
    // of silence after the first (or 2 s without any) ends them.
    async poll(fields) {
      replies.length = 0;
      socket.send(artPoll(fields), ARTNET_PORT, "127.0.0.1");
      const deadline = Date.now() + 2000;
      while (!replies.length && Date.now() < deadline) {
        await new Promise((resolve) => {
          waiters.push(resolve);
          setTimeout(resolve, 100);
        });
      }
      for (let seen = -1; seen !== replies.length; ) {
        seen = replies.length;
        await settle(300);
      }
      return [...replies];
    },
    close: () => new Promise((resolve) => socket.close(resolve)),
  };
}

const reportCount = (reply) => Number(reply.nodeReport.match(/\[(\d{4})\]/)[1]);

let desk;
before(async () => (desk = await startDesk()));
after(() => stopDesk(desk));

describe("Art-Net merge", () => {
  test("two senders merge highest level first; a third is listed, counted and left out while both send", async () => {
    const view = await openMonitor({ artnet: [5], chosen: { protocol: "artnet", number: 5 } });
    const one = await artNetSource("127.0.0.21", { portAddress: 5, physical: 2, slots: slots([[1, 200], [2, 10]], 50) });
    const two = await artNetSource("127.0.0.22", { portAddress: 5, slots: slots([[1, 20], [2, 220]], 60) });
    const third = await artNetSource("127.0.0.23", { portAddress: 5, slots: slots([], 255) });
    try {
      one.every(REFRESH_MS);
      await view.sources((r) => rowOf(r, "127.0.0.21")?.inMerge);
      two.every(REFRESH_MS);
      const pair = await view.sources((r) => r.sources.length === 2 && r.sources.every((s) => s.inMerge && s.rate > 0));
      const { id: idOne, rate, sequence, ...row } = rowOf(pair, "127.0.0.21");
      assert.deepEqual(row, {
        ignored: 0,
        inMerge: true,
        ip: "127.0.0.21",
        name: "",
        own: false,
        physical: 2,
        portAddress: 5,
        protocol: "artnet",
        state: SENDING,
      });
      assert.ok(rate >= 1 && rate <= 30, `rate of 25 packets a second: ${rate}`);
      assert.ok(sequence >= 1 && sequence <= 255);
      const idTwo = rowOf(pair, "127.0.0.22").id;
      const htp = Array.from({ length: 512 }, (_, i) =>
        one.fields.slots[i] > two.fields.slots[i] ? [one.fields.slots[i], idOne] : [two.fields.slots[i], idTwo],
      );
      await view.levels((l) => htp.every(([level, id], i) => l.levels[i] === level && l.winners[i] === id));

      third.every(REFRESH_MS);
      const three = await view.sources((r) => rowOf(r, "127.0.0.23")?.ignored > 0);
      assert.equal(rowOf(three, "127.0.0.23").inMerge, false);
      assert.ok(three.ignored.thirdSender >= rowOf(three, "127.0.0.23").ignored);
      assert.ok(await view.quiet((r) => r.type === "levels" && r.levels.includes(255), 500), "the third is not merged");

      // Once the first has been silent past Art-Net's 4 s, the third takes its place.
      one.stop();
      const taken = await view.sources(
        (r) => rowOf(r, "127.0.0.21")?.inMerge === false && rowOf(r, "127.0.0.23")?.inMerge === true,
        8000,
      );
      assert.equal(rowOf(taken, "127.0.0.21").state, "ztracen");
      await view.levels((l) => l.levels.every((v) => v === 255));
    } finally {
      await one.close();
      await two.close();
      await third.close();
      view.close();
    }
  });

  // [what, the sender, its Port-Address, the IP field of its ArtPollReply].
  // Discovery takes a reply's sender for the node's address, not its IP
  // field; the monitor names senders by the same rule.
  const nameCases = [
    ["its own address in the reply", "127.0.0.31", 31, [127, 0, 0, 31]],
    ["another address in the reply", "127.0.0.32", 32, [192, 0, 2, 32]],
  ];
  for (const [name, sender, portAddress, ipField] of nameCases) {
    test(`a sender's name comes from its ArtPollReply: ${name}`, async () => {
      const view = await openMonitor({ artnet: [portAddress], chosen: { protocol: "artnet", number: portAddress } });
      const node = await artNetSource(sender, { portAddress });
      try {
        node.every(REFRESH_MS);
        await view.sources((r) => rowOf(r, sender) !== undefined);
        await node.raw(artPollReply({ ipField, shortName: "Uzel čtyři" }));
        await view.sources((r) => rowOf(r, sender)?.name === "Uzel čtyři", 2000);
      } finally {
        await node.close();
        view.close();
      }
    });
  }
});

describe("ArtPollReply", () => {
  test("lists the watched Port-Addresses, four of one Net and Sub-Net to a reply, BindIndex 1, 2, …", async () => {
    const view = await openMonitor({ artnet: [300, 0, 1, 2, 3, 4, 16, 32767] });
    const hearing = await artNetSource("127.0.0.21", { portAddress: 1 });
    const controller = await poller();
    try {
      hearing.every(REFRESH_MS);
      // Port-Address 1 shows as outputting once the desk hears it.
      let replies = [];
      for (let poll = 0; poll < 20 && !(replies[0]?.goodOutputA[1] === 0x80); poll++) replies = await controller.poll();
      const listed = replies.map((r) => [r.bindIndex, r.portAddresses, r.goodOutputA]);
      assert.deepEqual(listed, [
        [1, [0, 1, 2, 3], [0, 0x80, 0, 0]],
        [2, [4], [0]],
        [3, [16], [0]],
        [4, [300], [0]],
        [5, [32767], [0]],
      ]);
      for (const reply of replies) {
        assert.equal(reply.ip, "127.0.0.1");
        assert.equal(reply.bindIp, "127.0.0.1");
        assert.equal(reply.shortName, "Orvanteel desk");
        assert.equal(reply.style, 0x00, "a node while it lists ports");
        assert.ok(reply.portTypes.every((type) => type === 0x80), "outputs to DMX512");
      }
      // Every poll is counted once in the NodeReport, whatever the replies.
      const count = reportCount(replies[0]);
      assert.ok(replies.every((r) => reportCount(r) === count));
      assert.equal(reportCount((await controller.poll())[0]), count + 1);
    } finally {
      await hearing.close();
      await controller.close();
      view.close();
    }
  });

  test("the watches of all pages together; a controller (Style 0x01) when none lists a port", async () => {
    const controller = await poller();
    const first = await openMonitor({ artnet: [7] });
    const second = await openMonitor({ artnet: [8, 7] });
    try {
      const both = await controller.poll();
      assert.deepEqual(both.map((r) => [r.bindIndex, r.portAddresses, r.style]), [[1, [7, 8], 0x00]]);
      first.close();
      second.close();
      // The desk forgets a page once its socket has ended.
      let none = [];
      for (let poll = 0; poll < 20 && none[0]?.style !== 0x01; poll++) none = await controller.poll();
      assert.deepEqual(none.map((r) => [r.bindIndex, r.ports, r.style]), [[1, 0, 0x01]]);
    } finally {
      await controller.close();
    }
  });

  test("a targeted poll is answered for the Port-Addresses in its range only, and not at all for none", async () => {
    const view = await openMonitor({ artnet: [1, 2, 3, 4, 16, 300] });
    const controller = await poller();
    try {
      // [range, what the replies list]
      const cases = [
        [{ bottom: 2, top: 16 }, [[2, 3, 4], [16]]],
        [{ bottom: 300, top: 300 }, [[300]]],
        [{ bottom: 1000, top: 2000 }, []],
      ];
      for (const [target, lists] of cases) {
        const replies = await controller.poll({ target });
        assert.deepEqual(replies.map((r) => r.portAddresses), lists, JSON.stringify(target));
        assert.deepEqual(replies.map((r) => r.bindIndex), lists.map((_, i) => i + 1));
      }
    } finally {
      await controller.close();
      view.close();
    }
  });
});

describe("discovery on a LAN", () => {
  let lan;
  let node;
  before(async () => {
    lan = createLan("br0", "10.50.0.1/24");
    // A default route, as an office LAN has: the limited broadcast leaves by it.
    ip("route", "add", "default", "via", "10.50.0.254", "dev", "br0");
    node = await addHost(lan, "10.50.0.11", {
      artnet: { replies: [{ shortName: "Uzel", numPorts: 1, swOut: [1, 0, 0, 0], ipField: [10, 50, 0, 11] }] },
    });
  });
  after(async () => {
    await node?.stop();
    if (lan) deleteLan(lan);
  });

  test("the desk answers its own discovery poll, and discovery never lists it", async () => {
    const view = await openMonitor({ artnet: [1, 2] });
    const controller = await poller();
    try {
      const before = reportCount((await controller.poll())[0]);
      const reply = await request("POST", "/discover", { body: '{"source":""}' });
      assert.equal(reply.status, 200);
      const { nodes } = jsonOf(reply);
      assert.deepEqual(
        nodes.map((n) => [n.device, n.ip]),
        [["Uzel", "10.50.0.11"]],
      );
      // The desk did answer discovery's poll: one more poll counted between ours.
      const afterwards = reportCount((await controller.poll())[0]);
      assert.ok(afterwards >= before + 2, `NodeReport counts ${before} then ${afterwards}`);
    } finally {
      await controller.close();
      view.close();
    }
  });
});
