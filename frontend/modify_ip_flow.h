#pragma once
// 修改IP from the click to the request sent, decided once for every window: rows only
// WS-Discovery found refused, the device told apart from the others listed, the
// form's rules and the gateway question, the values it fills in, and where the
// request went when that is not the address the row shows.
#include "discovery/device_record.h"
#include "frontend/flow_window.h"
#include "netconfig/modify_ip.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace trelvik {

struct ModifyIpRequest {
    std::vector<DeviceRecord> selected; // the rows selected, from the top
    std::vector<DeviceRecord> listed;   // every row the list holds
    NetworkForm form;                   // as the form last took it in
    std::string targetMac;              // the picked row's MAC; empty once 原IP is typed over
};

// What the window does besides its messages.
struct ModifyIpActions {
    // The form shows the gateway and DNS the rules filled in.
    std::function<void(const NetworkForm&)> showFilledIn;
    // Sends the request; says whether it also went by unicast. Gives the sockets used.
    std::function<std::size_t(const NetworkForm&, RoutedSend*)> send;
};

// True when the request went out.
bool RunModifyIp(FlowWindow& window, const ModifyIpRequest& request, const ModifyIpActions& actions);

} // namespace trelvik
