// The HTTP front under clients that misbehave: idle and stalled connections,
// the connection cap, bodies that break off, methods the table does not name,
// bodies the JSON reader refuses, quitting, and the log.
import assert from "node:assert/strict";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { spawn } from "node:child_process";
import { after, before, describe, test } from "node:test";
import { DESK_PORT, deskBin, jsonOf, PAGE_ORIGIN, request, sleep, startDesk, stopDesk } from "../lib/desk.mjs";
import { artDmx } from "../lib/packets.mjs";
import { openSocket } from "../lib/websocket.mjs";

const PACKET = artDmx(0).toString("base64");

// Opens a connection and resolves once it is up.
function connect() {
  return new Promise((resolve, reject) => {
    const socket = net.connect(DESK_PORT, "127.0.0.1");
    socket.once("connect", () => resolve(socket));
    socket.once("error", reject);
  });
}

// Sends raw bytes (half-closing afterwards when `end`), collects everything
// the desk sends until it closes, and splits the reply.
async function exchange(chunks, { end = false, ms = 10000 } = {}) {
  const socket = await connect();
  const received = [];
  const closed = new Promise((resolve) => {
    socket.on("data", (data) => received.push(data));
    socket.on("error", () => {});
    socket.on("close", resolve);
  });
  for (const chunk of chunks) {
    socket.write(chunk);
    await sleep(20);
  }
  if (end) socket.end();
  const timer = setTimeout(() => socket.destroy(), ms);
  await closed;
  clearTimeout(timer);
  const bytes = Buffer.concat(received);
  const [head, ...rest] = bytes.toString("utf8").split("\r\n\r\n");
  return { status: Number(head.split(" ")[1]), head, body: rest.join("\r\n\r\n"), bytes };
}

function chunked(method, target, firstChunk, broken) {
  const head = `${method} ${target} HTTP/1.1\r\nHost: 127.0.0.1:47621\r\nTransfer-Encoding: chunked\r\n\r\n`;
  const chunk = `${Buffer.byteLength(firstChunk).toString(16)}\r\n${firstChunk}\r\n`;
  return [head + chunk, broken];
}

// Resolves with the milliseconds until the socket is closed by the desk.
// Replies are read and dropped, so that the end of the stream is seen.
function closedAfter(socket) {
  const started = Date.now();
  return new Promise((resolve) => {
    socket.on("error", () => {});
    socket.on("close", () => resolve(Date.now() - started));
    socket.resume();
  });
}

