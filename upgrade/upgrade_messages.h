#pragma once

#include "platform/language.h"
#include <string>
#include <string_view>

namespace trelvik {

// The texts the front ends show around an upgrade (UTF-8).
inline constexpr std::string_view kUpgradeStartMessage = TrNoop("开始上传升级文件 ");
inline constexpr std::string_view kUpgradeSuccessMessage = TrNoop("升级文件上传成功，设备正在升级 ... ...");
inline constexpr std::string_view kUpgradeFormatErrorMessage = TrNoop("升级文件格式错误  ！ ");
inline constexpr std::string_view kUpgradeNetworkErrorMessage = TrNoop("网络异常，升级包上传失败 ！ ");
inline constexpr std::string_view kUpgradeCancelledMessage = TrNoop("升级已取消，设备未收到完整的升级文件 ！ ");
inline constexpr std::string_view kUpgradeTooLargeMessage = TrNoop("升级文件过大（4 GB 及以上），无法上传 ！ ");

// The outcome message for an upgrade result: success for 0, format error for 1,
// the size refusal for kUpgradePackageTooLarge, the cancellation for
// kUpgradeCancelled, the network failure otherwise
// (the same text serves when no device is selected).
std::string_view UpgradeResultMessage(int result);

// A short English account of a result code for diagnostics and standard error,
// e.g. "no acknowledgement after the header" or "device status 7".
std::string UpgradeResultDetail(int result);

} // namespace trelvik
