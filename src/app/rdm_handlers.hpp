#pragma once
// The RDM routes: GET /rdm (the search's progress and devices), POST
// /rdm/search (start one), POST /rdm/device (identify, set an address or a
// personality). Page only: they make the service send to the rig.

#include "http/message.hpp"
#include "json/value.hpp"
#include "rdm/service.hpp"

namespace desk::app {

json::Value rdmDeviceJson(const rdm::Device& device);
json::Value rdmViewJson(const rdm::SearchView& view);

http::Reply rdmState(rdm::Service& service, const http::Request& request);
http::Reply rdmSearch(rdm::Service& service, const http::Request& request);
http::Reply rdmDevice(rdm::Service& service, const http::Request& request);

}  // namespace desk::app
