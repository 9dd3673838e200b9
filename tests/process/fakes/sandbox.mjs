// A throw-away user for process tests: home, configuration and data folders
// in a temporary directory, and a PATH that holds only our stand-in programs,
// so the desk never reaches a real dialog, xdg-mime or browser.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const fakes = path.dirname(fileURLToPath(import.meta.url));
const programs = { zenity: "dialog", kdialog: "dialog", "xdg-mime": "xdg-mime", "xdg-open": "xdg-open" };

export function makeSandbox(prefix = "desk-user-") {
  const root = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), prefix)));
  const dirs = {};
  for (const name of ["home", "config", "data", "bin", "log", "files", "tmp"]) {
    dirs[name] = path.join(root, name);
    fs.mkdirSync(dirs[name]);
  }
  const sandbox = {
    root,
    ...dirs,
    // Environment for startDesk: our folders, and nothing on PATH but the fakes.
    env: {
      HOME: dirs.home,
      XDG_CONFIG_HOME: dirs.config,
      XDG_DATA_HOME: dirs.data,
      TMPDIR: dirs.tmp,
      PATH: dirs.bin,
      FAKE_LOG_DIR: dirs.log,
    },
    listFile: path.join(dirs.config, "orvanteel", "recent-html.json"),
    // Puts exactly these stand-ins on PATH (it can change while the desk runs).
    useFakes(names) {
      for (const entry of fs.readdirSync(dirs.bin)) fs.unlinkSync(path.join(dirs.bin, entry));
      for (const name of names) fs.symlinkSync(path.join(fakes, programs[name]), path.join(dirs.bin, name));
    },
    // Sets one control file of the fakes (undefined removes it).
    control(name, content) {
      const file = path.join(dirs.log, name);
      if (content === undefined) fs.rmSync(file, { force: true });
      else fs.writeFileSync(file, content);
    },
    clearLog() {
      for (const entry of fs.readdirSync(dirs.log)) fs.rmSync(path.join(dirs.log, entry), { force: true });
    },
    logged(name) {
      const file = path.join(dirs.log, name);
      return fs.existsSync(file) ? fs.readFileSync(file, "utf8") : undefined;
    },
    // Arguments a fake recorded, one per line.
    argsOf(name) {
      const text = sandbox.logged(`${name}.args`);
      return text === undefined ? undefined : text.split("\n").slice(0, -1);
    },
    // Command line of the process that ran a fake.
    callerOf(name) {
      const text = sandbox.logged(`${name}.caller`);
      return text === undefined ? undefined : text.split("\0").slice(0, -1);
    },
    remove: () => fs.rmSync(root, { recursive: true, force: true }),
  };
  sandbox.useFakes(["zenity", "xdg-mime"]);
  return sandbox;
}
