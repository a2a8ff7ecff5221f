#pragma once
// Rows with the texts a hostile device may put into its reply, and a check for
// the bytes a terminal would act on: shared by the writers' tests.
#include "discovery/device_record.h"

#include <string>
#include <string_view>

namespace trelvik::test {

// The texts that a hostile device may put into its reply.
inline const std::string kRetitleAndClear = "CAM\x1B]0;PWNED\x07\x1B[2J\rX";
inline const std::string kC1Csi = "A\xC2\x9B" "31mB";
inline const std::string kRightToLeft = "abc\xE2\x80\xAE" "gpj.exe";

inline DeviceRecord Row(int index, std::string type, std::string model, std::string ip, std::string httpPort = "80")
{
    DeviceRecord record;
    record.texts = {std::to_string(index), std::move(type), std::move(model), std::move(ip), std::move(httpPort),
                    "554", "00:1A:2B:3C:4D:5E", "4", "17"};
    record.dwDeviceInfo = 0x22A30;
    return record;
}

// Characters a terminal would act on or a reader would not see, where they stand
// raw in `text`: C0 controls other than the line end, DEL, C1, the bidirectional
// controls, the line and paragraph separators and the invisible format characters.
inline std::string SteeringBytesIn(std::string_view text)
{
    std::string found;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if ((byte < 0x20 && byte != '\n') || byte == 0x7F)
            found += "C0/DEL at " + std::to_string(i) + "; ";
        if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F)
            found += "C1 at " + std::to_string(i) + "; ";
        if (text.substr(i).starts_with("\xC2\xAD") || text.substr(i).starts_with("\xEF\xBB\xBF"))
            found += "invisible at " + std::to_string(i) + "; ";
        // U+2000 to U+207F: E2 80 xx and E2 81 xx.
        if (byte == 0xE2 && i + 2 < text.size()) {
            auto second = static_cast<unsigned char>(text[i + 1]);
            auto third = static_cast<unsigned char>(text[i + 2]);
            char32_t c = 0x2000 + ((second & 0x3Fu) << 6) + (third & 0x3Fu);
            if ((second == 0x80 || second == 0x81) &&
                ((c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F)))
                found += "format or bidi at " + std::to_string(i) + "; ";
        }
    }
    return found;
}

} // namespace trelvik::test
