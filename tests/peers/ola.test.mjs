// OLA's olad as an independent peer of the desk's input monitor: olad sends
// sACN and Art-Net from a namespace of its own, joined to the desk's by a
// pair of cards, and the desk must show its CID, names, priority and levels.
//
// olad refuses to run as root and leaves the loopback alone, so this file
// runs as real root in a plain network namespace (tests/run-node-tests.sh
// does so for tests/peers/) and starts olad as its package user.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { sleep, startDesk, stopDesk } from "../lib/desk.mjs";
import { openMonitor, rowOf } from "../lib/monitor-client.mjs";

const OLAD = "/usr/bin/olad";
const skip = fs.existsSync(OLAD) ? false : "OLA's olad is not installed (Debian package ola)";

const DESK_CARD = "10.61.0.1";
const OLA_CARD = "10.61.0.2";
const OLA_CID = "4f4c41440000400080000000000000e1";
const OLA_CID_TEXT = "4f4c4144-0000-4000-8000-0000000000e1";
const SACN_UNIVERSE = 7;
const ARTNET_UNIVERSE = 9; // olad's universe; its Port-Address is Net 0, Sub-Net 0, port 9
const SACN_LEVELS = [255, 128, 0, 64];
const ARTNET_LEVELS = [10, 20, 30];

const ip = (...args) => execFileSync("ip", args, { encoding: "utf8" });

// Every olad plugin but the two under test is switched off, so that none
// looks for hardware or takes other ports.
const OTHER_PLUGINS = [
  "dummy", "espnet", "ftdidmx", "gpio", "karate", "kinet", "milinst", "opendmx", "openpixelcontrol", "osc",
  "pathport", "renard", "sandnet", "shownet", "spi", "stageprofi", "uartdmx", "usbdmx", "usbserial",
];

function writeConfig(dir) {
  for (const plugin of OTHER_PLUGINS) fs.writeFileSync(path.join(dir, `ola-${plugin}.conf`), "enabled = false\n");
  const lines = (settings) => Object.entries(settings).map(([key, value]) => `${key} = ${value}\n`).join("");
  // olad names its sACN source after the server instance.
  fs.writeFileSync(path.join(dir, "ola-server.conf"), lines({ "instance-name": "OLA peer" }));
  fs.writeFileSync(
    path.join(dir, "ola-e131.conf"),
    lines({ enabled: true, ip: OLA_CARD, cid: OLA_CID_TEXT, input_ports: 0, output_ports: 1, prepend_hostname: false }),
  );
  fs.writeFileSync(
    path.join(dir, "ola-artnet.conf"),
    lines({
      enabled: true,
      ip: OLA_CARD,
      short_name: "OLA peer",
      long_name: "OLA peer of the desk",
      net: 0,
      subnet: 0,
      output_ports: 1,
    }),
  );
  // olad writes its settings back to the folder.
  const id = (flag) => Number(execFileSync("id", [flag, "olad"], { encoding: "utf8" }));
  for (const name of [".", ...fs.readdirSync(dir)]) fs.chownSync(path.join(dir, name), id("-u"), id("-g"));
}

// olad in a namespace of its own: the child waits for a line on its input,
// by which time its card is set up, then becomes olad.
let olad;
let configDir;
const inOla = (command, ...args) =>
  execFileSync("nsenter", ["-t", String(olad.pid), "-n", command, ...args], { encoding: "utf8" });

async function startOlad() {
  configDir = fs.mkdtempSync(path.join(os.tmpdir(), "olad-"));
  writeConfig(configDir);
  const script = `read -r go && exec runuser -u olad -- ${OLAD} -c ${configDir} --no-http --no-register-with-dns-sd -l 2`;
  olad = spawn("unshare", ["-n", "bash", "-c", script], { stdio: ["pipe", "ignore", "pipe"], detached: true });
  let log = "";
  olad.stderr.on("data", (chunk) => (log = (log + chunk).slice(-4000)));
  olad.log = () => log;
  // The child is in its own namespace once unshare has run bash.
  for (let tries = 0; tries < 100 && !inOla("ip", "-o", "link").includes("lo:"); tries++) await sleep(20);
  ip("link", "add", "desk-ola", "type", "veth", "peer", "name", "ola-desk");
  ip("link", "set", "ola-desk", "netns", String(olad.pid));
  // With its broadcast address: olad polls and replies to the card's.
  ip("addr", "add", `${DESK_CARD}/24`, "brd", "+", "dev", "desk-ola");
  ip("link", "set", "desk-ola", "up");
  ip("route", "replace", "224.0.0.0/4", "dev", "desk-ola");
  inOla("ip", "link", "set", "lo", "up");
  inOla("ip", "addr", "add", `${OLA_CARD}/24`, "brd", "+", "dev", "ola-desk");
  inOla("ip", "link", "set", "ola-desk", "up");
  inOla("ip", "route", "add", "224.0.0.0/4", "dev", "ola-desk");
  olad.stdin.write("go\n");
  // olad answers its clients once both plugins have made their devices.
  const deadline = Date.now() + 20000;
  for (;;) {
    let devices = "";
    try {
      devices = inOla("ola_dev_info");
    } catch {
      // not listening yet
    }
    const id = (name) => devices.match(new RegExp(`Device (\\d+): ${name}`))?.[1];
    if (id("E1\\.31") && id("ArtNet")) return { e131: id("E1\\.31"), artNet: id("ArtNet") };
    if (Date.now() > deadline || olad.exitCode !== null) throw new Error(`olad did not start: ${olad.log()}`);
    await sleep(200);
  }
}

function stopOlad() {
  if (olad && olad.exitCode === null) process.kill(-olad.pid, "SIGKILL");
  try {
    ip("link", "del", "desk-ola");
  } catch {
    // gone with olad's namespace
  }
  if (configDir) fs.rmSync(configDir, { recursive: true, force: true });
}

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
    devices = await startOlad();
    desk = await startDesk();
  });
  after(async () => {
    await stopDesk(desk);
    stopOlad();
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
