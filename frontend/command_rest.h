#pragma once
// Which controls of the main window rest while a command waits on devices.
#include <vector>

namespace trelvik {

// A command that waits on devices. While one runs no other command starts, however
// it is reached (a button, a key, a menu, the host's message).
enum class RunningCommand {
    kDeviceCommand, // 修改IP, Ping, the firmware version, P2P: one device, on a worker
    kUpgrade,       // modal, as a blocking transfer would be
};

// How the window shows that it waits.
struct CommandRestStyle {
    bool busyCursor = false; // the window's cursor says it waits
    bool keepFocus = false;  // the focus goes back where it was once the command ends
};

// The template's controls (by id) that `command` disables while it runs: for a
// device command its fellow device commands; for an upgrade every control that is
// not a label. A control that rests does nothing, however its handler is reached.
std::vector<int> RestedControls(RunningCommand command);
CommandRestStyle RestStyleOf(RunningCommand command);

// Whether `controlId`'s handler does nothing while `command` runs.
bool CommandRests(RunningCommand command, int controlId);

} // namespace trelvik
