#include "platform/system_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>

namespace trelvik {
namespace {

// The errors a connect, a send or a file read hands the front ends: each in the
// system's own words, never the C library's "Unknown error" for a code it lacks.
TEST(SystemErrorText, WordsEverySocketAndFileError)
{
    struct Row { const char* name; int error; };
    const Row rows[] = {
        {"ECONNREFUSED", ECONNREFUSED}, {"ETIMEDOUT", ETIMEDOUT},       {"EHOSTUNREACH", EHOSTUNREACH},
        {"ENETUNREACH", ENETUNREACH},   {"ECONNRESET", ECONNRESET},     {"ECONNABORTED", ECONNABORTED},
        {"EADDRINUSE", EADDRINUSE},     {"EADDRNOTAVAIL", EADDRNOTAVAIL}, {"ENOTCONN", ENOTCONN},
        {"EPIPE", EPIPE},               {"ENOENT", ENOENT},             {"EACCES", EACCES},
    };
    std::set<std::string> texts;
    for (const Row& row : rows) {
        std::string text = SystemErrorText(row.error);
        EXPECT_FALSE(text.empty()) << row.name;
        EXPECT_EQ(text.find("Unknown error"), std::string::npos) << row.name << ": " << text;
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << row.name << ": " << text;
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), std::size(rows)) << "two errors worded alike";
}

} // namespace
} // namespace trelvik
