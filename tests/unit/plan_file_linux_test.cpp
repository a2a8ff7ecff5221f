// A plan file is read only when it is a regular file: what would keep a reader
// waiting (a FIFO without a writer) or is no file at all is refused at once.
#include "netconfig/plan_file.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace trelvik {
namespace {

TEST(PlanFileRead, OnlyARegularFileWithinTheBoundIsRead)
{
    test::TempFolder folder("trelvik-plan");
    ASSERT_TRUE(folder.Valid());
    const std::filesystem::path good = folder.Write("plan.csv", "mac,ip\n00:1A:2B:00:00:01,10.0.0.5\n");
    const std::filesystem::path fifo = folder.Path() / "fifo.csv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::filesystem::path large = folder.Path() / "large.csv";
    std::ofstream(large).close();
    std::filesystem::resize_file(large, kMaxPlanFileBytes + 1);

    PlanFile read = ReadPlanFile(good.string());
    ASSERT_FALSE(read.error) << read.error->message;
    EXPECT_EQ(read.lines.size(), 1u);

    struct Case {
        const char* name;
        std::filesystem::path path;
        const char* says;
    };
    const Case cases[] = {
        {"a FIFO with no writer", fifo, "不是普通文件"},
        {"a folder", folder.Path(), "不是普通文件"},
        {"a missing file", folder.Path() / "missing.csv", "missing.csv"},
        {"past the bound", large, "16 MiB"},
    };
    for (const Case& c : cases) {
        PlanFile plan = ReadPlanFile(c.path.string());
        ASSERT_TRUE(plan.error) << c.name;
        EXPECT_TRUE(plan.error->unread) << c.name;
        EXPECT_EQ(plan.error->line, 0u) << c.name;
        EXPECT_TRUE(plan.lines.empty()) << c.name;
        EXPECT_NE(plan.error->message.find(c.says), std::string::npos) << c.name << ": " << plan.error->message;
    }
}

} // namespace
} // namespace trelvik
