// Debian's Chromium, driven by playwright-core. Never a downloaded browser.
import assert from "node:assert/strict";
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

// How long a page may take to boot (read its first snapshot) on a slow, busy
// machine. Seconds as a rule; once, with two files' browsers and desks beside
// two busy processes on two cores, a first page took more than 30 s.
export const PAGE_READY_MS = 60000;

// Conditions in a page are checked on a timer: checks on animation frames
// (Playwright's default) can starve on a busy machine, so that a wait times
// out on a page that is long done.
export const POLL_MS = 100;

// Resolves once the desk page marks itself ready (its first snapshot read).
// A page that does not says what it was still waiting for.
export async function waitForReady(page) {
  watchRequests(page);
  try {
    await page.waitForFunction(() => document.documentElement.dataset.ready === "true", null, {
      timeout: PAGE_READY_MS,
      polling: POLL_MS,
    });
  } catch (error) {
    const open = [...page.openRequests].join(", ") || "none";
    const failed = page.failedRequests.join(", ") || "none";
    error.message += `; requests unanswered: ${open}; failed: ${failed}; script errors: ${JSON.stringify(page.errors || [])}`;
    throw error;
  }
}

// Keeps `page.openRequests`, the requests of the page not yet answered, and
// `page.failedRequests`, those that failed or were answered with an error.
function watchRequests(page) {
  if (page.openRequests) return;
  page.openRequests = new Set();
  page.failedRequests = [];
  const name = (request) => `${request.method()} ${new URL(request.url()).pathname}`;
  page.on("request", (request) => page.openRequests.add(name(request)));
  page.on("requestfinished", (request) => page.openRequests.delete(name(request)));
  page.on("requestfailed", (request) => {
    page.openRequests.delete(name(request));
    page.failedRequests.push(`${name(request)} (${request.failure()?.errorText})`);
  });
  page.on("response", (response) => {
    if (response.status() >= 400) page.failedRequests.push(`${name(response.request())} (${response.status()})`);
  });
}

// A fresh desk page in a context of its own (own storage, seeded once with
// `storage`), booted. `page.done()` checks for script errors and closes it.
export async function openDeskPage(browser, url, { storage = {}, viewport = { width: 1280, height: 900 } } = {}) {
  const context = await browser.newContext({ viewport });
  if (Object.keys(storage).length) {
    await context.addInitScript((items) => {
      if (sessionStorage.getItem("seeded")) return;
      for (const [key, value] of Object.entries(items)) localStorage.setItem(key, value);
      sessionStorage.setItem("seeded", "1");
    }, storage);
  }
  const page = await context.newPage();
  page.setDefaultTimeout(10000);
  const waitForFunction = page.waitForFunction.bind(page);
  page.waitForFunction = (fn, arg, options = {}) => waitForFunction(fn, arg, { polling: POLL_MS, ...options });
  page.errors = [];
  page.on("pageerror", (error) => page.errors.push(error.message));
  watchRequests(page);
  await page.goto(url);
  await waitForReady(page);
  page.done = async () => {
    assert.deepEqual(page.errors, [], "no script errors");
    await context.close();
  };
  return page;
}

// Reloads a desk page and waits until it is booted again.
export async function reloadDeskPage(page) {
  await page.reload();
  await waitForReady(page);
}

// Runs `fn(state, arg)` in the page against its state module (the page keeps
// no globals); `fn` is sent as source, so it may use only its arguments and
// what the page offers. It may import page modules itself.
export function inPage(page, fn, arg) {
  return page.evaluate(
    async ([source, value]) => {
      const { state } = await import("/js/page/state.js");
      return (0, eval)("(" + source + ")")(state, value);
    },
    [fn.toString(), arg],
  );
}

// Runs `check` until it passes or `ms` have gone by: what the page draws
// after a scan or a reply may come a moment after the action that asked.
export async function eventually(check, ms = 6000) {
  const deadline = Date.now() + ms;
  for (;;) {
    try {
      return await check();
    } catch (error) {
      if (Date.now() > deadline) throw error;
      await new Promise((resolve) => setTimeout(resolve, POLL_MS));
    }
  }
}
