// The frame-rate setting's rules, apart from the document: whole frames per
// second, 1 to 44, stored as `fps` in the desk record.

// A frame rate as typed or stored: a whole number 1..44 (numeric text
// counts), else null.
export function parseFps(value) {
  if (value === null || value === undefined || typeof value === "boolean") return null;
  if (typeof value === "string" && value.trim() === "") return null;
  const n = Number(value);
  return Number.isInteger(n) && n >= 1 && n <= 44 ? n : null;
}

// The rate kept in the desk record's text, or null.
export function storedFps(text) {
  try {
    const data = typeof text === "string" ? JSON.parse(text) : null;
    return data !== null && typeof data === "object" && !Array.isArray(data) ? parseFps(data.fps) : null;
  } catch (error) {
    return null;
  }
}
