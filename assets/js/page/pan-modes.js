// The four pan/tilt patterns, in the order of the settings rows, and the
// step gap each starts with.

// The shortest gap a typed or stored value may set, in ms.
export const PAN_GAP_MIN = 1;

export function defaultPanModes() {
  return [
    { key: "bordel", label: "Bordel", steps: [0, 128, 0, 255], axes: "both", gap: 333 },
    { key: "rotate", label: "All rotate", steps: [0, 255], axes: "both", gap: 3000 },
    { key: "tilt", label: "Tilt only", steps: [0, 255], axes: "tilt", gap: 2000 },
    { key: "pan", label: "Pan only", steps: [0, 255], axes: "pan", gap: 3000 },
  ];
}

export function defaultPanGaps() {
  const gaps = {};
  for (const mode of defaultPanModes()) gaps[mode.key] = mode.gap;
  return gaps;
}
