// The 搜索其他网段… dialog's template and control ids, read by the resource compiler
// and by C++ alike: plain #defines only.
#pragma once

#define IDD_SEARCH_TARGETS 111
#define IDC_TARGETS_HINT 1121
#define IDC_TARGETS_EDIT 1122
#define IDC_TARGETS_COUNT 1123
#define IDC_TARGETS_FAULT 1124
