#pragma once

#include "frontend/dialog_units.h"
#include "platform/language.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace trelvik {

// Dialog template 102: the main dialog's controls in template order, which is
// also the tab order. Places and sizes are in dialog units; every front end lays
// its window out from this one table.
enum class ControlKind {
    kPushButton,
    kFlatPushButton,
    kIpAddress,
    kListView,
    kLabel,
    kCheckBox,
    kEdit,
};

struct ControlTemplate {
    int id;
    ControlKind kind;
    const char* text; // UTF-8, the template's own text; Chinese ones go through Tr()
    int x, y, cx, cy;
    bool hidden;
    bool masked = false; // an edit field for a secret: dots instead of its text
};

inline constexpr int IDD_TRELVIK_DIALOG = 102;
// The window's title, the same in every language.
inline constexpr std::string_view kDialogTitle = "Quarnis";
inline constexpr int IDC_STATIC = -1;

inline constexpr int IDC_LIST_DEVICE = 1000;
inline constexpr int IDC_BT_SEARCH = 1001;
inline constexpr int IDC_BT_ADD = 1002;
inline constexpr int IDC_BT_OPEN_WEB = 1003;
inline constexpr int IDC_BT_MODIFY_IP = 1004;
inline constexpr int IDC_IP_NEW = 1005;
inline constexpr int IDC_IP_NETMASK = 1006;
inline constexpr int IDC_IP_GATEWAY = 1007;
inline constexpr int IDC_IP_ORIG = 1008;
inline constexpr int IDC_CK_DHCP = 1009;
inline constexpr int IDC_BT_PING = 1010;
inline constexpr int IDC_BT_CLOSE = 1011;
inline constexpr int IDC_ST_TITLE = 1012;
inline constexpr int IDC_ST_ORIG_IP = 1013;
inline constexpr int IDC_ST_NEW_IP = 1014;
inline constexpr int IDC_ST_NETMASK = 1015;
inline constexpr int IDC_ST_GATEWAY = 1016;
inline constexpr int IDC_BT_ADD_FILE = 1017;
inline constexpr int IDC_ST_UPGRADE = 1018;
inline constexpr int IDC_IP_DNS = 1019;
inline constexpr int IDC_ED_FILE_PATH = 1020;
inline constexpr int IDC_BT_UPGRADE = 1021;
inline constexpr int IDC_ST_UPGRADE_STATE = 1023;
inline constexpr int IDC_ST_FIRM_VER = 1025;
inline constexpr int IDC_ED_FIRM_VER = 1026;
inline constexpr int IDC_BT_GET_HIDDEN = 1027;
inline constexpr int IDC_ST_P2P = 1028;
inline constexpr int IDC_ED_P2P_ID = 1029;
inline constexpr int IDC_BT_SET_P2P = 1030;
inline constexpr int IDC_ST_P2P_ID = 1031;
inline constexpr int IDC_ED_P2P_PASSWORD = 1032;
inline constexpr int IDC_ST_P2P_PASSWORD = 1033;
inline constexpr int IDC_ED_P2P_SERVER = 1034;
inline constexpr int IDC_ST_P2P_SERVER = 1035;
inline constexpr int IDC_BT_GET_P2P = 1036;
inline constexpr int IDC_BT_GET_FIRM_VER = 1037;

inline constexpr int kDialogWidthDlu = 469;
inline constexpr int kDialogHeightDlu = 377;

inline constexpr std::size_t kDialog102ControlCount = 37;

