// The page as modules: index.html loads one module, every import names an
// export that exists, and the folders keep their split: worker/ and shared/
// run in a worker, so they use no document, window or storage and never
// reach into page/.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { repoRoot } from "./helpers.mjs";

const html = fs.readFileSync(path.join(repoRoot, "assets/index.html"), "utf8");
const jsDir = path.join(repoRoot, "assets/js");
// Module paths relative to assets/js, e.g. "page/routes.js".
const modules = fs
  .readdirSync(jsDir, { recursive: true })
  .map((name) => name.split(path.sep).join("/"))
  .filter((name) => name.endsWith(".js"));
const source = (name) => fs.readFileSync(path.join(jsDir, name), "utf8");
const code = (name) => source(name).replace(/\/\*[\s\S]*?\*\//g, "").replace(/\/\/.*$/gm, "");
const resolve = (from, relative) => path.posix.join(path.posix.dirname(from), relative);

// [[names], module] of every static import, the module resolved.
function importsOf(name) {
  return [...source(name).matchAll(/^import\s*\{([^}]*)\}\s*from\s*"(\.[^"]+)";/gm)].map((m) => [
    m[1].split(",").map((n) => n.trim()).filter(Boolean),
    resolve(name, m[2]),
  ]);
}

// The scripts a module starts as workers: new URL("…", import.meta.url).
const workerScriptsOf = (name) => [...source(name).matchAll(/new URL\("(\.[^"]+)", import\.meta\.url\)/g)].map((m) => resolve(name, m[1]));

function exportsOf(name) {
  const declared = /^export\s+(?:async\s+)?(?:function\*?|const|let|class)\s+([A-Za-z_$][\w$]*)/gm;
  return new Set([...source(name).matchAll(declared)].map((m) => m[1]));
}

test("index.html loads the shell as the one module; the theme script before the style sheet stays classic", () => {
  const scripts = [...html.matchAll(/<script([^>]*)>/g)].map((m) => m[1].trim());
  assert.deepEqual(scripts, ["", 'type="module" src="js/ui.js"']);
  assert.ok(html.indexOf("<script>") < html.indexOf('rel="stylesheet"'), "theme before the first paint");
});

test("every import names an export of an existing page module; every worker script exists", () => {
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
    for (const script of workerScriptsOf(name)) if (!modules.includes(script)) missing.push(`${name}: no worker ${script}`);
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

test("at the top only the entry and the worker entries; the rest in worker/, page/ or shared/", () => {
  assert.deepEqual(modules.filter((name) => !name.includes("/")).sort(), ["clock-worker.js", "engine-worker.js", "ui.js"]);
  assert.deepEqual(modules.filter((name) => !/^(worker|page|shared)\/[\w-]+\.js$/.test(name) && name.includes("/")), []);
});

test("worker/ and shared/ use no document, window or storage and import nothing of page/; shared/ nothing of worker/", () => {
  const offenders = [];
  for (const name of modules.filter((n) => /^(worker|shared)\//.test(n))) {
    const used = code(name).match(/\b(document|window|localStorage|sessionStorage)\b/);
    if (used) offenders.push(`${name} uses ${used[1]}`);
    for (const [, from] of importsOf(name)) {
      if (from.startsWith("page/")) offenders.push(`${name} imports ${from}`);
      if (name.startsWith("shared/") && from.startsWith("worker/")) offenders.push(`${name} imports ${from}`);
    }
  }
  for (const name of ["engine-worker.js", "clock-worker.js"]) {
    for (const [, from] of importsOf(name)) if (from.startsWith("page/")) offenders.push(`${name} imports ${from}`);
  }
  assert.deepEqual(offenders, []);
});

test("the engine host is the one page module that reaches into worker/: it starts the engine", () => {
  const reaching = modules.filter((name) => name.startsWith("page/") && importsOf(name).some(([, from]) => from.startsWith("worker/")));
  assert.deepEqual(reaching, ["page/engine-host.js"]);
});

test("the output engine and what it imports use no document, window or local storage", () => {
  const engine = ["engine-worker.js", "page/engine-host.js"];
  const seen = new Set();
  const visit = (name) => {
    if (seen.has(name)) return;
    seen.add(name);
    for (const [, from] of importsOf(name)) visit(from);
  };
  engine.forEach(visit);
  const offenders = [...seen].filter((name) => /\b(document|window|localStorage)\b/.test(code(name)));
  assert.deepEqual(offenders, []);
  assert.ok(!seen.has("page/state.js"), "the engine is given its data, it does not reach for the page state");
});

test("every element id is unique", () => {
  const ids = [...html.matchAll(/\sid="([^"]+)"/g)].map((m) => m[1]);
  assert.deepEqual(ids.filter((id, i) => ids.indexOf(id) !== i), []);
});
