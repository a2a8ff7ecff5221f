// What a front end shows of an upgrade: the progress line and the outcome.
#include "platform/language.h"
#include "upgrade/upgrade_messages.h"
#include "upgrade/upgrade_progress_text.h"
#include "upgrade/upgrade_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelvik {
namespace {

TEST(UpgradeProgressTextTest, NamesTheDeviceAndWhatWasSent)
{
    struct Case {
        const char* host;
        std::size_t device, devices;
        uint64_t sent, total;
        const char* text;
    };
    const Case cases[] = {
        {"127.0.0.1", 0, 1, 0, 0, "127.0.0.1"},                        // size not known yet
        {"127.0.0.1", 0, 1, 0, 65536, "127.0.0.1：0 / 64 KB"},
        {"127.0.0.1", 0, 1, 12 * 1024 + 1023, 65537, "127.0.0.1：12 / 65 KB"}, // sent down, total up
        {"127.0.0.1", 0, 1, 1048575, 1048575, "127.0.0.1：1023 / 1024 KB"},
        {"127.0.0.1", 0, 1, 1572864, 4194304, "127.0.0.1：1.5 / 4.0 MB"},  // a mebibyte and more
        {"127.0.0.2", 1, 5, 0, 0, "(2/5) 127.0.0.2"},
        {"cam-%1", 4, 5, 1048576, 1048576, "(5/5) cam-%1：1.0 / 1.0 MB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpgradeProgressText(c.host, c.device, c.devices, c.sent, c.total), c.text) << c.text;
}

TEST(UpgradeProgressTextTest, OutcomeIsOneMessageOrALinePerDevice)
{
    ASSERT_TRUE(UseLanguage(Language::kChinese));
    const std::string accepted(UpgradeResultMessage(kUpgradeAccepted));
    const std::string cancelled(UpgradeResultMessage(kUpgradeCancelled));
    struct Case {
        const char* name;
        std::vector<UpgradeOutcome> outcomes;
        std::string text;
        bool allAccepted;
    };
    const Case cases[] = {
        {"one accepted", {{{"127.0.0.1", 80}, kUpgradeAccepted}}, accepted, true},
        {"one cancelled", {{{"127.0.0.1", 80}, kUpgradeCancelled}}, cancelled, false},
        {"two",
         {{{"127.0.0.1", 80}, kUpgradeAccepted}, {{"127.0.0.2", 8080}, kUpgradeCancelled}},
         "127.0.0.1:80  " + accepted + "\n127.0.0.2:8080  " + cancelled,
         false},
        {"two accepted",
         {{{"127.0.0.1", 80}, kUpgradeAccepted}, {{"127.0.0.2", 81}, kUpgradeAccepted}},
         "127.0.0.1:80  " + accepted + "\n127.0.0.2:81  " + accepted,
         true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UpgradeOutcomeText(c.outcomes), c.text) << c.name;
        EXPECT_EQ(EveryUpgradeAccepted(c.outcomes), c.allAccepted) << c.name;
    }
    EXPECT_NE(accepted, cancelled);
}

} // namespace
} // namespace trelvik
