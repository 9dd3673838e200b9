// The page's side of the output: one send job per active universe, posted to
// the service, and the status panel. Reads the page state that ui.js declares
// (active, routes, discovered, notice, buffers, artnetEngines, sacnEngines,
// controller, localInput, maskInput).

const ARTNET_PORT = 6454;
const SACN_PORT = 5568;

const JOB_WAITING = "Čekám na Art-Net uzel.";
const JOB_BAD_SOURCE = "IP tohoto počítače a maska musí být IPv4. Maska je třeba 255.255.255.0.";
const JOB_BAD_GROUP = "Cílová IP není IPv4.";
const JOB_NOT_SENT = "Paket neodešel.";
const JOB_NO_SERVICE = "Místní program neodpověděl.";
const STATUS_EMPTY = "—";

// Four dot-separated runs of ASCII digits, each 0..255 (leading zeros allowed).
function ipv4Parts(value) {
  const parts = String(value).split(".");
  if (parts.length !== 4) return null;
  const numbers = [];
  for (const part of parts) {
    if (!/^[0-9]+$/.test(part)) return null;
    const n = Number(part);
    if (n > 255) return null;
    numbers.push(n);
  }
  return numbers;
}

function isIpv4(value) {
  return ipv4Parts(value) !== null;
}

// A run of ones from the top bit followed only by zeros; 0 is no netmask.
function isNetmask(parts) {
  if (!Array.isArray(parts) || parts.length !== 4) return false;
  const mask = ((parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3]) >>> 0;
  if (mask === 0) return false;
  const inverted = ~mask >>> 0;
  return (inverted & (inverted + 1)) === 0;
}

// Text of a page input: the element ui.js keeps in `holder`, else the one
// with that id. Empty when neither exists yet.
function pageFieldText(holder, id) {
  let element = null;
  try {
    element = holder();
  } catch (err) {
    element = null;
  }
  if (!element && typeof document !== "undefined") element = document.getElementById(id);
  if (!element || element.value === undefined || element.value === null) return "";
  return String(element.value).trim();
}

function networkSource() {
  const local = pageFieldText(() => localInput, "net-local");
  const mask = pageFieldText(() => maskInput, "net-mask");
  if (!local && !mask) return { ok: true, source: "" };
  if (!isIpv4(local) || !isNetmask(ipv4Parts(mask))) return { ok: false, error: JOB_BAD_SOURCE };
  return { ok: true, source: local };
}

function artnetTargets() {
  const targets = [];
  const nodes = Array.isArray(discovered) ? discovered : [];
  for (const node of nodes) {
    if (!node || node.protocol !== "Art-Net" || !isIpv4(node.ip)) continue;
    const ip = String(node.ip);
    if (!targets.includes(ip)) targets.push(ip);
  }
  return targets;
}

function currentJobs() {
  const targets = artnetTargets();
  const jobs = [];
  for (const universe of active) {
    const buffer = buffers[universe - 1];
    if (!buffer) continue;
    const route = routes[universe - 1] || { protocol: "artnet", out: universe - 1 };
    const out = route.out;
    if (route.protocol === "sacn") {
      const packet = sacnEngines[universe - 1].packet(out, buffer.slots);
      jobs.push({
        ip: sacnMulticast(out),
        port: SACN_PORT,
        multicast: true,
        packet,
        sequence: packet[E131_AT.sequence],
        label: "sACN universe " + out,
      });
    } else if (!targets.length) {
      jobs.push({ wait: true, label: "Art-Net universe " + out });
    } else {
      const packet = artnetEngines[universe - 1].packet(out, buffer.slots);
      jobs.push({
        ips: targets,
        port: ARTNET_PORT,
        multicast: false,
        packet,
        sequence: packet[ARTDMX_AT.sequence],
        label: "Art-Net universe " + out + " → " + targets.length,
      });
    }
  }
  return jobs;
}

// Standard base64 of the packet's bytes (each byte one character code). One
// fromCharCode call per chunk: this runs for every packet of every frame.
function packetBase64(packet) {
  const bytes = packet instanceof Uint8Array ? packet : Uint8Array.from(packet || []);
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  }
  return btoa(text);
}

