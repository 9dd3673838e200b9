// Load pieces for bench/reliability, each run as its own process:
//   probe <count>           /health <count> times on fresh connections; prints "p50 p99" in ms
//   idle <count>            holds <count> idle connections; prints "ready"
//   bodies <count>          holds <count> requests whose bodies never finish; prints "ready"
//   flood <count>           opens <count> connections at once; prints how many got 503, were served or failed
//   recent <count> <files>  <count> concurrent /open-recent calls over the listed files; prints "done"
import http from "node:http";
import net from "node:net";

const PORT = 47621;
const [mode, countText, ...rest] = process.argv.slice(2);
const count = Number(countText);

function connect() {
  return new Promise((resolve, reject) => {
    const socket = net.connect(PORT, "127.0.0.1");
    socket.once("connect", () => resolve(socket));
    socket.once("error", reject);
  });
}

function post(path, body) {
  return new Promise((resolve) => {
    const req = http.request({ host: "127.0.0.1", port: PORT, method: "POST", path, agent: false }, (res) => {
      res.resume();
      res.on("end", () => resolve(res.statusCode));
    });
    req.on("error", () => resolve(0));
    req.end(body);
  });
}

async function hold(make) {
  const sockets = [];
  while (sockets.length < count) {
    const batch = await Promise.all(Array.from({ length: Math.min(100, count - sockets.length) }, make));
    sockets.push(...batch);
  }
  console.log("ready");
  setInterval(() => {}, 1 << 30);
}

if (mode === "probe") {
  const times = [];
  for (let i = 0; i < count; i++) {
    const started = process.hrtime.bigint();
    await new Promise((resolve) => {
      http.get({ host: "127.0.0.1", port: PORT, path: "/health", agent: false }, (res) => {
        res.resume();
        res.on("end", resolve);
      }).on("error", resolve);
    });
    times.push(Number(process.hrtime.bigint() - started) / 1e6);
  }
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  console.log(`${at(0.5).toFixed(2)} ${at(0.99).toFixed(2)}`);
} else if (mode === "idle") {
  await hold(connect);
} else if (mode === "bodies") {
  await hold(async () => {
    const socket = await connect();
    socket.write("POST /send HTTP/1.1\r\nHost: 127.0.0.1:47621\r\nContent-Length: 100000\r\n\r\n{\"ips\":");
    return socket;
  });
} else if (mode === "flood") {
  const outcome = { refused: 0, served: 0, failed: 0 };
  await Promise.all(
    Array.from({ length: count }, () =>
      new Promise((resolve) => {
        const req = http.get({ host: "127.0.0.1", port: PORT, path: "/health", agent: false, timeout: 20000 }, (res) => {
          res.resume();
          res.on("end", () => {
            outcome[res.statusCode === 503 ? "refused" : res.statusCode === 200 ? "served" : "failed"]++;
            resolve();
          });
        });
        req.on("timeout", () => req.destroy());
        req.on("error", () => {
          outcome.failed++;
          resolve();
        });
      })),
  );
  console.log(`${outcome.refused} ${outcome.served} ${outcome.failed}`);
} else if (mode === "recent") {
  const files = rest;
  await Promise.all(Array.from({ length: count }, (_, i) => post("/open-recent", JSON.stringify({ path: files[i % files.length] }))));
  console.log("done");
}
