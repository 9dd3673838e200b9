// JSON as the page reads it from the service, the project and storage.

// A JSON object: not null, not a list.
export function isJsonObject(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}
