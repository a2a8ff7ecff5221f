#include "frontend/settings_notice.h"

#include <gtest/gtest.h>

#include <string>

namespace trelvik {
namespace {

// The reason comes whole after the notice, however it reads: a path may hold
// what looks like a placeholder or a line break of its own.
TEST(UnreadableSettingsMessage, SaysTheReasonWholeAfterTheNotice)
{
    const char* const errors[] = {
        "C:\\Users\\u\\AppData\\Roaming\\trelvik\\trelvik.conf: not a regular file",
        "/home/u/.config/trelvik/trelvik.conf: Permission denied",
        "C:\\%1\\%2\\trelvik.conf: too large",
        "/tmp/a\nb/trelvik.conf: no",
    };
    for (const char* error : errors) {
        const std::string message = UnreadableSettingsMessage(error);
        const std::size_t lineEnd = message.find('\n');
        ASSERT_NE(lineEnd, std::string::npos) << error;
        EXPECT_EQ(message.substr(lineEnd + 1), error);
        EXPECT_EQ(message.substr(0, lineEnd), "设置文件无法读取，使用默认设置：") << error;
    }
}

} // namespace
} // namespace trelvik
