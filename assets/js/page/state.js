// The page's state: one object with named fields that the page modules read
// and write. Nothing here touches the document; the element fields are filled
// by the shell at start.

import { OUTPUT_DEFAULT_FPS } from "../shared/frame-rate.js";
import { defaultPanGaps, defaultPanModes } from "./pan-modes.js";

export function freshState() {
  return {
    // DMX content of page universes 1..99 (index u - 1); the engine numbers
    // the packets
    buffers: [],
    // the project
    fixtures: [],
    fixtureText: "", // JSON text of the fixture list last applied
    selectedFixture: -1,
    liveId: null, // id of the fixture under test
    hold: false, // output held on by START until STOP
    active: new Set(), // page universes that are output
    routes: [], // one {protocol, out} per page universe
    notice: "", // page message shown before the output's last error
    // pan/tilt cycle
    panModes: defaultPanModes(),
    panStyle: "bordel",
    panGaps: defaultPanGaps(),
    panStep: 0,
    panTimer: null,
    // routing sheet selection
    routeSheet: { anchor: null, cells: [], dragging: false },
    routeEditor: null, // the editor open in one cell: {cell, field, remembered, close}
    // network tab
    discovered: [], // node records of the last scan
    nodeListing: [], // {key, node, lastHeard, missed} of every listed record
    pickedNode: "", // key of the node table's picked row
    cid: "", // the desk's own E1.31 CID text
    loadedCards: [],
    scanBusy: false,
    // project files
    currentHtmlPath: "",
    pendingHtml: null,
    pendingName: "",
    // RDM page: the service's last search view, devices identifying, and the
    // refusal each row shows until its next answer
    rdmView: null,
    rdmBusy: false,
    rdmIdentifying: new Set(),
    rdmReasons: {},
    // Monitor page: the chosen universe ({protocol, number} or null), the
    // service's last "sources" message, the sACN universes it could not join,
    // the universes past the watch limit, the level format, the source of the
    // cell last looked at, and the socket, grid and universe list once made
    monitor: {
      chosen: null,
      heard: null,
      refused: [],
      left: { sacn: 0, artnet: 0 },
      watched: { sacn: [], artnet: [] }, // what the page last asked to hear
      format: "dmx",
      pickedSource: 0,
      outlined: "", // page universe and fixtures the outlines were drawn for
      open: false,
      link: null,
      grid: null,
      list: null,
    },
    // output frame rate, whole frames per second (stored with the desk record)
    fps: OUTPUT_DEFAULT_FPS,
    // sACN packet priority, and whether only the tested fixture is the
    // desk's (both stored with the desk record; see shared/sacn-priority.js)
    sacnPriority: 100,
    onlyTested: false,
    // shell
    settingName: "pan",
    engineHost: null, // the output engine's page side (engine-host.js)
    localInput: null,
    maskInput: null,
    gatewayInput: null,
    modeInput: null,
    themeDesk: null,
  };
}

export const state = freshState();

// Puts every field back to its initial value (tests start from here).
export function resetState() {
  Object.assign(state, freshState());
}
