// The batch dialog before a run, as each window shows it: the fault under the
// fields, the plan in the list, and whether 开始 acts.
#include "frontend/batch_preview.h"

#include "platform/ipv4.h"
#include "platform/language.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelvik {
namespace {

DeviceRecord Listed(const std::string& ip, const std::string& mac)
{
    DeviceRecord row;
    row.texts[kColType] = "IPCAMERA";
    row.texts[kColIp] = ip;
    row.texts[kColMac] = mac;
    row.texts[kColMacCrc] = "7";
    row.replyFrom = ParseDottedIp(ip);
    return row;
}

TEST(BatchPreviewTest, FaultsPlanAndWhetherItMayRun)
{
    ASSERT_TRUE(UseLanguage(Language::kChinese));
    const std::vector<DeviceRecord> listed{Listed("127.0.50.2", "00:00:00:00:50:02"),
                                           Listed("127.0.50.3", "00:00:00:00:50:03")};
    const std::vector<BatchEntry> picked = PickRows(listed, {0, 1});
    BatchSettings good;
    good.start = ParseDottedIp("127.0.50.20");
    good.mask = ParseDottedIp("255.255.255.0");
    BatchSettings badMask = good;
    badMask.mask = ParseDottedIp("255.0.255.0");
    const std::vector<PlanLine> lines{{1, "00:00:00:00:50:02", ParseDottedIp("127.0.50.30"), {}, {}, {}}};
    const std::vector<PlanLine> foreign{{1, "00:00:00:00:50:02", ParseDottedIp("127.0.50.255"), {}, {}, {}}};

    struct Case {
        const char* name;
        BatchSettings settings;
        bool fieldsRead;
        const std::vector<PlanLine>* plan;
        std::string planFault;
        bool runnable;
        bool fault;
        const char* firstTo; // the first entry's new address once planned; "" when not planned
    };
    const Case cases[] = {
        {"fields plan", good, true, nullptr, "", true, false, "127.0.50.20"},
        {"unreadable field", good, false, nullptr, "", false, false, ""},
        {"bad mask", badMask, true, nullptr, "", false, true, ""},
        {"plan file names the address", good, true, &lines, "", true, false, "127.0.50.30"},
        {"plan line refused", good, true, &foreign, "", false, true, ""},
        {"plan file unread", good, true, nullptr, "no such file", false, true, ""},
    };
    for (const Case& c : cases) {
        BatchPreviewInput input;
        input.picked = &picked;
        input.listed = &listed;
        input.planLines = c.plan;
        input.planFault = c.planFault;
        input.settings = c.settings;
        input.fieldsRead = c.fieldsRead;
        BatchPreview preview = PreviewBatch(input);
        EXPECT_EQ(preview.runnable, c.runnable) << c.name;
        EXPECT_EQ(!preview.fault.empty(), c.fault) << c.name << ": " << preview.fault;
        if (!c.planFault.empty())
            EXPECT_EQ(preview.fault, c.planFault) << c.name;
        ASSERT_EQ(preview.entries.size(), picked.size()) << c.name;
        EXPECT_EQ(preview.entries[0].to == 0 ? std::string() : FormatDottedIp(preview.entries[0].to), c.firstTo)
            << c.name;
    }
}

} // namespace
} // namespace trelvik
