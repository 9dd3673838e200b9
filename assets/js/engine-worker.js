// The output engine's worker: dedicated workers keep their timers and their
// thread when the page is busy or hidden.

import { createEngine } from "./worker/engine.js";

const engine = createEngine({ report: (message) => self.postMessage(message) });
self.onmessage = (event) => engine.receive(event.data);
