#include "platform/hashing.h"

#include <windows.h>
#include <bcrypt.h>

namespace trelvik {

namespace {

LPCWSTR Algorithm(HashKind kind)
{
    switch (kind) {
    case HashKind::kMd5: return BCRYPT_MD5_ALGORITHM;
    case HashKind::kSha1: return BCRYPT_SHA1_ALGORITHM;
    case HashKind::kSha256: return BCRYPT_SHA256_ALGORITHM;
    }
    return nullptr;
}

bool Succeeded(NTSTATUS status)
{
    return status >= 0;
}

} // namespace

std::string HashBytes(HashKind kind, std::string_view bytes)
{
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!Succeeded(BCryptOpenAlgorithmProvider(&algorithm, Algorithm(kind), nullptr, 0)))
        return {};
    std::string digest;
    DWORD length = 0, written = 0;
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (Succeeded(BCryptGetProperty(algorithm, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&length), sizeof length,
                                    &written, 0)) &&
        Succeeded(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0))) {
        digest.assign(length, '\0');
        // BCryptHashData takes a ULONG: feed large inputs in pieces.
        bool ok = true;
        std::string_view rest = bytes;
        while (ok && !rest.empty()) {
            std::size_t piece = rest.size() > 0x40000000 ? 0x40000000 : rest.size();
            ok = Succeeded(BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(rest.data())),
                                          static_cast<ULONG>(piece), 0));
            rest.remove_prefix(piece);
        }
        if (!ok || !Succeeded(BCryptFinishHash(hash, reinterpret_cast<PUCHAR>(digest.data()), length, 0)))
            digest.clear();
        BCryptDestroyHash(hash);
    }
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return digest;
}

std::optional<std::string> RandomBytes(std::size_t count)
{
    std::string out(count, '\0');
    if (count > 0 && !Succeeded(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()),
                                                static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        return std::nullopt;
    return out;
}

} // namespace trelvik
