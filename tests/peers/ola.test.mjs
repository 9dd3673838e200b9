// OLA's olad as an independent peer of the desk's input monitor: olad sends
// sACN and Art-Net from a namespace of its own, joined to the desk's by a
// pair of cards, and the desk must show its CID, names, priority and levels.
//
// olad refuses to run as root and leaves the loopback alone, so this file
// runs as real root in a plain network namespace (tests/run-node-tests.sh
// does so for tests/peers/) and starts olad as its package user.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { startDesk, stopDesk } from "../lib/desk.mjs";
import { openMonitor, rowOf } from "../lib/monitor-client.mjs";
import { oladMissing, startOlad } from "../lib/olad.mjs";

const skip = oladMissing;

const DESK_CARD = "10.61.0.1";
const OLA_CARD = "10.61.0.2";
const OLA_CID = "4f4c41440000400080000000000000e1";
const OLA_CID_TEXT = "4f4c4144-0000-4000-8000-0000000000e1";
const SACN_UNIVERSE = 7;
const ARTNET_UNIVERSE = 9; // olad's universe; its Port-Address is Net 0, Sub-Net 0, port 9
const SACN_LEVELS = [255, 128, 0, 64];
const ARTNET_LEVELS = [10, 20, 30];

const PLUGINS = {
  e131: { ip: OLA_CARD, cid: OLA_CID_TEXT, input_ports: 0, output_ports: 1, prepend_hostname: false },
  artnet: {
    ip: OLA_CARD,
    short_name: "OLA peer",
    long_name: "OLA peer of the desk",
    net: 0,
    subnet: 0,
    output_ports: 1,
  },
};

let olad;
const inOla = (command, ...args) => olad.run(command, ...args);

// olad sends a universe when its levels change, not on a refresh of its own:
// the test sets them again every 200 ms, as a console keeps a universe alive.
function keepSetting(universe, levels) {
  const set = () => {
    try {
      inOla("ola_set_dmx", "-u", String(universe), "-d", levels.join(","));
    } catch {
      // olad busy; the next round sets them
    }
  };
  set();
  const timer = setInterval(set, 200);
  return () => clearInterval(timer);
}

const levelsAre = (expected) => (l) =>
  expected.every((level, i) => l.levels[i] === level) && l.levels.subarray(expected.length).every((v) => v === 0);

describe("OLA's olad as a peer", { skip }, () => {
  let desk;
  let devices;
  before(async () => {
    assert.equal(process.getuid(), 0, "run by tests/run-node-tests.sh: real root in a network namespace");
    olad = await startOlad({ deskCard: DESK_CARD, olaCard: OLA_CARD, plugins: PLUGINS });
    devices = olad.devices;
    desk = await startDesk();
  });
  after(async () => {
    await stopDesk(desk);
    olad?.stop();
  });

  test("olad's sACN output shows with its CID, source name, priority and levels", async () => {
    inOla("ola_patch", "-d", devices.e131, "-p", "0", "-u", String(SACN_UNIVERSE));
    inOla("ola_set_priority", "-d", devices.e131, "-p", "0", "-o", "150");
    const chosen = { protocol: "sacn", number: SACN_UNIVERSE };
    const view = await openMonitor({ sacn: [SACN_UNIVERSE], chosen, card: DESK_CARD });
    const stop = keepSetting(SACN_UNIVERSE, SACN_LEVELS);
    try {
      const table = await view.sources((r) => rowOf(r, OLA_CID)?.inMerge === true, 10000);
      const row = rowOf(table, OLA_CID);
      assert.equal(row.ip, OLA_CARD);
      assert.equal(row.name, "OLA peer");
      assert.equal(row.priority, 150);
      assert.equal(row.state, "vysílá");
      assert.equal(row.own, false);
      assert.equal(row.universe, SACN_UNIVERSE);
      const levels = await view.levels(levelsAre(SACN_LEVELS));
      assert.ok(levels.winners.slice(0, SACN_LEVELS.length).every((id) => id === row.id));
    } finally {
      stop();
      view.close();
    }
  });

  test("olad's Art-Net output shows as an Art-Net source named by its ArtPollReply", async () => {
    const chosen = { protocol: "artnet", number: ARTNET_UNIVERSE };
    const view = await openMonitor({ artnet: [ARTNET_UNIVERSE], chosen, card: DESK_CARD });
    // Patching makes olad poll; the desk's reply lists the watched Port-Address.
    inOla("ola_patch", "-d", devices.artNet, "-p", "0", "-u", String(ARTNET_UNIVERSE));
    const stop = keepSetting(ARTNET_UNIVERSE, ARTNET_LEVELS);
    try {
      // olad sends ArtDmx to the nodes whose ArtPollReply lists the
      // Port-Address: the desk's answer to olad's poll brings the data.
      const table = await view.sources((r) => rowOf(r, OLA_CARD)?.name === "OLA peer", 15000);
      const row = rowOf(table, OLA_CARD);
      assert.equal(row.portAddress, ARTNET_UNIVERSE);
      assert.equal(row.state, "vysílá");
      assert.equal(row.inMerge, true);
      await view.levels(levelsAre(ARTNET_LEVELS));
    } finally {
      stop();
      view.close();
    }
  });
});
