#pragma once

namespace trelvik::cli {

// trelvik-cli itself, with UTF-8 arguments. The system's entry point
// (entry_posix.cpp, entry_win32.cpp) readies the process and calls it.
int RunCli(int argc, char** argv);

} // namespace trelvik::cli
