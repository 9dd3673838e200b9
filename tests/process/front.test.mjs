// The HTTP front of the real binary: CORS, the static page, the guard against
// foreign pages, quitting and the single instance.
import assert from "node:assert/strict";
import fs from "node:fs";
import { after, before, describe, test } from "node:test";
import { jsonOf, PAGE_ORIGIN, request, sleep, startDesk, stopDesk } from "../lib/desk.mjs";

const CORS = {
  "access-control-allow-origin": "*",
  "access-control-allow-methods": "GET, PUT, POST, OPTIONS",
  "access-control-allow-headers": "Content-Type, Accept",
  "access-control-allow-private-network": "true",
};

function assertCors(reply) {
  for (const [name, value] of Object.entries(CORS)) assert.equal(reply.headers[name], value, name);
}

describe("serving", () => {
  let desk;
  before(async () => (desk = await startDesk()));
  after(() => stopDesk(desk));

  test("OPTIONS on any path answers 204 with the CORS headers only", async () => {
    for (const path of ["/", "/send", "/no/such/file", "/snapshot"]) {
      const reply = await request("OPTIONS", path, { headers: { Origin: "https://elsewhere.example" } });
      assert.equal(reply.status, 204, path);
      assertCors(reply);
      assert.equal(reply.body.length, 0);
      assert.equal(reply.headers["cache-control"], undefined);
      assert.equal(reply.headers["content-length"], undefined);
    }
  });

  test("static files carry their type, no-store and CORS", async () => {
    const cases = [
      ["/", "text/html; charset=utf-8", "assets/index.html"],
      ["/index.html", "text/html; charset=utf-8", "assets/index.html"],
      ["/js/ui.js", "text/javascript; charset=utf-8", "assets/js/ui.js"],
      ["/js/shared/buffer.js", "text/javascript; charset=utf-8", "assets/js/shared/buffer.js"],
      ["/css/app.css", "text/css; charset=utf-8", "assets/css/app.css"],
      ["/favicon.ico", "image/x-icon", "assets/favicon.ico"],
    ];
    for (const [path, type, file] of cases) {
      const reply = await request("GET", path);
      assert.equal(reply.status, 200, path);
      assert.equal(reply.headers["content-type"], type, path);
      assert.equal(reply.headers["cache-control"], "no-store", path);
      assertCors(reply);
      assert.deepEqual(reply.body, fs.readFileSync(new URL(`../../${file}`, import.meta.url)), path);
    }
  });

  test("the favicon is one opaque 16x16 square in 32 bits", async () => {
    const { body } = await request("GET", "/favicon.ico");
    assert.equal(body.length, 1150);
    assert.deepEqual([...body.subarray(0, 6)], [0, 0, 1, 0, 1, 0]);
    assert.equal(body.readUInt16LE(6 + 6), 32); // bit count in the directory entry
    const pixels = body.subarray(22 + 40, 22 + 40 + 1024);
    for (let i = 0; i < 1024; i += 4) assert.deepEqual([...pixels.subarray(i, i + 4)], [0x5a, 0xa1, 0xd6, 0xff]);
  });

  test("HEAD gives the headers without the body", async () => {
    const reply = await request("HEAD", "/js/ui.js");
    assert.equal(reply.status, 200);
    assert.equal(reply.body.length, 0);
    assert.equal(Number(reply.headers["content-length"]), fs.statSync(new URL("../../assets/js/ui.js", import.meta.url)).size);
  });

  test("paths that name no file answer 404 with CORS", async () => {
    for (const path of ["/nothing", "/js/", "/js", "/send/", "/../CMakeLists.txt", "/assets/index.html"]) {
      const reply = await request("GET", path);
      assert.equal(reply.status, 404, path);
      assertCors(reply);
      assert.equal(reply.headers["content-type"], "text/plain; charset=utf-8");
    }
  });

  test("/health and /heartbeat answer any method with the plain success", async () => {
    for (const path of ["/health", "/heartbeat"]) {
      for (const method of ["GET", "POST", "PUT", "DELETE"]) {
        const reply = await request(method, path, { headers: { Origin: "https://elsewhere.example" } });
        assert.equal(reply.status, 200, `${method} ${path}`);
        assert.equal(reply.body.toString(), '{"ok":true}\n');
        assert.equal(reply.headers["content-type"], "application/json");
        assert.equal(reply.headers["cache-control"], undefined);
        assertCors(reply);
      }
    }
  });

  test("GET /quit is refused and the desk keeps serving", async () => {
    const reply = await request("GET", "/quit");
    assert.equal(reply.status, 405);
    assert.deepEqual(jsonOf(reply), { error: "Ukončení je odeslání." });
    assert.equal((await request("GET", "/health")).status, 200);
  });

  test("a foreign Host is refused everywhere", async () => {
    for (const [method, path] of [["GET", "/"], ["GET", "/health"], ["GET", "/snapshot"], ["POST", "/send"], ["POST", "/quit"]]) {
      const reply = await request(method, path, { headers: { Host: "rebound.example:47621" } });
      assert.equal(reply.status, 403, `${method} ${path}`);
      assert.deepEqual(jsonOf(reply), { error: "Požadavek nepatří tomuto programu." });
      assertCors(reply);
    }
    for (const host of ["localhost:47621", "LOCALHOST:47621", "127.0.0.1:47621"]) {
      assert.equal((await request("GET", "/health", { headers: { Host: host } })).status, 200, host);
    }
  });

  test("a foreign Origin may keep alive and store the snapshot but not act", async () => {
    const foreign = { Origin: "https://elsewhere.example" };
    for (const [method, path] of [["POST", "/send"], ["POST", "/send-frame"], ["POST", "/quit"], ["GET", "/quit"]]) {
      const reply = await request(method, path, { headers: foreign, body: "{}" });
      assert.equal(reply.status, 403, `${method} ${path}`);
      assert.deepEqual(jsonOf(reply), { error: "Požadavek z cizí stránky se nepřijímá." });
    }
    assert.equal((await request("PUT", "/snapshot", { headers: foreign, body: "[1]" })).status, 200);
    assert.equal((await request("GET", "/snapshot", { headers: foreign })).body.toString(), "[1]");
    for (const origin of [PAGE_ORIGIN, "http://localhost:47621"]) {
      const reply = await request("POST", "/send", { headers: { Origin: origin }, body: "{}" });
      assert.equal(reply.status, 400, origin);
    }
  });

  test("a Czech reply keeps its letters and escapes markup", async () => {
    const reply = await request("POST", "/send", { body: "[" });
    assert.equal(reply.body.toString("utf8"), '{"error":"Požadavek testu nejde přečíst."}\n');
  });

  test("many requests on one kept-alive connection", async () => {
    const agent = new (await import("node:http")).Agent({ keepAlive: true, maxSockets: 1 });
    const http = await import("node:http");
    const sockets = new Set();
    for (let i = 0; i < 20; i++) {
      await new Promise((resolve, reject) => {
        const req = http.request({ host: "127.0.0.1", port: 47621, path: "/heartbeat", agent }, (res) => {
          sockets.add(res.socket);
          res.resume();
          res.on("end", resolve);
        });
        req.on("error", reject);
        req.end();
      });
    }
    agent.destroy();
    assert.equal(sockets.size, 1);
  });
});

