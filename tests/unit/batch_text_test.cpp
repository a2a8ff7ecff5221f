// 批量修改IP as a front end shows it: the fields as typed, each entry's outcome.
#include "netconfig/address_batch.h"
#include "platform/ipv4.h"
#include "platform/language.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace trelvik {
namespace {

TEST(BatchFieldTest, StrictAddressesAndEmptyOnlyWhereAllowed)
{
    struct Case {
        const char* text;
        bool mayBeEmpty;
        std::optional<uint32_t> value;
    };
    const Case cases[] = {
        {"10.0.0.5", false, ParseDottedIp("10.0.0.5")},
        {" \t10.0.0.5  ", false, ParseDottedIp("10.0.0.5")}, // blanks around dropped
        {"", true, 0u},                                       // left to the set-ip default
        {"   ", true, 0u},
        {"", false, std::nullopt},                            // the start address is needed
        {"10.0.0", true, std::nullopt},
        {"10.0.0.256", true, std::nullopt},
        {"010.0.0.5", true, std::nullopt},                    // no leading zeros
        {"10.0. 0.5", true, std::nullopt},                    // blanks inside stay wrong
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadBatchField(c.text, c.mayBeEmpty), c.value) << "'" << c.text << "' " << c.mayBeEmpty;
}

TEST(BatchOutcomeTextTest, NamesEachOutcomeAndTheRowsOfAnAmbiguousOne)
{
    ASSERT_TRUE(UseLanguage(Language::kChinese));
    std::vector<DeviceRecord> listed(4);
    for (std::size_t i = 0; i < listed.size(); ++i) {
        listed[i].texts[kColIndex] = std::to_string(i + 1);
        listed[i].texts[kColIp] = "10.0.0.9";
        listed[i].texts[kColMac] = "00:00:00:00:00:0" + std::to_string(i + 1);
        listed[i].texts[kColMacCrc] = "5";
    }
    BatchEntry sameTarget;
    sameTarget.outcome = BatchOutcome::kAmbiguous;
    sameTarget.clash.sameTarget = {1, 3};
    BatchEntry sameMac = sameTarget;
    sameMac.clash.sameMac = {0, 2}; // a repeated MAC names its own rows
    struct Case {
        BatchOutcome outcome;
        const char* text;
    };
    const Case cases[] = {
        {BatchOutcome::kPlanned, ""},          {BatchOutcome::kMoved, "已修改"},
        {BatchOutcome::kUnchanged, "无需修改"}, {BatchOutcome::kNotConfirmed, "未确认"},
        {BatchOutcome::kNotFound, "未找到"},    {BatchOutcome::kNoAddress, "无可用地址"},
    };
    for (const Case& c : cases) {
        BatchEntry entry;
        entry.outcome = c.outcome;
        EXPECT_EQ(BatchOutcomeText(entry, listed), c.text) << BatchOutcomeName(c.outcome);
        EXPECT_EQ(BatchOutcomeNote(entry, listed), "") << BatchOutcomeName(c.outcome);
    }
    EXPECT_EQ(BatchOutcomeText(sameTarget, listed), "无法区分，未发送 (序号 2, 4)");
    EXPECT_EQ(BatchOutcomeNote(sameTarget, listed), TargetClashMessage(sameTarget.clash, listed));
    EXPECT_EQ(BatchOutcomeText(sameMac, listed), "无法区分，未发送 (序号 1, 3)");
    EXPECT_EQ(BatchOutcomeNote(sameMac, listed), TargetClashMessage(sameMac.clash, listed));
    EXPECT_NE(BatchOutcomeNote(sameMac, listed), BatchOutcomeNote(sameTarget, listed));
}

} // namespace
} // namespace trelvik
