// OLA's olad as a peer of the desk, in a network namespace of its own joined
// to the desk's by a pair of cards.
//
// olad refuses to run as root and leaves the loopback alone, so a file that
// uses this runs as real root in a plain network namespace (tests/run-node-tests.sh
// does so for tests/peers/) and olad runs as its package user.
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { sleep } from "./desk.mjs";

const OLAD = "/usr/bin/olad";
export const oladMissing = fs.existsSync(OLAD) ? false : "OLA's olad is not installed (Debian package ola)";

// The port of olad's HTTP server, which answers /get_dmx?u=N with a universe's levels.
export const OLA_HTTP_PORT = 9090;

const ip = (...args) => execFileSync("ip", args, { encoding: "utf8" });

// The plugins a test may switch on, with the name olad gives their device.
const DEVICE_NAMES = { e131: "E1\\.31", artnet: "ArtNet" };
// Every other plugin is switched off, so that none looks for hardware or takes other ports.
const OTHER_PLUGINS = [
  "dummy", "espnet", "ftdidmx", "gpio", "karate", "kinet", "milinst", "opendmx", "openpixelcontrol", "osc",
  "pathport", "renard", "sandnet", "shownet", "spi", "stageprofi", "uartdmx", "usbdmx", "usbserial",
];

function writeConfig(dir, { instanceName, plugins }) {
  const lines = (settings) => Object.entries(settings).map(([key, value]) => `${key} = ${value}\n`).join("");
  for (const plugin of [...OTHER_PLUGINS, ...Object.keys(DEVICE_NAMES)]) {
    const settings = plugins[plugin] ? { enabled: true, ...plugins[plugin] } : { enabled: false };
    fs.writeFileSync(path.join(dir, `ola-${plugin}.conf`), lines(settings));
  }
  // olad names its sACN source after the server instance.
  fs.writeFileSync(path.join(dir, "ola-server.conf"), lines({ "instance-name": instanceName }));
  // olad writes its settings back to the folder.
  const id = (flag) => Number(execFileSync("id", [flag, "olad"], { encoding: "utf8" }));
  for (const name of [".", ...fs.readdirSync(dir)]) fs.chownSync(path.join(dir, name), id("-u"), id("-g"));
}

// Starts olad with `plugins` ({e131: settings, artnet: settings}, each
// plugin's ola-<name>.conf) on a card at `olaCard`, joined to the desk's card
// at `deskCard`; with `http`, its HTTP server listens on its card. Resolves
// once olad has made a device for every plugin, with `devices` ({e131,
// artNet}: device numbers), `run` (a command in olad's namespace), `log`
// and `stop`.
export async function startOlad({ deskCard, olaCard, plugins, instanceName = "OLA peer", http = false }) {
  const configDir = fs.mkdtempSync(path.join(os.tmpdir(), "olad-"));
  writeConfig(configDir, { instanceName, plugins });
  const httpFlags = http ? `-i ${olaCard} -p ${OLA_HTTP_PORT} --no-http-quit` : "--no-http";
  // The child waits for a line on its input, by which time its card is set up, then becomes olad.
  const script = `read -r go && exec runuser -u olad -- ${OLAD} -c ${configDir} ${httpFlags} --no-register-with-dns-sd -l 2`;
  const olad = spawn("unshare", ["-n", "bash", "-c", script], { stdio: ["pipe", "ignore", "pipe"], detached: true });
  let log = "";
  olad.stderr.on("data", (chunk) => (log = (log + chunk).slice(-4000)));
  const run = (command, ...args) =>
    execFileSync("nsenter", ["-t", String(olad.pid), "-n", command, ...args], { encoding: "utf8" });
  const stop = () => {
    if (olad.exitCode === null) process.kill(-olad.pid, "SIGKILL");
    try {
      ip("link", "del", "desk-ola");
    } catch {
      // gone with olad's namespace
    }
    fs.rmSync(configDir, { recursive: true, force: true });
  };
  try {
    // The child is in a namespace of its own once unshare has run bash.
    const namespace = (pid) => fs.readlinkSync(`/proc/${pid}/ns/net`);
    for (let tries = 0; tries < 100 && namespace(olad.pid) === namespace("self"); tries++) await sleep(20);
    ip("link", "add", "desk-ola", "type", "veth", "peer", "name", "ola-desk");
    ip("link", "set", "ola-desk", "netns", String(olad.pid));
    // With its broadcast address: olad's Art-Net polls and replies go to the card's.
    ip("addr", "add", `${deskCard}/24`, "brd", "+", "dev", "desk-ola");
    ip("link", "set", "desk-ola", "up");
    ip("route", "replace", "224.0.0.0/4", "dev", "desk-ola");
    run("ip", "link", "set", "lo", "up");
    run("ip", "addr", "add", `${olaCard}/24`, "brd", "+", "dev", "ola-desk");
    run("ip", "link", "set", "ola-desk", "up");
    run("ip", "route", "add", "224.0.0.0/4", "dev", "ola-desk");
    olad.stdin.write("go\n");
    // olad answers its clients once its plugins have made their devices.
    const deadline = Date.now() + 20000;
    for (;;) {
      let listing = "";
      try {
        listing = run("ola_dev_info");
      } catch {
        // not listening yet
      }
      const device = (plugin) => listing.match(new RegExp(`Device (\\d+): ${DEVICE_NAMES[plugin]}`))?.[1];
      if (Object.keys(plugins).every(device)) {
        const devices = { e131: device("e131"), artNet: device("artnet") };
        return { devices, run, log: () => log, stop };
      }
      if (Date.now() > deadline || olad.exitCode !== null) throw new Error(`olad did not start: ${log}`);
      await sleep(200);
    }
  } catch (error) {
    stop();
    throw error;
  }
}
