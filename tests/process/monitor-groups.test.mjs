// The sACN groups the real binary joins for the pages' watches, as the
// system lists them: all 99 of a page, spread over sockets by the system's
// limit per socket, on the card the page names, left as soon as no page
// watches them; and the joins the system refuses, reported as refused.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import { after, afterEach, before, describe, test } from "node:test";

import { sleep, startDesk, stopDesk } from "../lib/desk.mjs";
import { openMonitor } from "../lib/monitor-client.mjs";
import { sacnGroup } from "../lib/monitor-packets.mjs";
import { ip } from "./discovery-lan.mjs";

const LIMIT = "/proc/sys/net/ipv4/igmp_max_memberships";
const systemLimit = fs.readFileSync(LIMIT, "utf8").trim();
const setLimit = (value) => fs.writeFileSync(LIMIT, `${value}\n`);

const range = (from, count) => Array.from({ length: count }, (_, i) => from + i);

// The sACN groups joined on `card`, as `ip maddr` lists them.
function joined(card = "lo") {
  return ip("maddr", "show", "dev", card)
    .split("\n")
    .map((line) => line.match(/inet\s+(239\.255\.\d+\.\d+)/)?.[1])
    .filter(Boolean)
    .sort();
}

// The desk's UDP sockets bound to the sACN port.
function sacnSockets(pid) {
  return execFileSync("ss", ["-H", "-uanp", "sport = :5568"], { encoding: "utf8" })
    .split("\n")
    .filter((line) => line.includes(`pid=${pid},`)).length;
}

const groupsOf = (universes) => universes.map(sacnGroup).sort();

// Waits up to 5 s for `read()` to equal `want`; the desk leaves groups after
// the socket has ended, a moment after the test closed it.
async function settles(read, want, what) {
  const deadline = Date.now() + 5000;
  let got = read();
  while (JSON.stringify(got) !== JSON.stringify(want) && Date.now() < deadline) {
    await sleep(50);
    got = read();
  }
  assert.deepEqual(got, want, what);
}

let desk;
const pid = () => desk.proc.pid;
before(async () => (desk = await startDesk()));
after(() => stopDesk(desk));
afterEach(() => setLimit(systemLimit));

describe("on the loopback", () => {
  test("99 universes joined, 20 to a socket; left when the watch shrinks and when the page goes", async () => {
    const all = range(1000, 99);
    const view = await openMonitor();
    try {
      assert.deepEqual(await view.watch({ sacn: all }), { refused: [], sacn: all, type: "watching" });
      assert.deepEqual(joined(), groupsOf(all));
      assert.equal(sacnSockets(pid()), 5);
      const few = all.slice(40, 50);
      assert.deepEqual((await view.watch({ sacn: few })).sacn, few);
      assert.deepEqual(joined(), groupsOf(few));
      assert.equal(sacnSockets(pid()), 1);
    } finally {
      view.close();
    }
    await settles(joined, [], "no group once the page has gone");
    await settles(() => sacnSockets(pid()), 0, "no socket on 5568 once nothing is watched");
  });

  test("two pages: the desk hears both watches, and one page going leaves only its own groups", async () => {
    const first = await openMonitor({ sacn: [1, 2, 3] });
    const second = await openMonitor({ sacn: [3, 4] });
    try {
      assert.deepEqual(joined(), groupsOf([1, 2, 3, 4]));
      first.close();
      await settles(joined, groupsOf([3, 4]), "the second page's groups stay");
    } finally {
      first.close();
      second.close();
    }
    await settles(joined, [], "no group once both have gone");
  });

  test("the system's limit per socket: a lower one spreads the groups over more sockets", async () => {
    setLimit(7);
    const view = await openMonitor();
    try {
      const all = range(2000, 99);
      assert.deepEqual((await view.watch({ sacn: all })).refused, []);
      assert.deepEqual(joined(), groupsOf(all));
      assert.equal(sacnSockets(pid()), Math.ceil(99 / 7));
    } finally {
      view.close();
    }
    await settles(() => sacnSockets(pid()), 0, "all closed");
  });

  test("the limit lowered under open sockets: the full ones are found out, the groups still joined", async () => {
    const view = await openMonitor();
    try {
      assert.deepEqual((await view.watch({ sacn: range(3000, 10) })).refused, []);
      assert.equal(sacnSockets(pid()), 1);
      setLimit(10);
      const more = range(3000, 15);
      assert.deepEqual(await view.watch({ sacn: more }), { refused: [], sacn: more, type: "watching" });
      assert.deepEqual(joined(), groupsOf(more));
      assert.equal(sacnSockets(pid()), 2);
    } finally {
      view.close();
    }
  });

  test("joins the system refuses are reported as refused, and hold no socket", async () => {
    setLimit(0);
    const view = await openMonitor();
    try {
      assert.deepEqual(await view.watch({ sacn: [1, 2] }), { refused: [1, 2], sacn: [], type: "watching" });
      assert.deepEqual(joined(), []);
      assert.equal(sacnSockets(pid()), 0, "a socket without a group is closed");
      setLimit(systemLimit);
      assert.deepEqual(await view.watch({ sacn: [1, 2] }), { refused: [], sacn: [1, 2], type: "watching" });
    } finally {
      view.close();
    }
  });
});

describe("a card named", () => {
  before(() => {
    // A card with an address on a network, its peer up so that it carries.
    ip("link", "add", "mon0", "type", "veth", "peer", "name", "mon1");
    ip("addr", "add", "10.70.0.1/24", "dev", "mon0");
    ip("link", "set", "mon0", "up");
    ip("link", "set", "mon1", "up");
  });
  after(() => ip("link", "del", "mon0"));

  // [the card the page names, where the groups are joined]
  const cases = [
    ["10.70.0.1", "mon0"],
    ["127.0.0.1", "lo"],
    // None named: every card that can multicast, the loopback only when there is none.
    ["", "mon0"],
  ];
  for (const [card, where] of cases) {
    test(`card "${card}": the groups are joined on ${where} only`, async () => {
      const view = await openMonitor();
      try {
        assert.deepEqual(await view.watch({ sacn: [7, 8], card }), { refused: [], sacn: [7, 8], type: "watching" });
        assert.deepEqual(joined(where), groupsOf([7, 8]));
        assert.deepEqual(joined(where === "lo" ? "mon0" : "lo"), []);
      } finally {
        view.close();
      }
      await settles(() => joined(where), [], "left");
    });
  }

  test("a card this computer does not have: every universe refused, no group, no socket", async () => {
    const view = await openMonitor();
    try {
      assert.deepEqual(await view.watch({ sacn: [7, 8], card: "10.99.0.1" }), {
        refused: [7, 8],
        sacn: [],
        type: "watching",
      });
      assert.deepEqual([...joined("lo"), ...joined("mon0")], []);
      assert.equal(sacnSockets(pid()), 0, "a socket without a group is closed");
    } finally {
      view.close();
    }
  });
});
