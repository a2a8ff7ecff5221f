/*
 * Answers an HTTP Digest challenge: WWW-Authenticate values are parsed into a DigestChallenge, and
 * a login is then hashed into the matching Authorization value. PickDigestChallenge runs
 * ParseDigestChallenge on each value and keeps one, which the caller hands to DigestAuthorization
 * with the method, uri, client nonce and count. Parsing eats a string_view from the front, one
 * pair at a time, so the helpers change the view they are given. No state is kept between calls:
 * counting the uses of a nonce falls to the caller.
 */
#include "onvif/http_digest.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace trelvik {

namespace {

bool SameLetters(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Commas count as blanks, so the separators between parameters and empty list elements vanish
// here.
void SkipBlanks(std::string_view& text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == ','))
        text.remove_prefix(1);
}

// One name=value or name="value" pair off the front of `text`.
bool NextParameter(std::string_view& text, std::string& name, std::string& value)
{
    SkipBlanks(text);
    std::size_t equals = text.find('=');
    if (text.empty() || equals == std::string_view::npos)
        return false;
    // The name is everything before the '=', inner blanks included: a second scheme in the same
    // value, as in 'Basic realm="x"', gives the name "Basic realm", which matches no known
    // parameter.
    name.assign(text.substr(0, equals));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.pop_back();
    text.remove_prefix(equals + 1);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    value.clear();
    if (!text.empty() && text.front() == '"') {
        text.remove_prefix(1);
        for (;;) {
            // A quoted value without its closing quote ends the parsing; the pair is dropped,
            // while pairs read earlier stay in the challenge.
            if (text.empty())
                return false;
            char c = text.front();
            text.remove_prefix(1);
            if (c == '"')
                break;
            // A backslash stands for the character after it, so \" adds a quote to the value
            // instead of ending it.
            if (c == '\\' && !text.empty()) {
                c = text.front();
                text.remove_prefix(1);
            }
            value += c;
        }
    } else {
        std::size_t end = text.find_first_of(", \t");
        value.assign(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end);
    }
    return true;
}

// Compares whole list items, so "auth-int" alone does not count as "auth", while "auth-int, auth"
// does.
bool OffersAuth(std::string_view qop)
{
    while (!qop.empty()) {
        std::size_t comma = qop.find(',');
        std::string_view item = qop.substr(0, comma);
        while (!item.empty() && item.front() == ' ')
            item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ')
            item.remove_suffix(1);
        if (SameLetters(item, "auth"))
            return true;
        qop = comma == std::string_view::npos ? std::string_view{} : qop.substr(comma + 1);
    }
    return false;
}

std::string Quoted(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace

std::optional<DigestChallenge> ParseDigestChallenge(std::string_view value)
{
    SkipBlanks(value);
    // Seven characters are the scheme plus one blank; the size test comes first so that value[6]
    // exists.
    if (value.size() < 7 || !SameLetters(value.substr(0, 6), "Digest") || (value[6] != ' ' && value[6] != '\t'))
        return std::nullopt;
    value.remove_prefix(7);
    DigestChallenge challenge;
    bool hasNonce = false, hasQop = false;
    std::string name, text;
    while (NextParameter(value, name, text)) {
        if (SameLetters(name, "realm")) {
            challenge.realm = text;
        } else if (SameLetters(name, "nonce")) {
            challenge.nonce = text;
            hasNonce = true;
        } else if (SameLetters(name, "opaque")) {
            challenge.opaque = text;
        } else if (SameLetters(name, "stale")) {
            challenge.stale = SameLetters(text, "true");
        } else if (SameLetters(name, "qop")) {
            hasQop = true;
            challenge.qopAuth = OffersAuth(text);
        } else if (SameLetters(name, "algorithm")) {
            // Without an algorithm parameter the MD5 default of DigestChallenge stands.
            if (SameLetters(text, "MD5"))
                challenge.algorithm = HashKind::kMd5;
            else if (SameLetters(text, "SHA-256"))
                challenge.algorithm = HashKind::kSha256;
            else
                return std::nullopt;
        }
    }
    // qop offered without "auth" means auth-int alone, which needs the body hashed.
    if (!hasNonce || (hasQop && !challenge.qopAuth))
        return std::nullopt;
    return challenge;
}

std::optional<DigestChallenge> PickDigestChallenge(const std::vector<std::string>& values)
{
    std::optional<DigestChallenge> picked;
    for (const std::string& value : values) {
        std::optional<DigestChallenge> challenge = ParseDigestChallenge(value);
        // The first usable challenge is kept, and a later one replaces it just when it moves from
        // MD5 to SHA-256; among equals the earlier wins.
        if (challenge && (!picked || (picked->algorithm == HashKind::kMd5 && challenge->algorithm == HashKind::kSha256)))
            picked = challenge;
    }
    return picked;
}

std::string DigestAuthorization(const DigestChallenge& challenge, std::string_view user, std::string_view password,
                                std::string_view method, std::string_view uri, std::string_view cnonce,
                                unsigned nonceCount)
{
    HashKind kind = challenge.algorithm;
    std::string ha1 = HashHex(kind, std::string(user) + ":" + challenge.realm + ":" + std::string(password));
    std::string ha2 = HashHex(kind, std::string(method) + ":" + std::string(uri));
    // Eight hex digits and the terminating zero: a count of 1 is written 00000001. The same text
    // goes into the hash and the header, which must agree.
    char nc[9];
    std::snprintf(nc, sizeof nc, "%08x", nonceCount);
    std::string response =
        challenge.qopAuth
            ? HashHex(kind, ha1 + ":" + challenge.nonce + ":" + nc + ":" + std::string(cnonce) + ":auth:" + ha2)
            : HashHex(kind, ha1 + ":" + challenge.nonce + ":" + ha2);
    std::string out = "Digest username=" + Quoted(user) + ", realm=" + Quoted(challenge.realm) +
                      ", nonce=" + Quoted(challenge.nonce) + ", uri=" + Quoted(uri) +
                      ", algorithm=" + (kind == HashKind::kSha256 ? "SHA-256" : "MD5") + ", response=\"" + response + "\"";
    // The count and client nonce were hashed only with qop, so they are sent only then.
    if (challenge.qopAuth)
        out += std::string(", qop=auth, nc=") + nc + ", cnonce=" + Quoted(cnonce);
    if (!challenge.opaque.empty())
        out += ", opaque=" + Quoted(challenge.opaque);
    return out;
}

} // namespace trelvik