describe("connections", () => {
  let desk;
  before(async () => (desk = await startDesk()));
  after(() => stopDesk(desk));

  test("past the connection cap new connections get the short 503; /health answers until then and after", async () => {
    const sockets = [];
    try {
      while (sockets.length < 1000) sockets.push(...(await Promise.all(Array.from({ length: 100 }, connect))));
      assert.equal((await request("GET", "/health")).status, 200, "with 1,000 idle connections");
      while (sockets.length < 4096 - 1) sockets.push(...(await Promise.all(Array.from({ length: Math.min(200, 4095 - sockets.length) }, connect))));
      // One more fills the cap; its answer shows that the desk has taken every
      // connection so far, so the one after it is refused.
      const last = await connect();
      sockets.push(last);
      const answered = new Promise((resolve) => last.once("data", resolve));
      last.write("GET /heartbeat HTTP/1.1\r\nHost: 127.0.0.1:47621\r\n\r\n");
      await answered;
      const refused = await exchange([], { ms: 5000 });
      assert.equal(refused.status, 503);
      assert.deepEqual(JSON.parse(refused.body), { error: "Program je přetížený, zkus to znovu." });
      assert.match(refused.head, /\r\nConnection: close/i);
      // Past the cap the routes that keep the desk alive are still answered.
      const pastCap = [["GET", "/health", 200], ["POST", "/heartbeat", 200], ["GET", "/snapshot", 503], ["GET", "/", 503]];
      for (const [method, target, status] of pastCap) {
        let answer;
        for (let attempt = 0; attempt < 3; attempt++) {
          answer = await exchange([`${method} ${target} HTTP/1.1\r\nHost: 127.0.0.1:47621\r\n\r\n`], { ms: 5000 });
          if (/\r\nConnection: close/i.test(answer.head)) break;
          // A heartbeat of startDesk's own held a place while the cap filled
          // and has let it go since: take the place again and ask once more.
          sockets.push(await connect());
        }
        assert.equal(answer.status, status, `${method} ${target}`);
        assert.match(answer.head, /\r\nConnection: close/i, `${method} ${target}`);
      }
      for (const socket of sockets.splice(0, 20)) socket.destroy();
      let health;
      const deadline = Date.now() + 10000;
      while (Date.now() < deadline) {
        health = await request("GET", "/health").catch((error) => ({ status: String(error) }));
        if (health.status === 200) break;
        await sleep(100);
      }
      assert.equal(health.status, 200, "after some connections closed");
    } finally {
      for (const socket of sockets) socket.destroy();
    }
  });

  test("stalled connections: unfinished bodies do not hold /health; they close after 15 s, idle ones after 30 s", async () => {
    const idle = await connect();
    const idleClosed = closedAfter(idle);
    const stalled = [];
    for (const target of ["/send", "/snapshot", "/discover", "/open-recent", "/health"]) {
      for (let i = 0; i < 10; i++) {
        const socket = await connect();
        const method = target === "/snapshot" ? "PUT" : "POST";
        socket.write(`${method} ${target} HTTP/1.1\r\nHost: 127.0.0.1:47621\r\nContent-Length: 1000\r\n\r\n{"ip":`);
        stalled.push(closedAfter(socket));
      }
    }
    for (let i = 0; i < 5; i++) assert.equal((await request("POST", "/health")).status, 200);
    const kept = await connect();
    kept.write("GET /heartbeat HTTP/1.1\r\nHost: 127.0.0.1:47621\r\n\r\n");
    const keptClosed = closedAfter(kept);

    const bodyTimes = await Promise.all(stalled);
    for (const ms of bodyTimes) assert.ok(ms > 14000 && ms < 25000, `unfinished body closed after ${ms} ms`);
    const idleMs = await idleClosed;
    assert.ok(idleMs > 29000 && idleMs < 45000, `idle connection closed after ${idleMs} ms`);
    const keptMs = await keptClosed;
    assert.ok(keptMs > 29000 && keptMs < 45000, `kept-alive connection closed after ${keptMs} ms`);
  });
});

test("connections held up to the cap cannot make the desk quit: its heartbeats still come through", async () => {
  const desk = await startDesk({ keepAlive: false });
  const sockets = [];
  try {
    while (sockets.length < 4096) sockets.push(...(await Promise.all(Array.from({ length: Math.min(200, 4096 - sockets.length) }, connect))));
    // Ten seconds of heartbeats over fresh connections, past the 6 s a missing one would allow.
    for (let i = 0; i < 10; i++) {
      assert.equal((await request("GET", "/heartbeat")).status, 200, `heartbeat ${i}`);
      await sleep(1000);
    }
    assert.equal(desk.proc.exitCode, null);
  } finally {
    for (const socket of sockets) socket.destroy();
    await stopDesk(desk);
  }
});

