#include "platform/code_page.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <mutex>

namespace trelvik {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

iconv_t OpenIconv(const std::string& to, const std::string& from)
{
    return ::iconv_open(to.c_str(), from.c_str());
}

bool IsValid(iconv_t cd) { return cd != reinterpret_cast<iconv_t>(-1); }

} // namespace

struct CodePageConverter::State {
    std::mutex lock; // an iconv descriptor keeps shift state
    iconv_t toUtf8 = reinterpret_cast<iconv_t>(-1);
    iconv_t fromUtf8 = reinterpret_cast<iconv_t>(-1);
};

std::string SystemCodePage()
{
    // nl_langinfo answers for the locale in force; take the environment's without
    // changing the program's own locale for longer than this call.
    static const std::string codeset = [] {
        std::string saved = std::setlocale(LC_CTYPE, nullptr);
        std::setlocale(LC_CTYPE, "");
        std::string name = ::nl_langinfo(CODESET);
        std::setlocale(LC_CTYPE, saved.c_str());
        return name.empty() || name == "ANSI_X3.4-1968" ? std::string("UTF-8") : name;
    }();
    return codeset;
}

CodePageConverter::CodePageConverter(std::string codePage)
    : m_codePage(codePage.empty() ? SystemCodePage() : std::move(codePage)), m_state(std::make_unique<State>())
{
    m_state->toUtf8 = OpenIconv("UTF-8", m_codePage);
    m_state->fromUtf8 = OpenIconv(m_codePage, "UTF-8");
    if (!IsValid(m_state->toUtf8)) {
        // An unknown code page name must not silence every device text.
        m_codePage = "UTF-8";
        m_state->toUtf8 = OpenIconv("UTF-8", "UTF-8");
        m_state->fromUtf8 = OpenIconv("UTF-8", "UTF-8");
    }
}

CodePageConverter::~CodePageConverter()
{
    if (IsValid(m_state->toUtf8))
        ::iconv_close(m_state->toUtf8);
    if (IsValid(m_state->fromUtf8))
        ::iconv_close(m_state->fromUtf8);
}

std::string CodePageConverter::ToUtf8(std::string_view bytes) const
{
    std::lock_guard guard(m_state->lock);
    std::string out;
    if (!IsValid(m_state->toUtf8))
        return out;
    ::iconv(m_state->toUtf8, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char buffer[256];
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        std::size_t rc = ::iconv(m_state->toUtf8, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, outPtr);
        if (rc != static_cast<std::size_t>(-1))
            continue;
        if (errno == E2BIG)
            continue;
        // EILSEQ or EINVAL (a cut multi-byte character): replace one byte, go on.
        out.append(kReplacement);
        ++in;
        --inLeft;
        ::iconv(m_state->toUtf8, nullptr, nullptr, nullptr, nullptr);
    }
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    ::iconv(m_state->toUtf8, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, outPtr);
    return out;
}

bool CodePageConverter::FromUtf8(std::string_view utf8, std::string& out) const
{
    std::lock_guard guard(m_state->lock);
    out.clear();
    if (!IsValid(m_state->fromUtf8))
        return false;
    ::iconv(m_state->fromUtf8, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char buffer[256];
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        std::size_t rc = ::iconv(m_state->fromUtf8, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, outPtr);
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
            out.clear();
            return false;
        }
    }
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    ::iconv(m_state->fromUtf8, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, outPtr);
    return true;
}

} // namespace trelvik
