#include "platform/hashing.h"

namespace trelvik {

std::string HexLower(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 0x0F];
    }
    return out;
}

std::string HashHex(HashKind kind, std::string_view bytes)
{
    std::string digest = HashBytes(kind, bytes);
    return digest.empty() ? std::string() : HexLower(digest);
}

} // namespace trelvik
