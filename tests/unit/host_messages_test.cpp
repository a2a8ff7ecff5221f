// The window messages of the host hand-off: what the program sends, what it obeys.
#include "frontend/host_config.h"
#include "platform/ipv4.h"

#include <gtest/gtest.h>

#include <vector>

namespace trelvik {
namespace {

TEST(HostMessagesTest, EachSelectedRowGoesAsItsAddressAndDeviceValue)
{
    std::vector<DeviceRecord> rows(3);
    rows[0].texts[kColIp] = "127.0.31.1";
    rows[0].dwDeviceInfo = 0x22B830;
    rows[1].texts[kColIp] = " 10.2.3.x"; // read the lenient way, as the list's sort reads it
    rows[1].dwDeviceInfo = 7;
    rows[2].texts[kColIp] = "no address";
    EXPECT_EQ(HandOffMessages(rows), (std::vector<WindowMessage>{
                                         {WM_HOST_ADD_DEVICE, ParseDottedIp("127.0.31.1"), 0x22B830},
                                         {WM_HOST_ADD_DEVICE, ParseDottedIp("10.2.3.0"), 7},
                                         {WM_HOST_ADD_DEVICE, 0, 0},
                                     }));
    EXPECT_TRUE(HandOffMessages({}).empty());
}

TEST(HostMessagesTest, OnlyTheHostsCloseAndTheAddCommandAreObeyed)
{
    struct Case {
        WindowMessage message;
        bool softMode;
        HostRequest request;
    };
    const Case cases[] = {
        {{WM_HOST_CLOSE, 0, 0}, true, HostRequest::kClose},
        {{WM_HOST_CLOSE, 0, 0}, false, HostRequest::kNone}, // not started by the host
        {{WM_COMMAND, IDC_BT_ADD, 0}, false, HostRequest::kAdd},
        {{WM_COMMAND, IDC_BT_ADD, 0}, true, HostRequest::kAdd},
        {{WM_COMMAND, IDC_BT_ADD | (1u << 16), 0}, true, HostRequest::kNone}, // another notification
        {{WM_COMMAND, IDC_BT_SEARCH, 0}, true, HostRequest::kNone},           // other commands are not ours
        {{WM_COMMAND, IDC_BT_UPGRADE, 0}, true, HostRequest::kNone},
        {{WM_HOST_ADD_DEVICE, IDC_BT_ADD, 0}, true, HostRequest::kNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HostRequestOf(c.message, c.softMode), c.request)
            << c.message.message << " " << c.message.wParam << " soft " << c.softMode;
}

TEST(HostMessagesTest, SoftModeOnlyForACommandTailOfExactlyDashSoft)
{
    struct Case {
        const char* tail;
        bool softMode;
    };
    const Case cases[] = {
        {"-Soft", true},   {"", false},         {"-soft", false},  {"-SOFT", false}, {"-Soft ", false},
        {" -Soft", false}, {"-Soft x", false},  {"--Soft", false}, {"/Soft", false}, {"\"-Soft\"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSoftModeCommandTail(c.tail), c.softMode) << "[" << c.tail << "]";
}

} // namespace
} // namespace trelvik
