// How the page's own clock gets its frames to the service while the output
// socket is not this page's: one /send-frame request per frame, or, for
// comparisons, one /send request per packet. The socket itself is the output
// link's (output-link.js). No document or window here.

import { postPacket, sendAll } from "../shared/post.js";

export const PATH_SOCKET = "socket";
export const PATH_HTTP = "http";

// Options: `mode`: "frame" (one /send-frame per frame, the default) or
// "packet" (one /send per packet).
export function createTransport(options = {}) {
  const mode = options.mode || "frame";

  async function sendPackets(jobs, sourceOf) {
    const results = [];
    for (const job of jobs) results.push(await postPacket(job, sourceOf));
    return results;
  }

  return {
    // Sends one frame; resolves with one result per job, in order.
    sendFrame(jobs, sourceOf) {
      return mode === "packet" ? sendPackets(jobs, sourceOf) : sendAll(jobs, sourceOf);
    },
    path() {
      return PATH_HTTP;
    },
  };
}
