// A fresh Wine prefix whose user is Czech, as a new Windows user would be:
// Wine names the profile after USER and takes the code pages from the locale
// (ACP 1250, OEM 852). One prefix per test file.
import assert from "node:assert/strict";
import { execFile, spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { request, sleep } from "../lib/desk.mjs";

export const run = promisify(execFile);
export const userName = "Jiří Novák";

export function czechUser() {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "desk-wine-"));
  const prefix = path.join(scratch, "prefix");
  const env = {
    ...process.env,
    WINEPREFIX: prefix,
    WINEDEBUG: "-all",
    // Nothing may try to open a real browser, install Mono/Gecko or write
    // menu entries for the Linux desktop.
    WINEDLLOVERRIDES: "mscoree,mshtml=;winebrowser.exe=d;winemenubuilder.exe=d",
    USER: userName,
    HOME: path.join(scratch, "home"),
    LANG: "cs_CZ.UTF-8",
    LC_ALL: "cs_CZ.UTF-8",
  };
  const drive = path.join(prefix, "drive_c");
  const profile = `C:\\users\\${userName}`;
  const probe = path.join(scratch, "user-value.exe");

  // The Czech locale, generated into our own folder where the machine lacks it.
  function czechLocale() {
    const installed = spawnSync("locale", ["-a"], { encoding: "utf8" }).stdout ?? "";
    if (/^cs_CZ\.utf-?8$/im.test(installed)) return {};
    const folder = path.join(scratch, "locale");
    fs.mkdirSync(folder);
    const made = spawnSync("localedef", ["-i", "cs_CZ", "-f", "UTF-8", path.join(folder, "cs_CZ.UTF-8")]);
    assert.ok(fs.existsSync(path.join(folder, "cs_CZ.UTF-8")), `localedef failed: ${made.stderr}`);
    return { LOCPATH: folder };
  }

  return {
    scratch,
    env,
    profile,
    roaming: `${profile}\\AppData\\Roaming`,
    local: `${profile}\\AppData\\Local`,
    // A Windows path of the prefix as the same place seen from Linux.
    unixOf: (windowsPath) => path.join(drive, ...windowsPath.slice(3).split("\\")),

    // Makes the prefix and the registry probe.
    async boot() {
      Object.assign(env, czechLocale());
      fs.mkdirSync(env.HOME);
      await run("wineboot", ["-i"], { env });
      await this.buildHelper("user-value", probe);
    },

    // The small Windows helpers of these tests, built with MinGW like the desk.
    async buildHelper(name, output) {
      await run("x86_64-w64-mingw32-gcc-posix", ["-municode", "-O1", "-o", output, path.join("tests/wine", `${name}.c`)]);
    },

    // Starts a Windows program without waiting; `exited` gives its exit code.
    start(program, args = []) {
      const proc = spawn("wine", [program, ...args], { env, stdio: "ignore" });
      const exited = new Promise((resolve) => proc.once("exit", (code) => resolve(code)));
      return { proc, exited };
    },

    // A value of the user's registry, read by a wide call and printed as UTF-8
    // (reg.exe would print it in the console's code page); undefined when
    // there is none.
    async userValue(key, name) {
      try {
        const args = [probe, key, ...(name === undefined ? [] : [name])];
        const { stdout } = await run("wine", args, { env, encoding: "buffer" });
        return stdout.toString("utf8");
      } catch (error) {
        if (error.code === 1) return undefined;
        throw error;
      }
    },

    async finish() {
      await run("wineserver", ["-k"], { env }).catch(() => {});
      fs.rmSync(scratch, { recursive: true, force: true });
    },
  };
}

export async function waitForHealth(seconds = 30) {
  for (let i = 0; i < seconds * 5; i++) {
    try {
      if ((await request("GET", "/health", { timeout: 1000 })).status === 200) return;
    } catch {}
    await sleep(200);
  }
  throw new Error(`the desk under Wine did not answer within ${seconds} s`);
}
