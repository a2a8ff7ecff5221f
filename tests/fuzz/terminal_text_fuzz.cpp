// Any device text through the CLI's terminal sanitiser: no control byte, C1,
// bidirectional control or invisible format character survives, and the escaped
// form reads back to the input.
#include "cli/output_format.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

int Hex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    std::abort();
}

void AppendUtf8(std::string& out, unsigned c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The documented escapes read back: \\, \xHH (one byte), \uHHHH (one character).
std::string Unescape(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (i + 1 >= text.size())
            std::abort(); // a lone backslash at the end
        char kind = text[++i];
        if (kind == '\\') {
            out += '\\';
        } else if (kind == 'x' && i + 2 < text.size()) {
            out += static_cast<char>(Hex(text[i + 1]) * 16 + Hex(text[i + 2]));
            i += 2;
        } else if (kind == 'u' && i + 4 < text.size()) {
            unsigned c = 0;
            for (int k = 1; k <= 4; ++k)
                c = c * 16 + static_cast<unsigned>(Hex(text[i + k]));
            AppendUtf8(out, c);
            i += 4;
        } else {
            std::abort(); // an escape the sanitiser does not make
        }
    }
    return out;
}

bool IsSteering(unsigned c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x00AD || c == 0x061C || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF;
}

// Walks the output as UTF-8: it must be well-formed and free of steering characters.
void CheckOutput(std::string_view out)
{
    for (std::size_t i = 0; i < out.size();) {
        auto lead = static_cast<unsigned char>(out[i]);
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                                                          : lead >= 0xF0 && lead <= 0xF4   ? 4
                                                                                                           : 0;
        if (length == 0 || i + length > out.size())
            std::abort();
        unsigned c = length == 1 ? lead : lead & (0x7Fu >> length);
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(out[i + k]);
            if ((next & 0xC0) != 0x80)
                std::abort();
            c = (c << 6) | (next & 0x3Fu);
        }
        if (IsSteering(c))
            std::abort();
        i += length;
    }
}

// Always quoted, and no cell a spreadsheet could split off (at the start, after
// ";" or ",") starts like a formula.
void CheckCsvField(std::string_view field)
{
    if (field.size() < 2 || field.front() != '"' || field.back() != '"')
        std::abort();
    std::string_view inside = field.substr(1, field.size() - 2);
    for (std::size_t i = 0; i < inside.size(); ++i) {
        if (i > 0 && inside[i - 1] != ';' && inside[i - 1] != ',')
            continue;
        std::string_view cell = inside.substr(i);
        if (!cell.empty() && std::string_view("=+-@").find(cell.front()) != std::string_view::npos)
            std::abort();
        for (std::string_view fullWidth : {"\xEF\xBC\x9D", "\xEF\xBC\x8B", "\xEF\xBC\x8D", "\xEF\xBC\xA0"})
            if (cell.starts_with(fullWidth))
                std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string shown = trelvik::cli::TerminalSafeText(text);
    CheckOutput(shown);
    if (Unescape(shown) != text)
        std::abort();
    std::string field = trelvik::cli::CsvTextField(text);
    for (char c : field)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            std::abort();
    CheckCsvField(field);
    return 0;
}