inline constexpr std::array<ControlTemplate, kDialog102ControlCount> kDialog102Controls{{
    {IDC_BT_SEARCH, ControlKind::kPushButton, TrNoop("搜索"), 15, 194, 50, 14, false},
    {IDC_BT_ADD, ControlKind::kPushButton, TrNoop("添加"), 79, 195, 50, 14, true},
    {IDC_IP_ORIG, ControlKind::kIpAddress, "", 67, 219, 87, 15, false},
    {IDC_IP_NEW, ControlKind::kIpAddress, "", 67, 245, 87, 15, false},
    {IDC_IP_NETMASK, ControlKind::kIpAddress, "", 67, 266, 87, 15, false},
    {IDC_IP_GATEWAY, ControlKind::kIpAddress, "", 67, 287, 87, 15, false},
    {IDC_BT_MODIFY_IP, ControlKind::kPushButton, TrNoop("修改IP"), 79, 338, 50, 14, false},
    {IDC_LIST_DEVICE, ControlKind::kListView, "", 5, 19, 457, 161, false},
    {IDC_BT_OPEN_WEB, ControlKind::kPushButton, "Open Web", 139, 195, 50, 14, true},
    {IDC_ST_NEW_IP, ControlKind::kLabel, TrNoop("新IP"), 12, 252, 44, 8, false},
    {IDC_ST_NETMASK, ControlKind::kLabel, TrNoop("子网掩码"), 12, 272, 44, 8, false},
    {IDC_ST_GATEWAY, ControlKind::kLabel, TrNoop("网关"), 12, 292, 44, 8, false},
    {IDC_ST_ORIG_IP, ControlKind::kLabel, TrNoop("原IP"), 12, 226, 44, 8, false},
    {IDC_CK_DHCP, ControlKind::kCheckBox, "DHCP", 12, 330, 32, 10, false},
    {IDC_BT_PING, ControlKind::kPushButton, "Ping", 159, 244, 30, 16, false},
    {IDC_ST_TITLE, ControlKind::kLabel, "Belvane", 4, 4, 71, 13, false},
    {IDC_BT_CLOSE, ControlKind::kFlatPushButton, "X", 454, 1, 13, 11, false},
    {IDC_ST_UPGRADE, ControlKind::kLabel, TrNoop("固件升级"), 207, 197, 90, 9, false},
    {IDC_ED_FILE_PATH, ControlKind::kEdit, "", 207, 219, 137, 13, false},
    {IDC_BT_ADD_FILE, ControlKind::kPushButton, TrNoop("添加文件"), 354, 219, 50, 14, false},
    {IDC_BT_UPGRADE, ControlKind::kPushButton, TrNoop("升级"), 411, 219, 30, 14, false},
    {IDC_ST_FIRM_VER, ControlKind::kLabel, TrNoop("固件版本信息"), 207, 241, 53, 10, false},
    {IDC_ED_FIRM_VER, ControlKind::kEdit, "", 207, 252, 193, 13, false},
    {IDC_BT_GET_HIDDEN, ControlKind::kPushButton, TrNoop("获取"), 363, 185, 30, 14, true},
    {IDC_ST_P2P, ControlKind::kLabel, TrNoop("P2P 配置"), 207, 281, 53, 10, false},
    {IDC_ED_P2P_ID, ControlKind::kEdit, "", 271, 295, 86, 13, false},
    {IDC_BT_SET_P2P, ControlKind::kPushButton, TrNoop("保存"), 411, 335, 30, 14, false},
    {IDC_ST_P2P_ID, ControlKind::kLabel, TrNoop("账号"), 207, 300, 31, 10, false},
    {IDC_ED_P2P_PASSWORD, ControlKind::kEdit, "", 271, 314, 86, 13, false, true},
    {IDC_ST_P2P_PASSWORD, ControlKind::kLabel, TrNoop("注册密码"), 207, 316, 49, 10, false},
    {IDC_ED_P2P_SERVER, ControlKind::kEdit, "", 271, 334, 86, 13, false},
    {IDC_ST_P2P_SERVER, ControlKind::kLabel, TrNoop("服务器地址"), 207, 335, 49, 10, false},
    {IDC_BT_GET_P2P, ControlKind::kPushButton, TrNoop("获取"), 411, 315, 30, 14, false},
    {IDC_STATIC, ControlKind::kLabel, "DNS", 12, 312, 34, 11, false},
    {IDC_IP_DNS, ControlKind::kIpAddress, "", 67, 310, 87, 15, false},
    {IDC_ST_UPGRADE_STATE, ControlKind::kLabel, "  ", 355, 197, 89, 10, false},
    {IDC_BT_GET_FIRM_VER, ControlKind::kPushButton, TrNoop("获取"), 411, 251, 31, 14, false},
}};