describe("replies", () => {
  let desk;
  before(async () => (desk = await startDesk()));
  after(() => stopDesk(desk));

  test("a body that breaks off gets its route's reply to an undecodable body", async () => {
    // Each first piece alone would be a good request; what follows breaks it.
    const sendBody = JSON.stringify({ ips: ["127.0.0.1"], port: 6454, packet: PACKET });
    const cases = [
      ["bad chunk size", chunked("POST", "/send", sendBody, "zz\r\n"), false, 400, { error: "Požadavek testu nejde přečíst." }],
      ["half-closed chunks", chunked("POST", "/send", sendBody, ""), true, 400, { error: "Požadavek testu nejde přečíst." }],
      ["half-closed length", [`POST /send HTTP/1.1\r\nHost: 127.0.0.1:47621\r\nContent-Length: 5000\r\n\r\n${sendBody}`], true,
        400, { error: "Požadavek testu nejde přečíst." }],
      ["snapshot", chunked("PUT", "/snapshot", "[1]", "zz\r\n"), false, 400, { error: "Kopie projektu je poškozená." }],
      ["open-recent", chunked("POST", "/open-recent", '{"path":"/tmp/x.html"}', "zz\r\n"), false, 400, { error: "Cesta chybí." }],
    ];
    for (const [name, chunks, end, status, reply] of cases) {
      const answer = await exchange(chunks, { end });
      assert.equal(answer.status, status, name);
      assert.deepEqual(JSON.parse(answer.body), reply, name);
      assert.match(answer.head, /\r\nConnection: close/i, name);
    }
    // Discovery goes on without the source that the broken body named.
    const discover = await exchange(chunked("POST", "/discover", '{"source":"no address"}', "zz\r\n"));
    assert.equal(discover.status, 200);
    assert.ok("nodes" in JSON.parse(discover.body));
    assert.notEqual((await request("GET", "/snapshot")).body.toString(), "[1]");
  });

  test("requests sent ahead, split into bytes, of HTTP/1.0 or asking to continue are each answered once, in order", async () => {
    const host = "Host: 127.0.0.1:47621\r\n";
    const health = `GET /health HTTP/1.1\r\n${host}\r\n`;
    const sendBody = JSON.stringify({ ips: ["127.0.0.1"], port: 6454, packet: PACKET });
    const send = `POST /send HTTP/1.1\r\n${host}Content-Type: application/json\r\nContent-Length: ${sendBody.length}\r\n\r\n${sendBody}`;
    const last = `GET /health HTTP/1.1\r\n${host}Connection: close\r\n\r\n`;
    const ahead = 3000; // about 100 KB of requests in one write
    const cases = [
      ["thousands sent ahead in one write", [health.repeat(ahead) + last], Array(ahead + 1).fill("HTTP/1.1 200 OK")],
      ["mixed, sent ahead", [health + send + `OPTIONS /send HTTP/1.1\r\n${host}\r\n` + last],
        ["HTTP/1.1 200 OK", "HTTP/1.1 200 OK", "HTTP/1.1 204 No Content", "HTTP/1.1 200 OK"]],
      ["a head in single bytes", [...(health + last)], ["HTTP/1.1 200 OK", "HTTP/1.1 200 OK"]],
      ["HTTP/1.0 closes by default", [`GET /health HTTP/1.0\r\n${host}\r\n`, health], ["HTTP/1.0 200 OK"]],
      ["HTTP/1.0 kept on request", [`GET /health HTTP/1.0\r\n${host}Connection: keep-alive\r\n\r\n`, last], ["HTTP/1.0 200 OK", "HTTP/1.1 200 OK"]],
      [
        "100 Continue before the body",
        [`POST /send HTTP/1.1\r\n${host}Expect: 100-continue\r\nConnection: close\r\nContent-Length: ${sendBody.length}\r\n\r\n`, sendBody],
        ["HTTP/1.1 100 Continue", "HTTP/1.1 200 OK"],
      ],
    ];
    for (const [name, chunks, statusLines] of cases) {
      const { bytes } = await exchange(chunks, { ms: 15000 });
      // Reply by reply: each head whole, each body as long as its head says.
      const seen = [];
      for (let at = 0; at < bytes.length; ) {
        const end = bytes.indexOf("\r\n\r\n", at);
        assert.ok(end > 0, `${name}: a head ends`);
        const head = bytes.subarray(at, end).toString("latin1");
        seen.push(head.split("\r\n")[0]);
        if (!head.includes(" 100 ")) assert.match(head, /\r\nAccess-Control-Allow-Origin: \*\r\n/, name);
        const length = Number((head.match(/\r\nContent-Length: (\d+)/) || [0, 0])[1]);
        at = end + 4 + length;
        assert.ok(at <= bytes.length, `${name}: a body of ${length} bytes`);
      }
      assert.deepEqual(seen, statusLines, name);
    }
    assert.equal((await request("GET", "/health")).status, 200);
  });

  test("every 405 names the route's methods in Allow beside its own text", async () => {
    const cases = [
      ["GET", "/quit", "POST", "Ukončení je odeslání."],
      ["GET", "/send", "POST", "Odeslání je POST."],
      ["PUT", "/send-frame", "POST", "Odeslání je POST."],
      ["POST", "/interfaces", "GET", "Seznam adres je čtení."],
      ["GET", "/discover", "POST", "Hledání je POST."],
      ["POST", "/snapshot", "GET, PUT", "Snapshot je čtení nebo zápis."],
      ["DELETE", "/snapshot", "GET, PUT", "Snapshot je čtení nebo zápis."],
      ["GET", "/pick-html", "POST", "Výběr souboru je zápis."],
    ];
    for (const [method, target, allow, message] of cases) {
      const reply = await request(method, target, { headers: { Origin: PAGE_ORIGIN } });
      assert.equal(reply.status, 405, `${method} ${target}`);
      assert.equal(reply.headers.allow, allow, `${method} ${target}`);
      assert.deepEqual(jsonOf(reply), { error: message }, `${method} ${target}`);
    }
  });

  test("JSON nested too deep or not UTF-8 counts as undecodable", async () => {
    const deep = (depth, inner) => "[".repeat(depth) + inner + "]".repeat(depth);
    const sendOk = '{"ips":["127.0.0.1"],"port":6454,"packet":"' + PACKET + '","x":' + deep(63, "1") + "}"; // 64 deep with the object
    const notUtf8 = Buffer.concat([Buffer.from(`{"ips":["127.0.0.1"],"port":6454,"packet":"${PACKET}","x":"`), Buffer.from([0xe8]), Buffer.from('"}')]);
    const cases = [
      ["POST", "/send", sendOk, 200, null],
      ["POST", "/send", sendOk.replace(deep(63, "1"), deep(64, "1")), 400, "Požadavek testu nejde přečíst."],
      ["POST", "/send", notUtf8, 400, "Požadavek testu nejde přečíst."],
      ["POST", "/open-recent", '{"path":"/x.html","y":' + deep(70, "") + "}", 400, "Cesta chybí."],
      ["POST", "/open-recent", Buffer.from([0x7b, 0x22, 0x70, 0x61, 0x74, 0x68, 0x22, 0x3a, 0x22, 0xc3, 0x22, 0x7d]), 400, "Cesta chybí."],
      ["PUT", "/snapshot", deep(65, ""), 400, "Kopie projektu není JSON."],
      ["PUT", "/snapshot", Buffer.from([0x22, 0xff, 0x22]), 400, "Kopie projektu není JSON."],
      ["PUT", "/snapshot", deep(64, ""), 200, null],
    ];
    for (const [method, target, body, status, message] of cases) {
      const reply = await request(method, target, { body });
      assert.equal(reply.status, status, `${method} ${target} ${String(body).slice(0, 30)}`);
      if (message) assert.deepEqual(jsonOf(reply), { error: message });
    }
    const discover = await request("POST", "/discover", { body: '{"source":"no address","x":' + deep(80, "") + "}" });
    assert.equal(discover.status, 200, "discovery goes on without a source");
  });

  test("a handler that waits does not hold up the others", async () => {
    // Discovery listens for most of a second; /health answers meanwhile.
    const runs = Array.from({ length: 4 }, () => request("POST", "/discover", { body: "{}" }));
    const started = Date.now();
    for (let i = 0; i < 5; i++) assert.equal((await request("GET", "/health")).status, 200);
    const healthMs = Date.now() - started;
    const discoverMs = (await Promise.all(runs), Date.now() - started);
    assert.ok(healthMs < discoverMs, `health ${healthMs} ms, discovery ${discoverMs} ms`);
  });
});

