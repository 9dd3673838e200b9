// Debian's Chromium, driven by playwright-core. Never a downloaded browser.
import { chromium } from "playwright-core";
import fs from "node:fs";
import path from "node:path";

// Playwright gives every launch a fresh, empty profile of its own.
export async function launchBrowser() {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  return { browser, close: () => browser.close() };
}

// Folder for screenshots and other artefacts a person may want to look at.
export function outputDir() {
  const dir = path.resolve(process.env.TEST_OUTPUT || "test-output");
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}
