#include "platform/hashing.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace trelvik {

namespace {

const EVP_MD* Algorithm(HashKind kind)
{
    switch (kind) {
    case HashKind::kMd5: return EVP_md5();
    case HashKind::kSha1: return EVP_sha1();
    case HashKind::kSha256: return EVP_sha256();
    }
    return nullptr;
}

} // namespace

std::string HashBytes(HashKind kind, std::string_view bytes)
{
    const EVP_MD* md = Algorithm(kind);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!md || EVP_Digest(bytes.data(), bytes.size(), digest, &length, md, nullptr) != 1)
        return {};
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::optional<std::string> RandomBytes(std::size_t count)
{
    std::string out(count, '\0');
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1)
        return std::nullopt;
    return out;
}

} // namespace trelvik