// An array declared longer than its list fills the rest with id 0: an entry that
// nobody listed. No control of the template has id 0.
template <typename Entry, std::size_t N>
consteval bool EveryEntryListed(const std::array<Entry, N>& entries)
{
    for (const Entry& entry : entries)
        if (entry.id == 0)
            return false;
    return true;
}
static_assert(EveryEntryListed(kDialog102Controls), "kDialog102ControlCount is larger than the controls listed");

struct RuntimeText {
    int id;
    const char* text; // UTF-8, Chinese: shown through Tr()
};

// The texts that the dialog's initialisation sets, in the order it sets them.
inline constexpr std::array<RuntimeText, 18> kRuntimeTexts{{
    {IDC_BT_SEARCH, TrNoop("搜索")},
    {IDC_BT_PING, "Ping"},
    {IDC_BT_MODIFY_IP, TrNoop("修改IP")},
    {IDC_ST_GATEWAY, TrNoop("网关")},
    {IDC_ST_NETMASK, TrNoop("子网掩码")},
    {IDC_ST_NEW_IP, TrNoop("新IP")},
    {IDC_ST_ORIG_IP, TrNoop("原IP")},
    {IDC_ST_UPGRADE, TrNoop("固件升级")},
    {IDC_BT_ADD_FILE, TrNoop("添加文件")},
    {IDC_BT_UPGRADE, TrNoop("升级")},
    {IDC_ST_FIRM_VER, TrNoop("固件版本信息")},
    {IDC_BT_GET_FIRM_VER, TrNoop("获取")},
    {IDC_ST_P2P, TrNoop("P2P 配置")},
    {IDC_ST_P2P_ID, TrNoop("设备ID")},
    {IDC_ST_P2P_PASSWORD, TrNoop("密码")},
    {IDC_ST_P2P_SERVER, TrNoop("服务器URL")},
    {IDC_BT_GET_P2P, TrNoop("获取")},
    {IDC_BT_SET_P2P, TrNoop("设置")},
}};

static_assert(EveryEntryListed(kRuntimeTexts), "kRuntimeTexts is declared longer than its list");

// The fields a checked DHCP box disables (their values stay): the device takes
// those from the DHCP server; DNS stays open.
inline constexpr std::array<int, 3> kDhcpDisabledControls{IDC_IP_NEW, IDC_IP_NETMASK, IDC_IP_GATEWAY};

// What the dialog adds to the template, in dialog units (left, top, width, height),
// so that every control of the template keeps its place. The count starts the line
// in the gap between the device list (which ends at 180) and the buttons (from 194);
// the loss and not-listed line follows it; the filter and the automatic-search box
// sit in the free band under the form, on the columns of the controls above them.
inline constexpr DluRect kCountLineDlu{5, 182, 150, 10};
inline constexpr DluRect kShortfallLineDlu{157, 182, 305, 10};
inline constexpr DluRect kFilterLabelDlu{12, 357, 44, 8};
inline constexpr DluRect kFilterFieldDlu{67, 355, 122, 13};
inline constexpr DluRect kAutoRefreshBoxDlu{207, 356, 60, 10};

// The top band of the background, in client pixels: a left press above it moves
// the window, as a title bar would.
inline constexpr int kCaptionDragHeight = 26;
constexpr bool IsCaptionDragY(int clientY)
{
    return clientY < kCaptionDragHeight;
}

} // namespace trelvik
