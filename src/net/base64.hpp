#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding required). Carriage returns
// and line feeds inside the text are skipped.

#include <optional>
#include <string>
#include <string_view>

namespace desk::net {

std::optional<std::string> decodeBase64(std::string_view text);
// Padded, without line breaks.
std::string encodeBase64(std::string_view bytes);

}  // namespace desk::net
