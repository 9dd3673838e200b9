// Posting a frame's send jobs to the service's /send-frame, with the page's
// own checks first. Uses only fetch and btoa, so it runs in a worker too. `sourceOf()` gives the source address check
// ({ok, source} or {ok: false, error}); a wait job never asks for it.

import { isIpv4 } from "./ipv4.js";
import { JOB_BAD_GROUP, JOB_NOT_SENT, JOB_WAITING, NO_SERVICE } from "./texts.js";

// Standard base64 of the packet's bytes (each byte one character code). One
// fromCharCode call per chunk: this runs for every packet of every frame.
export function packetBase64(packet) {
  const bytes = packet instanceof Uint8Array ? packet : Uint8Array.from(packet || []);
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  }
  return btoa(text);
}

// How long the service may take to answer the page's output (a /send-frame
// request, a level message) before the page says that it did not answer:
// well within a second of the first answer that does not come. A request
// that takes longer fails; the output goes on with the next frame.
export const OUTPUT_TIME_LIMIT_MS = 600;

// The page's own checks of one job, in the order a user sees their texts:
// gives either the failure result or the source address to send from.
export function checkJob(job, sourceOf) {
  // A refused job (an output number out of range) fails with its own text.
  if (!job || job.wait) return { result: { ok: false, error: (job && job.refused) || JOB_WAITING } };
  const source = sourceOf();
  if (!source.ok) return { result: source };
  if (job.multicast) {
    if (!isIpv4(job.ip)) return { result: { ok: false, error: JOB_BAD_GROUP } };
  } else if (!Array.isArray(job.ips) || !job.ips.length) {
    return { result: { ok: false, error: JOB_WAITING } };
  }
  return { source: source.source };
}

// The sendRequest body of a job that passed the checks.
export function requestBody(job, source) {
  const body = {
    source,
    port: job.port,
    multicast: !!job.multicast,
    packet: packetBase64(job.packet),
  };
  if (job.multicast) body.ip = job.ip;
  else body.ips = job.ips;
  return body;
}

// The same checks, giving either the failure result or the sendRequest body.
export function jobRequest(job, sourceOf) {
  const checked = checkJob(job, sourceOf);
  return checked.result ? checked : { body: requestBody(job, checked.source) };
}

function isSuccessStatus(status) {
  return status >= 200 && status <= 299;
}

// The service's answer to one packet, as a send result. Any 2xx is success,
// whatever the body holds.
export function sendReplyResult(status, reply) {
  if (isSuccessStatus(status)) return { ok: true };
  const error = reply && typeof reply === "object" ? reply.error : "";
  return { ok: false, error: error ? String(error) : JOB_NOT_SENT };
}

// Posts JSON; the reply body counts as none when it is not JSON. Rejects when
// the service cannot be reached or has not answered within `limitMs`.
export async function postJson(path, body, limitMs = OUTPUT_TIME_LIMIT_MS) {
  const abort = typeof AbortController === "function" ? new AbortController() : null;
  let timer = null;
  const expired = new Promise((resolve, reject) => {
    timer = setTimeout(() => {
      if (abort) abort.abort();
      reject(new Error("time limit"));
    }, limitMs);
  });
  const answer = (async () => {
    const response = await fetch(path, {
      method: "POST",
      headers: { "Content-Type": "application/json", Accept: "application/json" },
      body: JSON.stringify(body),
      signal: abort ? abort.signal : undefined,
    });
    let reply = null;
    try {
      reply = JSON.parse(await response.text());
    } catch (err) {
      reply = null;
    }
    return { status: response.status, reply };
  })();
  // Whichever comes first; the loser's rejection is not left unhandled.
  answer.catch(() => {});
  expired.catch(() => {});
  try {
    return await Promise.race([answer, expired]);
  } finally {
    clearTimeout(timer);
  }
}

// The page's checks of a frame's jobs, the source checked once: `results`
// holds the failures by index, `posted` the indices that passed and `items`
// what `make(job, source)` gives for each of them.
export function checkFrame(jobs, sourceOf, make) {
  const list = Array.isArray(jobs) ? jobs : [];
  const results = new Array(list.length);
  const posted = [];
  const items = [];
  let source = null;
  const sourceOnce = () => source || (source = sourceOf());
  list.forEach((job, index) => {
    const checked = checkJob(job, sourceOnce);
    if (checked.result) {
      results[index] = checked.result;
    } else {
      posted.push(index);
      items.push(make(job, checked.source));
    }
  });
  return { results, posted, items };
}

// The whole batch of one frame in one request: the page's checks, then one
// loopback round trip per frame; the results say per job what /send would
// have said of it. The source is checked once per frame. A request the
// service did not answer fails its jobs as `unanswered`.
export async function sendAll(jobs, sourceOf) {
  const { results, posted, items: bodies } = checkFrame(jobs, sourceOf, requestBody);
  if (!posted.length) return results;
  let answer;
  try {
    answer = await postJson("/send-frame", bodies);
  } catch (err) {
    for (const index of posted) results[index] = { ok: false, error: NO_SERVICE, unanswered: true };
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
