#pragma once

#include <cstddef>
#include <string_view>

namespace trelvik::sim {

// Blocking writes and reads on a device's TCP connection, for its services.

// Sends all of `text`; false when the connection failed first.
bool SendAll(int fd, std::string_view text);

// One read of at most `size` bytes; 0 at the end of the stream or on failure.
std::size_t ReadSome(int fd, char* buffer, std::size_t size);

} // namespace trelvik::sim
