// The worker half of the page clock: dedicated workers keep their timers in a
// hidden tab. {op: "start", id, ms, repeat} starts a timer, {op: "stop", id}
// ends it; every tick posts {id}.

import { timerHost } from "./worker/clock-host.js";

self.onmessage = timerHost((message) => self.postMessage(message));