// A home with Czech letters, so that the log's path is tested beyond ASCII.
function czechHome() {
  return fs.mkdtempSync(path.join(os.tmpdir(), "desk-žluťoučký-kůň-"));
}

function logLines(file) {
  return fs.existsSync(file) ? fs.readFileSync(file, "utf8").split("\n").filter(Boolean) : [];
}

describe("quitting and the log", () => {
  test("/quit's reply arrives before the wait for the exit starts, and both are logged", async () => {
    const home = czechHome();
    const desk = await startDesk({ env: { HOME: home, XDG_STATE_HOME: undefined } });
    const file = path.join(home, ".local/state/orvanteel/desk.log");
    try {
      // No route to 10.0.0.0/8 in this namespace: nothing can be sent.
      const failed = await request("POST", "/send", { body: { ip: "10.0.0.1", source: "127.0.0.1", port: 6454, packet: PACKET } });
      assert.equal(failed.status, 502);
      const exited = desk.exited.then(() => Date.now());
      const reply = await request("POST", "/quit");
      const replied = Date.now();
      assert.deepEqual(jsonOf(reply), { ok: true });
      assert.equal(await desk.exited, 0);
      assert.ok((await exited) - replied >= 100, "the exit waits after the reply");

      const lines = logLines(file);
      for (const line of lines) assert.match(line, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \S/);
      const texts = lines.map((line) => line.slice(25));
      assert.equal(texts[0], "start in the background");
      assert.match(texts[1], /^listening on 127\.0\.0\.1:47621/);
      assert.ok(texts.includes("answered 502 to POST /send"), texts.join("\n"));
      assert.equal(texts.at(-1), "quit: asked by /quit");
      assert.equal(fs.statSync(file).mode & 0o777, 0o600);
      assert.doesNotMatch(fs.readFileSync(file, "utf8"), /AAAAAAAA|10\.99/);
    } finally {
      await stopDesk(desk);
      fs.rmSync(home, { recursive: true, force: true });
    }
  });

  test("a line that a flood repeats is written a few times a minute, the rest counted; the start lines stay", async () => {
    const home = czechHome();
    const desk = await startDesk({ env: { HOME: home, XDG_STATE_HOME: undefined } });
    const file = path.join(home, ".local/state/orvanteel/desk.log");
    try {
      for (let i = 0; i < 200; i++) {
        const socket = await openSocket();
        socket.sendText("{}");
        assert.equal((await socket.ended)?.code, 1007);
      }
      const texts = logLines(file).map((line) => line.slice(25));
      assert.equal(texts[0], "start in the background");
      assert.match(texts[1], /^listening on 127\.0\.0\.1:47621/);
      const closes = texts.filter((text) => text === "output socket closed: text message").length;
      assert.ok(closes >= 1 && closes <= 5, `${closes} lines of 200 closes`);
      // The count of the minute under way is written as the process ends.
      await request("POST", "/quit");
      assert.equal(await desk.exited, 0);
      const counted = logLines(file)
        .map((line) => line.slice(25).match(/^left out (\d+) more in the minute: output socket closed: text message$/))
        .filter(Boolean)
        .reduce((sum, match) => sum + Number(match[1]), 0);
      assert.equal(closes + counted, 200, `${closes} written, ${counted} counted`);
    } finally {
      await stopDesk(desk);
      fs.rmSync(home, { recursive: true, force: true });
    }
  });

  test("XDG_STATE_HOME holds the log; a failed bind and the heartbeat timeout are logged", async () => {
    const home = czechHome();
    const state = path.join(home, "stav ěšč");
    const env = { HOME: home, XDG_STATE_HOME: state };
    const file = path.join(state, "orvanteel/desk.log");
    try {
      const first = await startDesk({ env, keepAlive: false });
      const second = await startDesk({ env, waitForPort: false });
      assert.equal(await second.exited, 0);
      assert.equal(await first.exited, 0); // no heartbeat: ends after its grace period
      const texts = logLines(file).map((line) => line.slice(25));
      assert.ok(texts.some((text) => text.startsWith("binding 127.0.0.1:47621 failed: ")), texts.join("\n"));
      assert.equal(texts.at(-1), "quit: no heartbeat came in time");
    } finally {
      fs.rmSync(home, { recursive: true, force: true });
    }
  });

  test("started in a terminal without a desktop, it says once where the page is", async () => {
    const home = czechHome();
    // A stand-in opener, so that no real browser is tried.
    fs.writeFileSync(path.join(home, "xdg-open"), "#!/bin/sh\nexit 3\n", { mode: 0o755 });
    const env = { ...process.env, HOME: home, PATH: `${home}:${process.env.PATH}` };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    // script(1) gives the desk a terminal as its standard error.
    const proc = spawn("script", ["-qec", `${deskBin} --ignored-argument`, "/dev/null"], { env, stdio: ["ignore", "pipe", "pipe"] });
    let output = "";
    proc.stdout.on("data", (chunk) => (output += chunk));
    try {
      const deadline = Date.now() + 10000;
      while (!output.includes("sám ukončí") && Date.now() < deadline) await sleep(50);
      assert.match(output, /http:\/\/127\.0\.0\.1:47621\//);
      assert.match(output, /Když se do 15 sekund žádná stránka neozve, desk se sám ukončí\./);
      assert.equal(output.split("http://127.0.0.1:47621/").length, 2, "said once");
      await request("POST", "/quit");
    } finally {
      proc.kill("SIGKILL");
      fs.rmSync(home, { recursive: true, force: true });
    }
  });
});
