// The project snapshot held by the real binary.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { jsonOf, request, startDesk, stopDesk } from "../lib/desk.mjs";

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
