#pragma once
// HTTP Digest access authentication (RFC 7616), the client's side: MD5 or
// SHA-256, qop "auth" (or none, for cameras that still answer RFC 2069 style).
#include "platform/hashing.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelvik {

struct DigestChallenge {
    HashKind algorithm = HashKind::kMd5;
    std::string realm;
    std::string nonce;
    std::string opaque;
    bool qopAuth = false; // the camera offers qop "auth"
    bool stale = false;   // the nonce ran out, the login itself was right
};

// The challenge of one WWW-Authenticate value; nothing when it is not Digest, or
// asks for what this client does not do (auth-int alone, a -sess or unknown
// algorithm, no nonce).
std::optional<DigestChallenge> ParseDigestChallenge(std::string_view value);

// The strongest challenge among an answer's WWW-Authenticate values: SHA-256 before MD5.
std::optional<DigestChallenge> PickDigestChallenge(const std::vector<std::string>& values);

// The Authorization value for `method` and `uri` with this client nonce and count.
std::string DigestAuthorization(const DigestChallenge& challenge, std::string_view user, std::string_view password,
                                std::string_view method, std::string_view uri, std::string_view cnonce,
                                unsigned nonceCount);

} // namespace trelvik
