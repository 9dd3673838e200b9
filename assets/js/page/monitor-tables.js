// The monitor's two tables: the universes heard, one row each, chosen by a
// click, Enter or Space and walked with the arrows; and the sources. Both
// change a few times a second, so rows are kept by key and only their
// changed texts are written: a focused row keeps its focus. The fixture
// table keeps its rows the same way.

import { nextSelection } from "./fixtures.js";
import { sourceCells } from "../shared/monitor-sources.js";
import { NODE_NO_SOURCE } from "../shared/texts.js";

// Puts `rows` into `body` as rows keyed by `keyOf(row)`, reusing the rows it
// has; `fill(tr, row)` writes a row's cells.
export function keepRows(body, rows, keyOf, fill) {
  const kept = new Map([...body.rows].map((tr) => [tr.dataset.key, tr]));
  const wanted = rows.map((row) => {
    const key = keyOf(row);
    let tr = kept.get(key);
    if (!tr) {
      tr = document.createElement("tr");
      tr.dataset.key = key;
    }
    fill(tr, row);
    return tr;
  });
  const same = wanted.length === body.rows.length && wanted.every((tr, i) => body.rows[i] === tr);
  if (same) return;
  const focused = document.activeElement;
  body.replaceChildren(...wanted);
  if (focused && focused !== document.activeElement && body.contains(focused)) focused.focus();
}

// Writes `texts` into the row's cells, making the cells it lacks.
export function writeCells(tr, texts) {
  while (tr.cells.length < texts.length) tr.insertCell();
  texts.forEach((text, i) => {
    if (tr.cells[i].textContent !== text) tr.cells[i].textContent = text;
  });
}

// The universe list of universeRows(); `choose(key)` makes one the chosen.
export function createUniverseList(body, choose) {
  let keys = new Map(); // row id -> universe key

  const rowOf = (event) => (event.target instanceof Element ? event.target.closest("tr[data-key]") : null);
  const chooseRow = (tr) => keys.has(tr.dataset.key) && choose(keys.get(tr.dataset.key));

  body.addEventListener("click", (event) => {
    const tr = rowOf(event);
    if (tr) chooseRow(tr);
  });
  body.addEventListener("keydown", (event) => {
    const rows = [...body.rows];
    const tr = rowOf(event);
    const index = rows.indexOf(tr);
    if (index < 0) return;
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      const next = rows[nextSelection(rows.length, index, event.key === "ArrowDown" ? 1 : -1)];
      tr.tabIndex = -1;
      next.tabIndex = 0;
      next.focus();
    } else if (event.key === "Enter" || event.key === " ") {
      chooseRow(tr);
    } else {
      return;
    }
    // The document's keys (fixture list, routing sheet) stay out of it.
    event.preventDefault();
    event.stopPropagation();
  });

  return {
    render(rows) {
      keys = new Map(rows.map((row) => [row.id, row.key]));
      keepRows(
        body,
        rows,
        (row) => row.id,
        (tr, row) => {
          writeCells(tr, [row.name, row.protocol, String(row.number), String(row.sources), row.activity]);
          tr.classList.toggle("picked", row.chosen);
          tr.setAttribute("aria-selected", row.chosen ? "true" : "false");
        },
      );
      // One row takes the Tab key: the focused one, else the chosen, else the first.
      const trs = [...body.rows];
      let current = trs.indexOf(document.activeElement);
      if (current < 0) current = Math.max(0, trs.findIndex((tr) => tr.classList.contains("picked")));
      trs.forEach((tr, i) => (tr.tabIndex = i === current ? 0 : -1));
    },
  };
}

// The source table; the row of `picked` (a source id, 0 for none) is marked.
export function renderSources(body, sources, picked) {
  keepRows(
    body,
    sources,
    (source) => String(source.id),
    (tr, source) => {
      writeCells(tr, sourceCells(source));
      tr.title = source.cid ? `CID ${source.cid}` : "";
      tr.classList.toggle("picked", !!picked && source.id === picked);
      tr.classList.toggle("own", !!source.own);
    },
  );
}

// The nodes' outputs of nodeOutputs(), a row each.
export function renderNodes(body, nodes) {
  const rows = nodes.flatMap((node) => node.outputs.map((output) => ({ node: node.name, ...output })));
  keepRows(
    body,
    rows,
    (row) => `${row.node}|${row.portAddress}`,
    (tr, row) => {
      writeCells(tr, [
        row.node,
        String(row.portAddress),
        row.artNet.join(", ") || NODE_NO_SOURCE,
        row.sacn.join(", ") || NODE_NO_SOURCE,
        row.warnings.join("; "),
      ]);
      tr.classList.toggle("flagged", row.warnings.length > 0);
    },
  );
}
