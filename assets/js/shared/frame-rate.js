// The output's frame rate: whole frames per second, 1 to 44, 40 until set.
// The setting's field, the stored record, the engine host and the frame pump
// all take their limits from here.

export const OUTPUT_DEFAULT_FPS = 40;
export const OUTPUT_MAX_FPS = 44;

// Any value as the rate in force: rounded and held to 1..44; the default for
// what names no number.
export function outputFps(value) {
  const n = Number(value);
  if (!Number.isFinite(n)) return OUTPUT_DEFAULT_FPS;
  return Math.min(OUTPUT_MAX_FPS, Math.max(1, Math.round(n)));
}

// A frame rate as typed or stored: a whole number 1..44 (numeric text
// counts), else null.
export function parseFps(value) {
  if (value === null || value === undefined || typeof value === "boolean") return null;
  if (typeof value === "string" && value.trim() === "") return null;
  const n = Number(value);
  return Number.isInteger(n) && n >= 1 && n <= OUTPUT_MAX_FPS ? n : null;
}
