// 搜索其他网段…'s 确定: a refused list keeps nothing, an accepted one is kept in the
// settings and their file, whose other values stay.
#include "frontend/search_targets_flow.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace trelvik {
namespace {

class SearchTargetsFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.Valid());
        std::ofstream(m_file) << "[Trelvik]\nDeviceUser=operator\nSearchTargets=127.0.9.9\n";
        m_settings.searchTargets = "127.0.9.9";
        m_settings.targetRate = 40;
    }

    std::string FileText() const
    {
        std::ifstream in(m_file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    test::TempFolder m_folder{"trelvik-targets-flow"};
    std::string m_file = (m_folder.Path() / "trelvik.conf").string();
    Settings m_settings;
};

TEST_F(SearchTargetsFlowTest, RefusedListsSayWhyAndKeepNothing)
{
    struct Case {
        const char* typed;
        const char* said; // the part of the fault that names what was wrong
    };
    const Case refused[] = {
        {"10.62.0.0/15", "10.62.0.0/15"},
        {"10.62.0.0/16, 10.64.0.0/24", "65792"},
        {"10.62.1.9-10.62.1.1", "10.62.1.9-10.62.1.1"},
        {"  camera.local ", "camera.local"},
    };
    const std::string before = FileText();
    for (const Case& c : refused) {
        SearchTargetsOutcome outcome = AcceptSearchTargets(c.typed, m_settings, m_file);
        EXPECT_FALSE(outcome.plan) << c.typed;
        EXPECT_NE(outcome.fault.find(c.said), std::string::npos) << c.typed << ": " << outcome.fault;
        EXPECT_EQ(SearchTargetsCountLine(c.typed), "") << c.typed;
    }
    EXPECT_EQ(m_settings.searchTargets, "127.0.9.9");
    EXPECT_EQ(FileText(), before);
}

TEST_F(SearchTargetsFlowTest, AcceptedListIsKeptAndAnEmptyOneEndsTheTargets)
{
    EXPECT_EQ(SearchTargetsCountLine("127.0.77.9, 127.0.78.0/24"), "共 257 个地址");
    SearchTargetsOutcome outcome = AcceptSearchTargets(" 127.0.77.9, 127.0.78.0/24\t", m_settings, m_file);
    ASSERT_TRUE(outcome.plan) << outcome.fault;
    EXPECT_EQ(outcome.fault, "");
    EXPECT_EQ(outcome.plan->targets.count, 257u);
    EXPECT_EQ(outcome.plan->rate, 40u) << "sent at the settings' rate";
    EXPECT_EQ(m_settings.searchTargets, "127.0.77.9, 127.0.78.0/24") << "kept without the blanks around it";
    std::string file = FileText();
    EXPECT_NE(file.find("SearchTargets=127.0.77.9, 127.0.78.0/24"), std::string::npos) << file;
    EXPECT_NE(file.find("DeviceUser=operator"), std::string::npos) << "the file's other values stay: " << file;

    outcome = AcceptSearchTargets("", m_settings, m_file);
    ASSERT_TRUE(outcome.plan) << outcome.fault;
    EXPECT_TRUE(outcome.plan->targets.Empty());
    EXPECT_EQ(m_settings.searchTargets, "");
    EXPECT_EQ(FileText().find("SearchTargets=127"), std::string::npos) << FileText();
}

TEST_F(SearchTargetsFlowTest, WithoutAFileTheListHoldsForThisRunAndAFileThatCannotBeWrittenKeepsNothing)
{
    const std::string before = FileText();
    SearchTargetsOutcome outcome = AcceptSearchTargets("127.0.77.9", m_settings, "");
    ASSERT_TRUE(outcome.plan) << outcome.fault;
    EXPECT_EQ(m_settings.searchTargets, "127.0.77.9");
    EXPECT_EQ(FileText(), before) << "no file named: none written";

    // A folder where the file should be: it cannot be replaced.
    const std::filesystem::path folder = m_folder.Path() / "taken";
    std::filesystem::create_directory(folder);
    outcome = AcceptSearchTargets("127.0.88.1", m_settings, folder.string());
    EXPECT_FALSE(outcome.plan);
    EXPECT_EQ(outcome.fault, "设置无法保存");
    EXPECT_EQ(m_settings.searchTargets, "127.0.77.9") << "the setting stays what was kept";
}

} // namespace
} // namespace trelvik
