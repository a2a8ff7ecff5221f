#pragma once

namespace trelvik {

// Resource ids of the window's pictures (drawn by res/make_skin.cpp), the same
// in the Qt resources and in trelvik.exe's.
inline constexpr int IDR_MAINFRAME = 128;  // icon, 32 x 32
inline constexpr int IDB_BK = 141;         // background, 800 x 600
inline constexpr int IDB_CLOSE_DOWN = 142; // close button pressed, 20 x 20
inline constexpr int IDB_CLOSE_OVER = 143; // close button under the pointer
inline constexpr int IDB_CLOSE = 144;      // close button at rest

} // namespace trelvik
