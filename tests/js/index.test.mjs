// The page as modules: index.html loads one module, every import names an
// export that exists, and the output engine stays free of the document so
// that it can run in a worker.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { repoRoot } from "./helpers.mjs";

const html = fs.readFileSync(path.join(repoRoot, "assets/index.html"), "utf8");
const jsDir = path.join(repoRoot, "assets/js");
// Module names relative to assets/js, subfolders included ("page/rdm.js").
const modules = fs
  .readdirSync(jsDir, { recursive: true })
  .filter((name) => name.endsWith(".js"))
  .map((name) => name.split(path.sep).join("/"));
const source = (name) => fs.readFileSync(path.join(jsDir, name), "utf8");

// [[names], from] of every static import, `from` relative to assets/js.
function importsOf(name) {
  return [...source(name).matchAll(/^import\s*\{([^}]*)\}\s*from\s*"(\.{1,2}\/[^"]+)";/gm)].map((m) => [
    m[1].split(",").map((n) => n.trim()).filter(Boolean),
    path.posix.normalize(path.posix.join(path.posix.dirname(name), m[2])),
  ]);
}

function exportsOf(name) {
  const declared = /^export\s+(?:async\s+)?(?:function\*?|const|let|class)\s+([A-Za-z_$][\w$]*)/gm;
  return new Set([...source(name).matchAll(declared)].map((m) => m[1]));
}

test("index.html loads the shell as the one module; the theme script before the style sheet stays classic", () => {
  const scripts = [...html.matchAll(/<script([^>]*)>/g)].map((m) => m[1].trim());
  assert.deepEqual(scripts, ["", 'type="module" src="js/ui.js"']);
  assert.ok(html.indexOf("<script>") < html.indexOf('rel="stylesheet"'), "theme before the first paint");
});

test("every import names an export of an existing page module", () => {
  const missing = [];
  for (const name of modules) {
    for (const [names, from] of importsOf(name)) {
      if (!modules.includes(from)) {
        missing.push(`${name}: no module ${from}`);
        continue;
      }
      const offered = exportsOf(from);
      for (const wanted of names) if (!offered.has(wanted)) missing.push(`${name}: ${from} has no ${wanted}`);
    }
  }
  assert.deepEqual(missing, []);
});

test("every module is reached from ui.js or a worker", () => {
  const reached = new Set();
  const visit = (name) => {
    if (reached.has(name)) return;
    reached.add(name);
    for (const [, from] of importsOf(name)) visit(from);
  };
  visit("ui.js");
  visit("clock-worker.js");
  visit("engine-worker.js");
  assert.deepEqual(modules.filter((name) => !reached.has(name)), []);
});

test("the output engine and what it imports use no document, window or local storage", () => {
  const engine = ["engine-worker.js", "engine-host.js", "buffer.js", "artnet.js", "sacn.js", "output.js", "jobs.js", "post.js", "ipv4.js", "transport.js"];
  const seen = new Set();
  const visit = (name) => {
    if (seen.has(name)) return;
    seen.add(name);
    for (const [, from] of importsOf(name)) visit(from);
  };
  engine.forEach(visit);
  const code = (name) => source(name).replace(/\/\/.*$/gm, "");
  const offenders = [...seen].filter((name) => /\b(document|window|localStorage)\b/.test(code(name)));
  assert.deepEqual(offenders, []);
  assert.ok(!seen.has("state.js"), "the engine is given its data, it does not reach for the page state");
});

test("every element id is unique", () => {
  const ids = [...html.matchAll(/\sid="([^"]+)"/g)].map((m) => m[1]);
  assert.deepEqual(ids.filter((id, i) => ids.indexOf(id) !== i), []);
});
