#include "frontend/command_rest.h"

#include "frontend/dialog_template.h"

#include <algorithm>
#include <array>

namespace trelvik {

namespace {

// The commands that wait on a device rest while one of them runs.
constexpr std::array kDeviceCommandButtons{IDC_BT_MODIFY_IP, IDC_BT_PING,    IDC_BT_UPGRADE,
                                           IDC_BT_SET_P2P,   IDC_BT_GET_P2P, IDC_BT_GET_FIRM_VER};

} // namespace

std::vector<int> RestedControls(RunningCommand command)
{
    if (command == RunningCommand::kDeviceCommand)
        return {kDeviceCommandButtons.begin(), kDeviceCommandButtons.end()};
    std::vector<int> controls;
    for (const ControlTemplate& control : kDialog102Controls)
        if (control.kind != ControlKind::kLabel)
            controls.push_back(control.id);
    return controls;
}

CommandRestStyle RestStyleOf(RunningCommand command)
{
    return command == RunningCommand::kDeviceCommand ? CommandRestStyle{.busyCursor = true}
                                                     : CommandRestStyle{.keepFocus = true};
}

bool CommandRests(RunningCommand command, int controlId)
{
    std::vector<int> rested = RestedControls(command);
    return std::find(rested.begin(), rested.end(), controlId) != rested.end();
}

} // namespace trelvik
