// The service's sACN priorities on the wire: the packet priority of every
// sACN packet and a universe's per-address priorities (start code 0xDD),
// heard by a real UDP listener on the universe's group. Sections 8 and 9 are
// written here by hand from docs/output-socket.md, so the service is checked
// against the documented layout rather than against the page's encoder.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { sleep, startDesk, stopDesk, udpListen } from "../lib/desk.mjs";
import { openSocket } from "../lib/websocket.mjs";
import { sacnPacket } from "../../assets/js/worker/sacn.js";
import { claimMessage, startMessage, stopMessage, updateMessage } from "../../assets/js/worker/level-messages.js";

const CID = Array.from({ length: 16 }, (_, i) => (i * 29 + 3) & 0xff);
const ipv4Parts = (text) => text.split(".").map(Number);
const UNIVERSE = 71; // page universe 71 on sACN universe 71: group 239.255.0.71
const PACKET_PRIORITY = 150;

const START_CODE_AT = 125;
const SLOTS_AT = 126;
const PRIORITY_AT = 108;
const sequenceOf = (d) => d.data[111];
const isTerminated = (d) => (d.data[112] & 0x40) !== 0;
const isAddressPriority = (d) => d.data[START_CODE_AT] === 0xdd;

// Tag, 4-byte length, body.
function section(tag, body) {
  const out = Buffer.alloc(5 + body.length);
  out[0] = tag;
  out.writeUInt32BE(body.length, 1);
  Buffer.from(body).copy(out, 5);
  return out;
}
const prioritySection = (priority) => section(8, [priority]);
// Entries of [page universe, 512 priorities].
const addressPrioritiesSection = (entries) =>
  section(9, Buffer.concat(entries.map(([universe, priorities]) => Buffer.concat([Buffer.of(universe), Buffer.from(priorities)]))));
const onlyAddressPriorities = (entries) => Buffer.concat([Buffer.of(2, 2), addressPrioritiesSection(entries)]);

// A fixture's 6 addresses from `first` at `priority`, every other address 0.
function fixtureAt(first, priority) {
  const priorities = new Uint8Array(512);
  priorities.fill(priority, first - 1, first - 1 + 6);
  return priorities;
}

// The 0xDD packet as documented: the data packet's layout with start code
// 0xDD and the priorities as its slots.
function addressPriorityPacket(priorities, sequence) {
  const packet = sacnPacket(UNIVERSE, priorities, sequence, PACKET_PRIORITY, CID);
  packet[START_CODE_AT] = 0xdd;
  return packet;
}

// Every packet after the first continues the one before it: 1..255, then 1.
function assertNumberedOnward(datagrams, what) {
  for (let i = 1; i < datagrams.length; i++) {
    assert.equal(sequenceOf(datagrams[i]), (sequenceOf(datagrams[i - 1]) % 255) + 1, `${what}: packet ${i}`);
  }
}

// Waits until `ok(datagrams)` holds, at most `ms`.
async function until(listener, ok, ms, what) {
  const deadline = Date.now() + ms;
  while (!ok(listener.datagrams)) {
    if (Date.now() > deadline) throw new Error(`not within ${ms} ms: ${what}`);
    await sleep(20);
  }
}

let desk;
before(async () => (desk = await startDesk()));
after(async () => stopDesk(desk));

