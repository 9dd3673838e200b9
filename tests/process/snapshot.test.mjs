// The project snapshot held by the real binary.
import assert from "node:assert/strict";
import fs from "node:fs";
import net from "node:net";
import { after, before, test } from "node:test";
import { jsonOf, request, sleep, startDesk, stopDesk, udpListen } from "../lib/desk.mjs";
import { openSocket } from "../lib/websocket.mjs";
import { burstMessage, claimMessage, updateMessage } from "../../assets/js/worker/level-messages.js";

let desk;
before(async () => (desk = await startDesk()));
after(() => stopDesk(desk));

const get = () => request("GET", "/snapshot");

test("a fresh desk holds exactly {}", async () => {
  const reply = await get();
  assert.equal(reply.status, 200);
  assert.equal(reply.headers["content-type"], "application/json");
  assert.equal(reply.headers["cache-control"], undefined);
  assert.equal(reply.body.toString(), "{}");
});

test("valid JSON is stored byte for byte", async () => {
  const bodies = ["null", '{"project_name":"Hala <A> & B"}\n', "  [1, 2 ,3]  ", '"text"', "-1.5e3", '{"č":"ř"}'];
  for (const body of bodies) {
    const put = await request("PUT", "/snapshot", { body });
    assert.equal(put.status, 200, body);
    assert.deepEqual(jsonOf(put), { ok: true });
    assert.equal((await get()).body.toString(), body);
  }
});

test("refused bodies keep the previous snapshot", async () => {
  await request("PUT", "/snapshot", { body: '{"kept":true}' });
  for (const body of ["", " ", "{}{}", "{} x", "[1,", "{'a':1}", "nul"]) {
    const reply = await request("PUT", "/snapshot", { body });
    assert.equal(reply.status, 400, JSON.stringify(body));
    assert.deepEqual(jsonOf(reply), { error: "Kopie projektu není JSON." });
  }
  assert.equal((await get()).body.toString(), '{"kept":true}');
});

test("other methods get 405", async () => {
  for (const method of ["POST", "DELETE", "HEAD"]) {
    const reply = await request(method, "/snapshot", { body: method === "HEAD" ? undefined : "{}" });
    assert.equal(reply.status, 405, method);
    if (method !== "HEAD") assert.deepEqual(jsonOf(reply), { error: "Snapshot je čtení nebo zápis." });
  }
});

test("methods are compared exactly", async () => {
  // Node's client upper-cases methods, so this one goes out by hand.
  const net = await import("node:net");
  const socket = net.connect(47621, "127.0.0.1");
  socket.write("get /snapshot HTTP/1.1\r\nHost: 127.0.0.1:47621\r\nConnection: close\r\n\r\n");
  let text = "";
  for await (const chunk of socket) text += chunk;
  assert.match(text, /^HTTP\/1\.1 405 /);
  assert.ok(text.endsWith('{"error":"Snapshot je čtení nebo zápis."}\n'));
});

test("a large project round-trips, and past 32 MiB only the first 32 MiB count", async () => {
  const fixtures = Array.from({ length: 20000 }, (_, i) => ({ id: i, name: `Fixture ${i}`, channels: [1, 2, 3] }));
  const big = JSON.stringify({ fixtures });
  assert.equal((await request("PUT", "/snapshot", { body: big })).status, 200);
  assert.equal((await get()).body.toString(), big);

  const limit = 32 * 1024 * 1024;
  // The value ends within the limit and only white space follows up to it.
  const padded = "{}" + " ".repeat(limit - 2) + "garbage past the limit";
  assert.equal((await request("PUT", "/snapshot", { body: padded })).status, 200);
  assert.equal((await get()).body.length, limit);

  // A value that does not end within the limit is cut and refused.
  const long = '["' + "x".repeat(limit) + '"]';
  const refused = await request("PUT", "/snapshot", { body: long });
  assert.equal(refused.status, 400);
  assert.deepEqual(jsonOf(refused), { error: "Kopie projektu není JSON." });
  assert.equal((await get()).body.length, limit);
});

// GETs whose replies nobody reads: each connection asks and never reads.
async function unreadGets(count) {
  return Promise.all(
    Array.from({ length: count }, () => new Promise((resolve, reject) => {
      const socket = net.connect(47621, "127.0.0.1", () => {
        socket.pause();
        socket.write("GET /snapshot HTTP/1.1\r\nHost: 127.0.0.1:47621\r\n\r\n");
        resolve(socket);
      });
      socket.on("error", reject);
    })),
  );
}

const residentMiB = () => Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${desk.proc.pid}/status`, "utf8"))[1]) / 1024;

test("replies share the stored snapshot: unread ones hold one copy, and a few replaced ones at most", async () => {
  const big = (tag) => JSON.stringify({ tag, pad: "x".repeat(30 * 1024 * 1024) });
  assert.equal((await request("PUT", "/snapshot", { body: big("a") })).status, 200);
  const before = residentMiB();
  let readers = await unreadGets(40);
  try {
    await sleep(1000);
    const held = residentMiB();
    // A copy per reply would be 1.2 GB.
    assert.ok(held - before < 40, `${before.toFixed(0)} MiB before, ${held.toFixed(0)} MiB with 40 unread replies`);

    // Each replaced snapshot stays while unread replies hold it; past two, storing waits.
    assert.equal((await request("PUT", "/snapshot", { body: big("b") })).status, 200);
    readers.push(...(await unreadGets(2)));
    await sleep(300);
    assert.equal((await request("PUT", "/snapshot", { body: big("c") })).status, 200);
    readers.push(...(await unreadGets(2)));
    await sleep(300);
    const refused = await request("PUT", "/snapshot", { body: big("d") });
    assert.equal(refused.status, 503);
    assert.deepEqual(jsonOf(refused), { error: "Program je přetížený, zkus to znovu." });
    assert.ok(residentMiB() - before < 250, `${residentMiB().toFixed(0)} MiB with three snapshots held`);

    // Output goes on meanwhile.
    const sacn = await udpListen(5568, { group: "239.255.0.67" });
    const socket = await openSocket();
    try {
      socket.sendBinary(claimMessage(Array(16).fill(7)));
      assert.equal((await socket.result()).owner, true);
      const routes = Array.from({ length: 99 }, (_, i) => ({ protocol: "sacn", out: i + 1 }));
      socket.sendBinary(updateMessage({ routes, active: [67] }, (text) => text.split(".").map(Number)));
      const before = (await socket.result()).framesSent;
      for (let n = 1; n <= 10; n++) {
        socket.sendBinary(burstMessage(1));
        const answer = await socket.result();
        assert.equal(answer.framesSent - before, n);
        assert.equal(answer.lastError, "");
      }
      await sacn.waitFor(10);
    } finally {
      socket.close();
      await sacn.close();
    }

    for (const reader of readers) reader.destroy();
    readers = [];
    const deadline = Date.now() + 5000;
    let stored;
    do {
      await sleep(100);
      stored = await request("PUT", "/snapshot", { body: '{"tag":"d"}' });
    } while (stored.status === 503 && Date.now() < deadline);
    assert.equal(stored.status, 200);
    assert.equal((await get()).body.toString(), '{"tag":"d"}');
  } finally {
    for (const reader of readers) reader.destroy();
  }
});
