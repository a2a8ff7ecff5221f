#pragma once
// The controls trelvik.exe adds to template 102 for the device list, at the places
// frontend/dialog_template.h gives them: their ids, for the window and for what
// drives it from outside.

namespace trelvik::win {

inline constexpr int kIdDeviceCount = 1201;    // the count line under the list
inline constexpr int kIdSearchShortfall = 1202; // replies lost, devices not listed
inline constexpr int kIdFilterLabel = 1203;
inline constexpr int kIdFilter = 1204;
inline constexpr int kIdAutoRefresh = 1205;

// The SetTimer id of 自动刷新.
inline constexpr unsigned kAutoRefreshTimer = 1;

} // namespace trelvik::win