describe("lifecycle", () => {
  test("POST /quit answers, then the process ends with 0", async () => {
    const desk = await startDesk();
    const reply = await request("POST", "/quit", { headers: { Origin: PAGE_ORIGIN } });
    assert.equal(reply.status, 200);
    assert.equal(reply.body.toString(), '{"ok":true}\n');
    const started = Date.now();
    assert.equal(await desk.exited, 0);
    assert.ok(Date.now() - started < 2000);
  });

  test("a second instance leaves at once with 0 and the first keeps serving", async () => {
    const first = await startDesk();
    try {
      const second = await startDesk({ waitForPort: false });
      assert.equal(await second.exited, 0);
      assert.equal(second.output(), "");
      assert.equal((await request("GET", "/health")).status, 200);
      assert.equal(first.proc.exitCode, null);

      // Without the switch, the second one shows the running desk's page.
      const dir = fs.mkdtempSync("/tmp/desk-open-");
      fs.writeFileSync(`${dir}/xdg-open`, `#!/bin/sh\necho "$@" >> ${dir}/opened\n`, { mode: 0o755 });
      const third = await startDesk({ args: [], env: { PATH: `${dir}:${process.env.PATH}` }, waitForPort: false });
      assert.equal(await third.exited, 0);
      await sleep(200);
      assert.equal(fs.readFileSync(`${dir}/opened`, "utf8"), "http://127.0.0.1:47621/\n");
      fs.rmSync(dir, { recursive: true, force: true });
    } finally {
      await stopDesk(first);
    }
  });

  test("a restart binds while old connections linger", async () => {
    let desk = await startDesk();
    await request("GET", "/health");
    await request("POST", "/quit");
    await desk.exited;
    desk = await startDesk();
    assert.equal((await request("GET", "/health")).status, 200);
    await stopDesk(desk);
  });

  test("only the exact switch means background", async () => {
    // Without --background the desk opens the browser; a stand-in xdg-open
    // on PATH records that it was called.
    const dir = fs.mkdtempSync("/tmp/desk-open-");
    fs.writeFileSync(`${dir}/xdg-open`, `#!/bin/sh\necho "$@" >> ${dir}/opened\n`, { mode: 0o755 });
    const env = { PATH: `${dir}:${process.env.PATH}` };
    const cases = [
      [["x", "--background"], false],
      [["--BACKGROUND"], true],
      [["-background"], true],
      [["--background=1"], true],
      [["orvanteel://open"], true],
    ];
    for (const [args, opens] of cases) {
      fs.rmSync(`${dir}/opened`, { force: true });
      const desk = await startDesk({ args, env });
      await sleep(600);
      await request("POST", "/quit");
      await desk.exited;
      const opened = fs.existsSync(`${dir}/opened`) ? fs.readFileSync(`${dir}/opened`, "utf8") : "";
      assert.equal(opened, opens ? "http://127.0.0.1:47621/\n" : "", args.join(" "));
    }
    fs.rmSync(dir, { recursive: true, force: true });
  });
});
