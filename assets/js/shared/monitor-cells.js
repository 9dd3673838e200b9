// The monitor's address grid as data: 32 columns by 16 rows, a level shown as
// 0–255, percent or hex, one stable colour per winning source, the arrows'
// moves, and the levels read from the service's base64 text. Pure rules.

export const ADDRESSES = 512;
export const GRID_COLUMNS = 32;

export const LEVEL_FORMATS = ["dmx", "percent", "hex"];

// A stored format name, or the default when it names none.
export const levelFormat = (name) => (LEVEL_FORMATS.includes(name) ? name : "dmx");

const percent = (level) => Math.round((level * 100) / 255);

// Made once: an update looks its 512 texts up instead of formatting them.
const CELL_TEXTS = {
  dmx: Array.from({ length: 256 }, (_, level) => String(level)),
  percent: Array.from({ length: 256 }, (_, level) => String(percent(level))),
  hex: Array.from({ length: 256 }, (_, level) => level.toString(16).toUpperCase().padStart(2, "0")),
};
const SPOKEN_TEXTS = {
  dmx: CELL_TEXTS.dmx,
  percent: CELL_TEXTS.percent.map((text) => `${text} %`),
  hex: CELL_TEXTS.hex,
};

// What a cell shows of a level (0..255): "255", "100" or "FF".
export const cellText = (level, format) => CELL_TEXTS[levelFormat(format)][level & 0xff];

// The level as a label says it: "255", "100 %" or "FF".
export const spokenLevel = (level, format) => SPOKEN_TEXTS[levelFormat(format)][level & 0xff];

// Reads 512 levels from base64 text into `into` (a Uint8Array of 512); a
// shorter text leaves the rest at 0. False, and `into` untouched, when the
// text is no base64.
export function decodeLevels(text, into) {
  let bytes;
  try {
    bytes = atob(String(text));
  } catch (error) {
    return false;
  }
  const count = Math.min(bytes.length, ADDRESSES);
  for (let i = 0; i < count; i++) into[i] = bytes.charCodeAt(i);
  into.fill(0, count);
  return true;
}

// The background and text colour of a cell won by source `id` (0: no source,
// no colour). Hues step by the golden angle, so sources numbered one after
// another look far apart; the desk's own output is grey, which no other
// source gets.
export function sourceColour(id, own) {
  if (!id) return null;
  if (own) return { background: "hsl(0 0% 42%)", text: "#fff" };
  const hue = Math.round((id * 137.508) % 360);
  return { background: `hsl(${hue} 62% 34%)`, text: "#fff" };
}

// The cell an arrow key moves to from `index` (0..511), wrapping as the
// fixture list does: past a row's end to the next row, past the last cell to
// the first, above the top row to the bottom one. Other keys stay.
export function nextCell(index, key) {
  const rows = ADDRESSES / GRID_COLUMNS;
  const row = Math.floor(index / GRID_COLUMNS);
  const column = index % GRID_COLUMNS;
  switch (key) {
    case "ArrowRight":
      return (index + 1) % ADDRESSES;
    case "ArrowLeft":
      return (index + ADDRESSES - 1) % ADDRESSES;
    case "ArrowDown":
      return ((row + 1) % rows) * GRID_COLUMNS + column;
    case "ArrowUp":
      return ((row + rows - 1) % rows) * GRID_COLUMNS + column;
    case "Home":
      return row * GRID_COLUMNS;
    case "End":
      return row * GRID_COLUMNS + GRID_COLUMNS - 1;
    default:
      return index;
  }
}
