#pragma once
// The desk answers every ArtPoll, its own included; the readers of replies
// leave out the ones this computer's desk sent, so that it never lists
// itself as a node nor sends DMX to itself.

#include "wire/artpoll.hpp"

namespace desk::artnet {

bool isOwnReply(const wire::PollReply& reply);

}  // namespace desk::artnet