// The page's own checks of one job, in the order a user sees their texts:
// gives either the failure result or the sendRequest body to post.
// `sourceOf` gives networkSource()'s answer; a wait job never asks for it.
function jobRequest(job, sourceOf) {
  if (!job || job.wait) return { result: { ok: false, error: JOB_WAITING } };
  const source = sourceOf();
  if (!source.ok) return { result: source };
  if (job.multicast) {
    if (!isIpv4(job.ip)) return { result: { ok: false, error: JOB_BAD_GROUP } };
  } else if (!Array.isArray(job.ips) || !job.ips.length) {
    return { result: { ok: false, error: JOB_WAITING } };
  }
  const body = {
    source: source.source,
    port: job.port,
    multicast: !!job.multicast,
    packet: packetBase64(job.packet),
  };
  if (job.multicast) body.ip = job.ip;
  else body.ips = job.ips;
  return { body };
}

function isSuccessStatus(status) {
  return status >= 200 && status <= 299;
}

// The service's answer to one packet, as a send result. Any 2xx is success,
// whatever the body holds.
function sendReplyResult(status, reply) {
  if (isSuccessStatus(status)) return { ok: true };
  const error = reply && typeof reply === "object" ? reply.error : "";
  return { ok: false, error: error ? String(error) : JOB_NOT_SENT };
}

// Posts JSON; the reply body counts as none when it is not JSON. Rejects only
// when the service cannot be reached.
async function postJson(path, body) {
  const response = await fetch(path, {
    method: "POST",
    headers: { "Content-Type": "application/json", Accept: "application/json" },
    body: JSON.stringify(body),
  });
  let reply = null;
  try {
    reply = JSON.parse(await response.text());
  } catch (err) {
    reply = null;
  }
  return { status: response.status, reply };
}

async function postPacket(job) {
  const checked = jobRequest(job, networkSource);
  if (checked.result) return checked.result;
  let answer;
  try {
    answer = await postJson("/send", checked.body);
  } catch (err) {
    return { ok: false, error: JOB_NO_SERVICE };
  }
  return sendReplyResult(answer.status, answer.reply);
}

// The whole batch of one frame in one request: the same checks and the same
// results as posting each job alone, but one loopback round trip per frame
// instead of one per universe.
async function sendAll(jobs) {
  const list = Array.isArray(jobs) ? jobs : [];
  const results = new Array(list.length);
  const posted = [];
  const bodies = [];
  let source = null;
  const sourceOf = () => source || (source = networkSource());
  list.forEach((job, index) => {
    const checked = jobRequest(job, sourceOf);
    if (checked.result) {
      results[index] = checked.result;
    } else {
      posted.push(index);
      bodies.push(checked.body);
    }
  });
  if (!posted.length) return results;
  let answer;
  try {
    answer = await postJson("/send-frame", bodies);
  } catch (err) {
    for (const index of posted) results[index] = { ok: false, error: JOB_NO_SERVICE };
    return results;
  }
  posted.forEach((index, i) => {
    if (!isSuccessStatus(answer.status)) {
      // The frame request itself was refused: every packet in it shares that answer.
      results[index] = sendReplyResult(answer.status, answer.reply);
      return;
    }
    const each = Array.isArray(answer.reply) ? answer.reply[i] : null;
    results[index] =
      each && typeof each === "object" && typeof each.status === "number"
        ? sendReplyResult(each.status, each.reply)
        : { ok: false, error: JOB_NOT_SENT };
  });
  return results;
}

function statusEntry(term, value, bad) {
  const entry = document.createElement("div");
  const dt = document.createElement("dt");
  dt.textContent = term;
  const dd = document.createElement("dd");
  dd.textContent = value;
  if (bad) dd.className = "bad";
  entry.append(dt, dd);
  return entry;
}

function renderStatus(stats) {
  if (typeof document === "undefined") return;
  const list = document.getElementById("status");
  if (!list) return;
  const s = stats || (typeof controller !== "undefined" && controller ? controller.stats() : {});
  const universes = Array.from(active || []).sort((a, b) => a - b);
  const message = notice ? String(notice) : "";
  const error = message || s.lastError || "";
  list.replaceChildren(
    statusEntry("Stav", s.running ? "vysílá" : "zastaveno"),
    statusEntry("Universe", universes.length ? universes.join(", ") : STATUS_EMPTY),
    statusEntry("Cíl", s.lastLabel || STATUS_EMPTY),
    statusEntry("Chyba", error || STATUS_EMPTY, !!error),
  );
}
