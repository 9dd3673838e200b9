// The desk's CID: every E1.31 source needs one of its own, so each
// installation makes a random one (UUID version 4) once and keeps it in local
// storage. The text form is lower-case with dashes; the packet builders take
// it as it is.

export const CID_KEY = "orvanteel.cid";

const CID_PATTERN = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

// A stored value that is a version 4 UUID text (either letter case).
export function isCidText(value) {
  return typeof value === "string" && CID_PATTERN.test(value.toLowerCase()) && !/^0{8}-/.test(value);
}

// The UUID text of 16 random bytes, with the version and variant bits set.
export function cidFromRandom(bytes) {
  const b = Uint8Array.from(bytes).slice(0, 16);
  if (b.length !== 16) throw new RangeError("a CID takes 16 random bytes");
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const hex = [...b].map((byte) => byte.toString(16).padStart(2, "0")).join("");
  return [hex.slice(0, 8), hex.slice(8, 12), hex.slice(12, 16), hex.slice(16, 20), hex.slice(20)].join("-");
}

// The installation's CID text: the stored one when it is valid, else a new
// one, stored at once. Without storage the CID lasts as long as the page.
// `storage` and `randomBytes(n)` default to the browser's.
export function deskCid(storage, randomBytes) {
  const store = storage !== undefined ? storage : globalThis.localStorage;
  const random = randomBytes || ((n) => globalThis.crypto.getRandomValues(new Uint8Array(n)));
  let stored = null;
  try {
    stored = store ? store.getItem(CID_KEY) : null;
  } catch (error) {
    stored = null;
  }
  if (isCidText(stored)) return stored.toLowerCase();
  const made = cidFromRandom(random(16));
  try {
    if (store) store.setItem(CID_KEY, made);
  } catch (error) {
    // Storage refused: the CID is still this page's own.
  }
  return made;
}