test("per-address priorities ride before the data, share its numbering, repeat once a second and end with the goodbye", async () => {
  const sacn = await udpListen(5568, { group: `239.255.0.${UNIVERSE}` });
  const socket = await openSocket();
  const say = async (message) => {
    socket.sendBinary(message);
    return socket.result();
  };
  try {
    assert.equal((await say(claimMessage(CID))).owner, true);
    const levels = Uint8Array.from({ length: 512 }, (_, i) => (i * 7 + 1) & 0xff);
    const routes = Array.from({ length: 99 }, (_, i) => ({ protocol: "sacn", out: i + 1 }));
    const first = fixtureAt(10, PACKET_PRIORITY);
    const settings = updateMessage({ levels: [[UNIVERSE, levels]], routes, active: [UNIVERSE], fps: 40 }, ipv4Parts);
    await say(Buffer.concat([Buffer.from(settings), prioritySection(PACKET_PRIORITY), addressPrioritiesSection([[UNIVERSE, first]])]));
    await say(startMessage());

    // Running: the stream opens with priorities, then comes round about once a second.
    await until(sacn, (all) => all.filter(isAddressPriority).length >= 3, 6000, "three 0xDD packets");
    const running = [...sacn.datagrams];
    assert.ok(isAddressPriority(running[0]), "the first packet on the universe carries the priorities");
    assertNumberedOnward(running, "0xDD and data packets share one numbering");
    const priorityAt = running.flatMap((d, i) => (isAddressPriority(d) ? [i] : []));
    for (const i of priorityAt) {
      assert.deepEqual([...running[i].data], [...addressPriorityPacket(first, sequenceOf(running[i]))], `0xDD packet ${i}`);
      assert.ok(i + 1 < running.length, "a data packet follows");
      assert.deepEqual([...running[i + 1].data], [...sacnPacket(UNIVERSE, levels, sequenceOf(running[i + 1]), PACKET_PRIORITY, CID)]);
    }
    for (let k = 1; k < priorityAt.length; k++) {
      // The service keeps at least 1 s between them by its own clock; the
      // margin is for arrival jitter on a busy machine.
      const gap = running[priorityAt[k]].at - running[priorityAt[k - 1]].at;
      assert.ok(gap > 700, `0xDD ${k} came ${Math.round(gap)} ms after the one before`);
      assert.ok(priorityAt[k] - priorityAt[k - 1] > 5, "not in every frame");
    }

    // A changed set shows up in the next frame: after the answer, at most a
    // frame built before the change (its 0xDD and data) may arrive ahead of it.
    const second = fixtureAt(100, 200);
    const isSecond = (d) => isAddressPriority(d) && d.data[SLOTS_AT + 99] === 200; // address 100
    let from = sacn.datagrams.length;
    await say(onlyAddressPriorities([[UNIVERSE, second]]));
    const answeredAt = performance.now();
    await until(sacn, (all) => all.slice(from).some(isSecond), 2000, "the changed priorities");
    const afterChange = sacn.datagrams.slice(from);
    const changedAt = afterChange.findIndex(isSecond);
    const ahead = afterChange.slice(0, changedAt).filter((d) => d.at > answeredAt);
    assert.ok(ahead.length <= 2, `${ahead.length} packets after the answer ahead of the changed priorities`);
    assert.deepEqual([...afterChange[changedAt].data], [...addressPriorityPacket(second, sequenceOf(afterChange[changedAt]))]);

    // An empty set ends the stream; the data goes on.
    await say(onlyAddressPriorities([]));
    from = sacn.datagrams.length;
    await sleep(1500);
    const withoutSet = sacn.datagrams.slice(from);
    assert.ok(withoutSet.length > 10, `data packets while the set is empty: ${withoutSet.length}`);
    assert.ok(!withoutSet.slice(1).some(isAddressPriority), "no 0xDD after the empty set");

    // Set again, then stop: three terminating data packets are the last word.
    await say(onlyAddressPriorities([[UNIVERSE, first]]));
    from = sacn.datagrams.length;
    await until(sacn, (all) => all.slice(from).some(isAddressPriority), 2000, "the priorities set again");
    const answer = await say(stopMessage());
    assert.equal(answer.running, false);
    const all = await sacn.quiet(300);
    const tail = all.slice(-3);
    assert.ok(tail.every(isTerminated), "the last three carry Stream_Terminated");
    assert.ok(tail.every((d) => d.data[START_CODE_AT] === 0), "as data packets, start code 0");
    assert.ok(!all.slice(0, -3).some(isTerminated));
    for (const d of all) assert.equal(d.data[PRIORITY_AT], PACKET_PRIORITY, "the packet priority in every packet");
    assertNumberedOnward(all, "the whole run");
    await sleep(1200);
    assert.equal(sacn.datagrams.length, all.length, "nothing after the goodbye, not even a 0xDD when it was due");
  } finally {
    socket.close();
    await sacn.close();
  }
});
