#include "platform/code_page.h"

#include "platform/winsock_win32.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace trelvik {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD
constexpr UINT kUtf8 = CP_UTF8;
constexpr UINT kGb18030 = 54936;

struct NamedCodePage {
    std::string_view name;
    UINT id;
};

// The names the settings and iconv use, for the code pages the devices write.
constexpr NamedCodePage kNames[] = {
    {"UTF-8", kUtf8},        {"UTF8", kUtf8},          {"GBK", 936},          {"GB2312", 936},
    {"CP936", 936},          {"GB18030", kGb18030},    {"BIG5", 950},         {"BIG-5", 950},
    {"SHIFT_JIS", 932},      {"SJIS", 932},            {"EUC-KR", 949},       {"ISO-8859-1", 28591},
    {"LATIN1", 28591},       {"ISO-8859-15", 28605},   {"KOI8-R", 20866},     {"ASCII", 20127},
    {"US-ASCII", 20127},     {"ANSI_X3.4-1968", 20127},
};

std::string Upper(std::string_view text)
{
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    return upper;
}

// 0 when the name is not one Windows has.
UINT CodePageId(std::string_view name)
{
    std::string upper = Upper(name);
    for (const NamedCodePage& entry : kNames)
        if (upper == entry.name)
            return entry.id;
    // CPnnnn and WINDOWS-nnnn name Windows' own numbers.
    std::string_view digits = upper;
    if (digits.starts_with("CP"))
        digits.remove_prefix(2);
    else if (digits.starts_with("WINDOWS-"))
        digits.remove_prefix(8);
    else
        return 0;
    UINT id = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (error != std::errc() || end != digits.data() + digits.size() || !::IsValidCodePage(id))
        return 0;
    return id;
}

// Whether Windows takes MB_ERR_INVALID_CHARS and a default-character answer for `id`.
bool TakesStrictFlags(UINT id)
{
    return id != kUtf8 && id != kGb18030 && !(id >= 50220 && id <= 50229) && id != 65000 && id != 42;
}

// `bytes` as UTF-16 when every byte decodes, else nothing.
bool DecodeStrict(UINT id, std::string_view bytes, std::wstring& out)
{
    DWORD flags = MB_ERR_INVALID_CHARS;
    int n = ::MultiByteToWideChar(id, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0)
        return false;
    out.resize(static_cast<std::size_t>(n));
    return ::MultiByteToWideChar(id, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), n) == n;
}

} // namespace

struct CodePageConverter::State {
    UINT id = kUtf8;
};

std::string SystemCodePage()
{
    UINT id = ::GetACP();
    for (const NamedCodePage& entry : kNames)
        if (entry.id == id)
            return std::string(entry.name);
    return "CP" + std::to_string(id);
}

CodePageConverter::CodePageConverter(std::string codePage)
    : m_codePage(codePage.empty() ? SystemCodePage() : std::move(codePage)), m_state(std::make_unique<State>())
{
    m_state->id = CodePageId(m_codePage);
    if (m_state->id == 0) {
        // An unknown code page name must not silence every device text.
        m_codePage = "UTF-8";
        m_state->id = kUtf8;
    }
}

CodePageConverter::~CodePageConverter() = default;

std::string CodePageConverter::ToUtf8(std::string_view bytes) const
{
    const UINT id = m_state->id;
    std::wstring wide;
    if (bytes.empty() || DecodeStrict(id, bytes, wide))
        return Utf8FromWide(wide);
    // Something does not decode: character by character, the shortest run of up to
    // four bytes that makes one character, else one U+FFFD for the one byte.
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t taken = 0;
        for (std::size_t n = 1; n <= 4 && i + n <= bytes.size(); ++n) {
            if (DecodeStrict(id, bytes.substr(i, n), wide) && !wide.empty() && wide.size() <= 2 &&
                (wide.size() == 1 || IS_HIGH_SURROGATE(wide[0]))) {
                taken = n;
                break;
            }
        }
        if (taken == 0) {
            out.append(kReplacement);
            ++i;
            continue;
        }
        out += Utf8FromWide(wide);
        i += taken;
    }
    return out;
}

bool CodePageConverter::FromUtf8(std::string_view utf8, std::string& out) const
{
    out.clear();
    if (utf8.empty())
        return true;
    std::wstring wide;
    if (!DecodeStrict(kUtf8, utf8, wide))
        return false;
    const UINT id = m_state->id;
    BOOL usedDefault = FALSE;
    DWORD flags = id == kUtf8 ? WC_ERR_INVALID_CHARS : (TakesStrictFlags(id) ? WC_NO_BEST_FIT_CHARS : 0);
    BOOL* usedDefaultOut = TakesStrictFlags(id) ? &usedDefault : nullptr;
    int n = ::WideCharToMultiByte(id, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                  usedDefaultOut);
    if (n <= 0 || usedDefault)
        return false;
    out.resize(static_cast<std::size_t>(n));
    ::WideCharToMultiByte(id, flags, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return true;
}

} // namespace trelvik
