#pragma once
// The desk page's files, compiled into the executable.

#include "http/static_tree.hpp"

#include <cstddef>

namespace desk::app {

extern const http::EmbeddedFile embeddedFiles[];
extern const std::size_t embeddedFileCount;

}  // namespace desk::app
