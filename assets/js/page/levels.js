// The levels of the fixture under test: each of its channels with the DMX
// level its buffer holds now, as a number and a small bar, so that a
// technician can check them against the fixture's own display.

import { channelName, fixtureChannels, fixtureUniverse, isPatched } from "./painting.js";
import { isJsonObject } from "./json.js";
import { state } from "./state.js";
import { LEVELS_HEADING } from "../shared/texts.js";

// One row per channel: {channel, name, address, level}. `buffer` is the
// fixture's universe buffer; a channel outside 1..512 reads 0.
export function fixtureLevels(fixture, buffer) {
  if (!isPatched(fixture) || !buffer) return [];
  const start = Number(fixture.patch.start_address);
  return fixtureChannels(fixture).map((channel) => {
    const number = Number(isJsonObject(channel) ? channel.channel_number : undefined);
    const address = start + number - 1;
    const level = Number.isInteger(address) && address >= 1 && address <= 512 ? buffer.getChannel(address) : 0;
    return { channel: Number.isFinite(number) ? number : 0, name: channelName(channel), address, level };
  });
}

function liveFixture() {
  if (state.liveId === null || state.liveId === undefined) return null;
  return state.fixtures.find((fixture) => isJsonObject(fixture) && fixture.id === state.liveId) || null;
}

function levelRow(entry) {
  const row = document.createElement("tr");
  row.dataset.address = String(entry.address);
  const cells = [String(entry.channel), entry.name, String(entry.level)];
  for (const text of cells) {
    const cell = document.createElement("td");
    cell.textContent = text;
    row.append(cell);
  }
  const barCell = document.createElement("td");
  const bar = document.createElement("span");
  bar.className = "level-bar";
  const fill = document.createElement("span");
  fill.style.width = ((entry.level / 255) * 100).toFixed(1) + "%";
  bar.append(fill);
  barCell.append(bar);
  row.append(barCell);
  return row;
}

// Redraws the view; hidden while no fixture is live.
export function renderLevels() {
  const view = document.getElementById("live-levels");
  if (!view) return;
  const fixture = liveFixture();
  const universe = fixture ? fixtureUniverse(fixture) : 0;
  const entries = fixture && universe ? fixtureLevels(fixture, state.buffers[universe - 1]) : [];
  if (!fixture || !entries.length) {
    view.hidden = true;
    view.replaceChildren();
    return;
  }
  const heading = document.createElement("h2");
  heading.textContent = LEVELS_HEADING;
  const table = document.createElement("table");
  const body = document.createElement("tbody");
  body.append(...entries.map(levelRow));
  table.append(body);
  view.replaceChildren(heading, table);
  view.hidden = false;
}
