// The page's scripts share one global scope: a name declared twice either
// breaks the later script (const/let) or silently replaces a function.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { repoRoot } from "./load-scripts.mjs";

const html = fs.readFileSync(path.join(repoRoot, "assets/index.html"), "utf8");
const scripts = [...html.matchAll(/<script src="([^"]+)"><\/script>/g)].map((m) => m[1]);

test("scripts load in the engine's order, the shell last", () => {
  assert.deepEqual(scripts.slice(0, 6), ["js/buffer.js", "js/artnet.js", "js/sacn.js", "js/output.js", "js/clock.js", "js/jobs.js"]);
  assert.equal(scripts.at(-1), "js/ui.js");
});

test("no top-level name is declared by two scripts", () => {
  const owner = new Map();
  const clashes = [];
  for (const src of scripts) {
    const text = fs.readFileSync(path.join(repoRoot, "assets", src), "utf8");
    for (const m of text.matchAll(/^(?:async\s+)?(?:function\*?|const|let|var|class)\s+([A-Za-z_$][\w$]*)/gm)) {
      if (owner.has(m[1]) && owner.get(m[1]) !== src) clashes.push(`${m[1]}: ${owner.get(m[1])} and ${src}`);
      else owner.set(m[1], src);
    }
  }
  assert.deepEqual(clashes, []);
});

test("every element id is unique", () => {
  const ids = [...html.matchAll(/\sid="([^"]+)"/g)].map((m) => m[1]);
  assert.deepEqual(ids.filter((id, i) => ids.indexOf(id) !== i), []);
});
