#pragma once
// 搜索其他网段… from the list's menu: the addresses, blocks and ranges that the
// window's searches also ask by unicast; what it says and what 确定 does are
// frontend/search_targets_flow's.
#include <windows.h>

#include <functional>
#include <string>

namespace trelvik::win {

// Told the typed text on 确定; returns why it was not kept, empty once it was.
using SearchTargetsAccept = std::function<std::string(const std::string& typed)>;

// Runs the dialog over `owner`, the field holding `text`, until it is accepted or cancelled.
void RunSearchTargetsDialog(HWND owner, const std::string& text, SearchTargetsAccept accepted);

} // namespace trelvik::win
