// Whether the desk's own output wins the fixture under test, from what the
// monitor hears of the desk's own stream: "Výstup vyhrává", or the reason it
// does not. Pure rules over the watched universe's data and sources.
//
// sACN goes to a multicast group the desk's monitor hears as well, so its
// own stream shows as a source marked `own`. Art-Net goes straight to the
// nodes: the desk cannot hear it, only who else sends to the same output.

import { priorityText } from "./fixture-drivers.js";
import { fixtureSpan } from "./patch-index.js";
import { sourceText } from "./monitor-sources.js";
import { routeOutputError } from "./route-checks.js";
import {
  OUTPUT_CHECKING,
  OUTPUT_WINS,
  monitorUnknownSource,
  outputArtNetUnheard,
  outputLoses,
  outputNotHeard,
  overridingSource,
} from "./texts.js";

const NO_SOURCES = new Map();

// {wins, text} for the fixture under test, or null when there is nothing to
// say: no fixture, output stopped, a route that sends nothing. `input`:
// {fixture, routes, running, settled (the test runs long enough for its
// packets to have come round), universes (page universe -> {levels,
// winners, priorities}), sources (id -> row), artNetSenders (Port-Address ->
// foreign source rows)}.
export function outputVerdict(input) {
  const span = input.fixture ? fixtureSpan(input.fixture) : null;
  if (!span || !input.running) return null;
  const route = Array.isArray(input.routes) ? input.routes[span.universe - 1] : null;
  if (!route || routeOutputError(route)) return null;
  const sources = input.sources || NO_SOURCES;
  const who = (id) => sourceText(sources.get(id)) || monitorUnknownSource(id);
  if (route.protocol !== "sacn") {
    const others = (input.artNetSenders && input.artNetSenders.get(route.out)) || [];
    return { wins: false, text: outputArtNetUnheard(route.out, others.map((source) => sourceText(source))) };
  }
  const data = input.universes ? input.universes.get(span.universe) : undefined;
  const footprint = span.to - span.from + 1;
  let own = 0;
  const foreign = new Map();
  if (data) {
    for (let address = span.from; address <= span.to; address++) {
      const id = data.winners[address - 1] | 0;
      const source = id ? sources.get(id) : undefined;
      if (source && source.own) own++;
      else if (id) foreign.set(id, (foreign.get(id) || 0) + 1);
    }
  }
  if (own > 0 && foreign.size === 0) return { wins: true, text: OUTPUT_WINS };
  if (foreign.size > 0) {
    const parts = [...foreign]
      .sort((a, b) => b[1] - a[1] || a[0] - b[0])
      .map(([id, won]) => overridingSource(who(id), priorityText(sources.get(id), id, span, data), won, footprint));
    return { wins: false, text: outputLoses(parts) };
  }
  // Nothing of the desk's stream came round yet: say so only once it should have.
  if (!input.settled) return { wins: false, text: OUTPUT_CHECKING };
  return { wins: false, text: outputNotHeard(route.out) };
}
