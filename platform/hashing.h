#pragma once
// Message digests and random bytes from the system's own library: OpenSSL's
// libcrypto on Linux (hashing_posix.cpp), BCrypt on Windows (hashing_win32.cpp).
// Nothing here is written by hand.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace trelvik {

enum class HashKind { kMd5, kSha1, kSha256 };

// The raw digest of `bytes` (16, 20 or 32 bytes). Empty only when the system's
// library failed, which callers treat as a failed login, never as a hash.
std::string HashBytes(HashKind kind, std::string_view bytes);

// The digest as lower-case hexadecimal, as HTTP Digest writes it.
std::string HashHex(HashKind kind, std::string_view bytes);

// Lower-case hexadecimal of any bytes.
std::string HexLower(std::string_view bytes);

// `count` bytes from the system's cryptographic random source; nothing when it failed.
std::optional<std::string> RandomBytes(std::size_t count);

} // namespace trelvik
