// IPv4 texts as the page checks them: four dot-separated runs of ASCII
// digits, each 0..255, and netmasks.

import { JOB_BAD_SOURCE } from "./texts.js";

// The four numbers of an address text (leading zeros allowed), or null.
export function ipv4Parts(value) {
  const parts = String(value).split(".");
  if (parts.length !== 4) return null;
  const numbers = [];
  for (const part of parts) {
    if (!/^[0-9]+$/.test(part)) return null;
    const n = Number(part);
    if (n > 255) return null;
    numbers.push(n);
  }
  return numbers;
}

export function isIpv4(value) {
  return ipv4Parts(value) !== null;
}

// A run of ones from the top bit followed only by zeros; 0 is no netmask.
export function isNetmask(parts) {
  if (!Array.isArray(parts) || parts.length !== 4) return false;
  const mask = ((parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3]) >>> 0;
  if (mask === 0) return false;
  const inverted = ~mask >>> 0;
  return (inverted & (inverted + 1)) === 0;
}

// The source address of the output from the local address and mask texts:
// none when both are empty, else both must be valid.
export function sourceFromFields(local, mask) {
  const address = String(local ?? "").trim();
  const netmask = String(mask ?? "").trim();
  if (!address && !netmask) return { ok: true, source: "" };
  if (!isIpv4(address) || !isNetmask(ipv4Parts(netmask))) return { ok: false, error: JOB_BAD_SOURCE };
  return { ok: true, source: address };
}
