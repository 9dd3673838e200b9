#pragma once
// The handlers: each reads its request, asks the domain, and turns the plain
// result into the route's reply. Methods are the route table's business.

#include "discovery/discover.hpp"
#include "http/message.hpp"
#include "liveness/liveness.hpp"
#include "recent/recent.hpp"
#include "snapshot/snapshot.hpp"

namespace desk::app {

// /health and /heartbeat: the page (or anyone) says it is still there.
http::Reply noteAlive(liveness::Heartbeats& beats, const http::Request& request);
http::Reply quit(const http::Request& request);

http::Reply send(const http::Request& request);
http::Reply sendFrame(const http::Request& request);
// A plain request to the output socket's path, without the upgrade.
http::Reply outputSocketOnly(const http::Request& request);

http::Reply listInterfaces(const http::Request& request);
http::Reply discover(discovery::DiscoverState& state, const http::Request& request);

http::Reply snapshot(snapshot::SnapshotStore& store, const http::Request& request);

http::Reply recentList(recent::RecentState& state, const http::Request& request);
http::Reply pickHTML(recent::RecentState& state, const http::Request& request);
http::Reply openRecent(recent::RecentState& state, const http::Request& request);

}  // namespace desk::app
