// Painting: turns the project's fixtures and the live test into DMX levels.
// The rules are plain functions of data; paintAll() feeds them the page state.

import { PAGE_UNIVERSES } from "../shared/constants.js";
import { isJsonObject } from "./json.js";
import { state } from "./state.js";

// A project value counts when it exists and is not null; 0 and "" count.
export function isPresentValue(value) {
  return value !== undefined && value !== null;
}

export function fixtureChannels(fixture) {
  if (!fixture || typeof fixture !== "object") return [];
  if (Array.isArray(fixture.channels)) return fixture.channels;
  if (Array.isArray(fixture.dmx_channels)) return fixture.dmx_channels;
  return [];
}

export function isPatched(fixture) {
  return !!fixture && isJsonObject(fixture.patch) && isPresentValue(fixture.patch.start_address);
}

// The page universe (1..99) of a fixture's patch, or 0 when it has none.
export function fixtureUniverse(fixture) {
  if (!fixture || !isJsonObject(fixture.patch)) return 0;
  const universe = Number(fixture.patch.universe_number);
  return Number.isInteger(universe) && universe >= 1 && universe <= PAGE_UNIVERSES ? universe : 0;
}

// The channel's classifying name: attribute, else name, trimmed and lower-cased.
export function channelName(channel) {
  if (!channel || typeof channel !== "object") return "";
  const pick = (value) => (isPresentValue(value) && String(value) !== "" ? String(value) : "");
  const text = pick(channel.attribute) || pick(channel.name);
  return text.trim().toLowerCase();
}

// Anything but a-z and 0-9 separates words, diacritics included.
export function attributeWords(name) {
  return String(name).split(/[^a-z0-9]+/).filter((word) => word !== "");
}

export function isLamp(channel) {
  const name = channelName(channel);
  const words = attributeWords(name);
  return words.includes("dimmer") || words.includes("intensity") || words.includes("shutter") || name === "strobe";
}

export function isShutterLamp(channel) {
  const name = channelName(channel);
  return attributeWords(name).includes("shutter") || name === "strobe";
}

export function isPosition(channel) {
  const name = channelName(channel);
  return name === "pan" || name === "tilt";
}

export function hasPosition(fixture) {
  return fixtureChannels(fixture).some(isPosition);
}

// A position channel on an axis that the pattern moves.
export function positionMoves(channel, axes) {
  const name = channelName(channel);
  if (name !== "pan" && name !== "tilt") return false;
  return axes === "both" || axes === name;
}

// The smallest start of the ranges named "open". Ranges whose start names no
// number only count when no other "open" range does (they then give NaN,
// which the buffer writes as 0).
export function shutterOpenValue(channel) {
  const ranges = channel && Array.isArray(channel.ranges) ? channel.ranges : [];
  let best = null;
  let sawOpen = false;
  for (const range of ranges) {
    if (!range || typeof range !== "object" || !isPresentValue(range.name)) continue;
    if (String(range.name).trim().toLowerCase() !== "open") continue;
    sawOpen = true;
    const from = Number(range.dmx_from);
    if (Number.isNaN(from)) continue;
    if (best === null || from < best) best = from;
  }
  if (best !== null) return best;
  if (sawOpen) return NaN;
  const locate = Number(channel ? channel.locate_value : undefined);
  if (isPresentValue(channel && channel.locate_value) && locate > 0) return locate;
  return 32;
}

export function lampOnValue(channel) {
  if (isPresentValue(channel.highlight_value)) return Number(channel.highlight_value);
  if (isShutterLamp(channel)) return shutterOpenValue(channel);
  if (isPresentValue(channel.locate_value) && Number(channel.locate_value) > 0) return Number(channel.locate_value);
  return 255;
}

// The level of one channel. `live` says whether its fixture is under test;
// `look` is {mode, pattern, step} of the moment.
export function channelLevel(channel, live, look) {
  if (!channel || typeof channel !== "object") return 0;
  if (isLamp(channel)) return live && look.mode === "locate" ? lampOnValue(channel) : 0;
  if (live && look.mode === "pantilt" && look.pattern && positionMoves(channel, look.pattern.axes)) {
    const steps = look.pattern.steps;
    return steps[((look.step % steps.length) + steps.length) % steps.length];
  }
  return isPresentValue(channel.locate_value) ? channel.locate_value : 0;
}

export function paintFixtureInto(buffer, fixture, live, look) {
  const start = Number(fixture.patch.start_address);
  for (const channel of fixtureChannels(fixture)) {
    const number = Number(channel && typeof channel === "object" ? channel.channel_number : undefined);
    buffer.setChannel(start + number - 1, channelLevel(channel, live, look));
  }
}

// Rebuilds every buffer from scratch: black, then every patched fixture in
// list order, so that the later of two overlapping fixtures wins.
export function paintInto(bufferList, fixtureList, liveFixtureId, look) {
  for (const buffer of bufferList) buffer.blackout();
  for (const fixture of fixtureList) {
    if (!isPatched(fixture)) continue;
    const universe = fixtureUniverse(fixture);
    if (!universe || !bufferList[universe - 1]) continue;
    const live = liveFixtureId !== null && liveFixtureId !== undefined && fixture.id === liveFixtureId;
    paintFixtureInto(bufferList[universe - 1], fixture, live, look);
  }
}

export function currentPanMode() {
  return state.panModes.find((mode) => mode.key === state.panStyle) || state.panModes[0];
}

export function currentTestMode() {
  return state.modeInput && state.modeInput.value === "pantilt" ? "pantilt" : "locate";
}

const paintListeners = [];

// `listener()` runs after every paintAll (the levels view follows the cycle).
export function afterPaint(listener) {
  if (typeof listener === "function") paintListeners.push(listener);
}

export function paintAll() {
  const look = { mode: currentTestMode(), pattern: currentPanMode(), step: state.panStep };
  paintInto(state.buffers, state.fixtures, state.liveId, look);
  for (const listener of paintListeners) listener();
}
