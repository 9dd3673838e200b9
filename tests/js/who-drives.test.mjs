// What the page makes of the monitor's watched pushes over time: the page
// universes follow a route edited in place, and a watched universe nobody is
// heard on reads as silent ("bez dat") only once its sources had time to come.
import { beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import { resetState, state } from "../../assets/js/page/state.js";
import { drivers, forgetWatched, refreshDrivers, takeWatched } from "../../assets/js/page/who-drives.js";

const CONSOLE = { id: 7, protocol: "sacn", name: "Konzole", ip: "10.0.0.5", universe: 1, priority: 100 };
const fixture = { id: 1, unit_number: 1, model: "Wash", footprint: 2, patch: { universe_number: 1, start_address: 1 } };

// sACN universes, each with every level at `level` and the console winning.
function watched(entries) {
  return {
    type: "watched",
    universes: entries.map(([number, level]) => ({
      protocol: "sacn",
      number,
      levels: Buffer.alloc(512, level).toString("base64"),
      winners: [[CONSOLE.id, 512]],
    })),
    sources: [CONSOLE],
  };
}

const flagsOfFixture = () => (drivers.flags.fixtures[0] || []).map((entry) => entry.flag);

describe("who drives", () => {
  beforeEach(() => {
    forgetWatched();
    resetState();
    state.fixtures = [fixture];
    state.routes = [
      { protocol: "sacn", out: 1 },
      { protocol: "sacn", out: 2 },
    ];
    state.monitor.open = true;
    state.monitor.watched = { sacn: [1, 2], artnet: [] };
  });

  test("a route edited in place maps the page universe to its new output's data", () => {
    takeWatched(watched([[1, 11], [2, 22]]));
    assert.equal(drivers.pages.get(1).levels[0], 11);
    state.routes[0].out = 2; // the routing sheet edits the route object itself
    state.routes[1].out = 1;
    refreshDrivers();
    assert.equal(drivers.pages.get(1).levels[0], 22);
    assert.equal(drivers.pages.get(2).levels[0], 11);
  });

  test("a watched universe nobody sends on is silent only after three seconds, and not while refused", () => {
    const asked = performance.now(); // takeWatched notes when the page first watched each universe
    takeWatched(watched([[2, 22]]));
    refreshDrivers(asked + 1000);
    assert.deepEqual(flagsOfFixture(), [], "just asked for: no news yet");
    refreshDrivers(asked + 4500);
    assert.deepEqual(flagsOfFixture(), ["bez dat"]);
    state.monitor.refused = [1];
    refreshDrivers(asked + 4600);
    assert.deepEqual(flagsOfFixture(), [], "the system would not let the desk hear it");
    state.monitor.refused = [];
    takeWatched(watched([[1, 50], [2, 22]]));
    assert.deepEqual(flagsOfFixture(), [], "heard again");
  });

  test("nothing is silent before the service answered on this socket", () => {
    refreshDrivers(1000);
    refreshDrivers(9000);
    assert.deepEqual(flagsOfFixture(), []);
  });
});
