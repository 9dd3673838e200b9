// The output socket's level message reader: every length is checked before it
// is read, whatever the bytes.
#include "wire/output_message.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)desk::wire::readOutputMessage(std::span(data, size));
  return 0;
}
