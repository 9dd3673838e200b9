// Who drives the fixture under test, end to end: the real page tests a
// fixture through the real service, whose monitor hears nobody at first
// ("bez dat"), then the desk's own sACN stream and a console that starts at
// priority 150. The fixture list marks "přebíjí jiný zdroj" and the status
// panel says who wins; "Priorita sACN" set to 200 wins the fixture back.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { PAGE_ORIGIN, startDesk, stopDesk } from "../lib/desk.mjs";
import { eventually, launchBrowser, openDeskPage } from "../lib/browser.mjs";
import { cidOf } from "../lib/monitor-packets.mjs";
import { sacnSource, slots } from "../lib/monitor-client.mjs";
import { exportHtml, importExport } from "./desk-page.mjs";

// Every page universe to the sACN universe of its number.
const ROUTES = JSON.stringify(Array.from({ length: 99 }, (_, i) => ({ protocol: "sacn", out: i + 1 })));
const WAIT_MS = 15000;

let desk;
let chromium;
let page;
let console_;

before(async () => {
  desk = await startDesk();
  chromium = await launchBrowser();
  page = await openDeskPage(chromium.browser, PAGE_ORIGIN + "/", { storage: { "orvanteel.dmxRoutes": ROUTES } });
  await importExport(page, exportHtml([1]), 1);
});

after(async () => {
  if (console_) await console_.close();
  if (chromium) await chromium.close();
  await stopDesk(desk);
});

const mark = () => page.locator("#fixtures td.mark").textContent();
const reach = () =>
  page.evaluate(() => {
    const entry = [...document.querySelectorAll("#status > div")].find((div) => div.querySelector("dt").textContent === "Výstup");
    return entry ? entry.querySelector("dd").textContent : "";
  });

test("a silent universe, then a console at priority 150 over the tested fixture; Priorita sACN 200 wins it back", async () => {
  // Nobody sends on sACN 1 yet: once its sources had time to be heard, the fixture has no data.
  await eventually(async () => assert.equal(await mark(), "bez dat"), WAIT_MS);

  await page.click("#fixtures tr:nth-child(1)");
  await page.keyboard.press("Enter");
  // The desk's own stream comes round through the monitor.
  await eventually(async () => assert.equal(await reach(), "Výstup vyhrává"), WAIT_MS);
  assert.equal(await mark(), "");

  console_ = await sacnSource("127.0.0.1", {
    cid: cidOf(0x51),
    name: "Konzole Čtyřka",
    universe: 1,
    priority: 150,
    slots: slots([[1, 77]]),
  });
  console_.every(40);
  await eventually(async () => assert.match(await mark(), /^přebíjí jiný zdroj/), WAIT_MS);
  const title = await page.locator("#fixtures td.mark").getAttribute("title");
  assert.match(title, /^přebíjí jiný zdroj: Konzole Čtyřka 127\.0\.0\.1 \(priorita 150\) vyhrává 1 z 1 kanálu$/m);
  await eventually(async () => assert.match(await reach(), /^Výstup nevyhrává: Konzole Čtyřka 127\.0\.0\.1 \(priorita 150\)/));

  await page.click("[data-page=settings]");
  await page.click("[data-setting=network]");
  const field = page.locator("#net-priority");
  await field.fill("200");
  await field.press("Enter");
  await field.blur();
  await page.click("[data-page=test]");
  await eventually(async () => assert.equal(await mark(), ""), WAIT_MS);
  await eventually(async () => assert.equal(await reach(), "Výstup vyhrává"));
});
