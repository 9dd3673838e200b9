// The watchdog of the real binary: 15 s of grace without any heartbeat, then
// 6 s of silence after the last one. These tests wait in real time.
import assert from "node:assert/strict";
import { test } from "node:test";
import { request, sleep, startDesk, stopDesk } from "../lib/desk.mjs";

test("without any heartbeat the desk ends 15 to 17 s after start", async () => {
  const started = Date.now();
  const desk = await startDesk({ keepAlive: false });
  try {
    assert.equal(await desk.exited, 0);
    const lived = (Date.now() - started) / 1000;
    assert.ok(lived > 14.5 && lived < 17.5, `lived ${lived} s`);
  } finally {
    await stopDesk(desk);
  }
});

test("heartbeats keep it alive; after the last one it ends past 6 s, not at 15 s", async () => {
  const desk = await startDesk({ keepAlive: false });
  try {
    // A 5 s gap is survived.
    await request("GET", "/heartbeat");
    await sleep(5000);
    assert.equal(desk.proc.exitCode, null);
    await request("POST", "/health");
    const last = Date.now();
    await sleep(5000);
    assert.equal(desk.proc.exitCode, null, "ended before 6 s of silence");
    assert.equal(await desk.exited, 0);
    const silent = (Date.now() - last) / 1000;
    assert.ok(silent > 5.9 && silent < 8, `ended ${silent} s after the last heartbeat`);
  } finally {
    await stopDesk(desk);
  }
});
