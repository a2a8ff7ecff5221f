#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace trelvik {

// Converts the devices' 8-bit texts to UTF-8 and back. The code page is the
// system locale's unless a name such as "GBK" is given.
class CodePageConverter {
public:
    explicit CodePageConverter(std::string codePage = {});
    ~CodePageConverter();
    CodePageConverter(const CodePageConverter&) = delete;
    CodePageConverter& operator=(const CodePageConverter&) = delete;

    const std::string& CodePage() const { return m_codePage; }

    // Bytes that the code page cannot decode become U+FFFD, one per bad byte.
    std::string ToUtf8(std::string_view bytes) const;

    // Returns false when a character has no form in the code page.
    bool FromUtf8(std::string_view utf8, std::string& out) const;

private:
    struct State;
    std::string m_codePage;
    std::unique_ptr<State> m_state;
};

// The code page of the system locale (LC_CTYPE), for example "UTF-8".
std::string SystemCodePage();

} // namespace trelvik
