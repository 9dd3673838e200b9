// The monitor's fixture table: the project's fixtures on the chosen universe,
// who drives each of their channels, and their flags (shared/fixture-drivers.js),
// with the universe's data off the patch above it. The table is worked out
// again only when the watched data or what it is read against (project,
// routes, fixture under test, RDM search) changed; its rows are kept like the
// other monitor tables'.

import { keepRows, writeCells } from "./monitor-tables.js";
import { drivers } from "./who-drives.js";
import { byPageUniverse, fixtureDrivers, patchFlags, rangesText } from "../shared/fixture-drivers.js";
import { fixtureName } from "../shared/monitor-outlines.js";
import { protocolName, universeId } from "../shared/monitor-universes.js";
import { patchIndex } from "../shared/patch-index.js";
import {
  MONITOR_NO_SOURCE,
  SOURCE_ADDRESS_PRIORITY,
  channelDriverText,
  pageUniverseName,
  sourcePriority,
} from "../shared/texts.js";

function priorityLabel(driver) {
  if (driver.priority !== null) return sourcePriority(driver.priority);
  if (driver.protocol === "artnet") return protocolName(driver.protocol);
  return driver.perAddress ? SOURCE_ADDRESS_PRIORITY : "";
}

// fixtureDrivers() told in one line, one entry per source and priority, in the
// order they first win a channel: "Konzole 10.0.0.5 (priorita 120): 1–12;
// bez zdroje: 13–16". Channels are the fixture's own, counted from 1.
export function driversSummary(drivers) {
  const groups = new Map();
  for (const driver of drivers) {
    const priority = driver.source ? priorityLabel(driver) : "";
    const key = `${driver.source}|${priority}`;
    if (!groups.has(key)) groups.set(key, { who: driver.who || MONITOR_NO_SOURCE, priority, channels: [] });
    const channels = groups.get(key).channels;
    const last = channels.at(-1);
    if (last && last.to === driver.channel - 1) last.to = driver.channel;
    else channels.push({ from: driver.channel, to: driver.channel });
  }
  return [...groups.values()].map((g) => channelDriverText(g.who, g.priority, rangesText(g.channels))).join("; ");
}

const flagsText = (flags) => flags.map((entry) => entry.text).join("; ");

// What the table shows: {rows, outside}. `rows` holds {key, name, place, levels (by channel),
// drivers, flags} for each fixture patched to a page universe in `pages`
// (page universe -> {levels, winners} or null before any data), in list
// order; `outside` the universes' data off the patch. `context` as for
// patchFlags(), without `universes` and `fixtures`. `flags`, when given, are
// patchFlags() of the whole watch, already worked out for this fixture list.
export function fixtureRows(fixtures, pages, context, flags = null) {
  if (!flags) {
    const heard = new Map([...pages].filter(([, data]) => data));
    flags = patchFlags(fixtures, { ...context, universes: heard, fixtures });
  }
  const rows = [];
  for (const span of patchIndex(fixtures).spans) {
    if (!pages.has(span.universe)) continue;
    const data = pages.get(span.universe);
    const drivers = data ? fixtureDrivers(span.fixture, data, context.sources) : [];
    rows.push({
      key: String(span.position),
      name: fixtureName(span.fixture),
      place: pages.size > 1 ? `${pageUniverseName(span.universe)}: ${rangesText([span])}` : rangesText([span]),
      levels: drivers.map((driver) => driver.level).join(" "),
      drivers: data ? driversSummary(drivers) : "",
      flags: flagsText(flags.fixtures[span.position]),
    });
  }
  const shown = [...pages.keys()].filter((page) => flags.universes.has(page));
  const outside = [...new Set(shown.map((page) => flagsText(flags.universes.get(page))))].join(" ");
  return { rows, outside };
}

// The table in `body` and the line in `outside`, over what who-drives.js
// keeps of every watched universe; render() draws when anything it reads
// changed since it last drew.
export function createFixtureTable(body, outside) {
  let drawn = [];
  return {
    // {chosen, fixtures, routes, testing, devices}: the chosen universe's key,
    // the page state's fixture list and routes, the fixture under test's id,
    // the RDM search's devices.
    render({ chosen, fixtures, routes, testing, devices }) {
      const places = chosen ? byPageUniverse(new Map([[universeId(chosen), true]]), routes) : new Map();
      const inputs = [drivers.version, fixtures, [...places.keys()].join(), testing, devices];
      if (inputs.every((input, i) => input === drawn[i])) return;
      drawn = inputs;
      const pages = new Map([...places.keys()].map((page) => [page, drivers.pages.get(page) || null]));
      const changes = new Map([...places.keys()].map((page) => [page, drivers.changes.get(page) || []]));
      const context = { sources: drivers.sources, testing, changes, devices, routes };
      const shown = fixtureRows(fixtures, pages, context, drivers.fixtures === fixtures ? drivers.flags : null);
      keepRows(
        body,
        shown.rows,
        (row) => row.key,
        (tr, row) => {
          writeCells(tr, [row.name, row.place, row.levels, row.drivers, row.flags]);
          tr.classList.toggle("flagged", row.flags !== "");
        },
      );
      if (outside.textContent !== shown.outside) outside.textContent = shown.outside;
    },
  };
}
