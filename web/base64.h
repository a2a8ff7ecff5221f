#pragma once

#include <string>
#include <string_view>

namespace trelvik {

// Standard Base64 (RFC 4648 alphabet, "=" padding to a multiple of four).
std::string EncodeBase64(std::string_view bytes);

} // namespace trelvik
