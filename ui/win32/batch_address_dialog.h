#pragma once
// 批量修改IP from the list's menu: the selected devices get addresses counting up
// from a start address. The plan shows as soon as the fields read well; 开始 checks,
// sends and searches again on a worker while the dialog stays live.
#include "discovery/device_record.h"
#include "netconfig/address_batch.h"

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace trelvik::win {

// The batch worker's "look": its outcome waits in the batch dialog's mailbox.
inline constexpr UINT kBatchMailMessage = WM_APP + 0x41;

struct BatchSetup {
    std::vector<std::size_t> picked;  // the selected rows, top down, as indices into `listed`
    std::vector<DeviceRecord> listed; // every row of the list, numbered as shown
    BatchSettings settings;           // start, mask, gateway and DNS from the form
    std::vector<std::string> interfaces;
    std::string deviceCodePage;
    std::chrono::milliseconds searchWait{3000};
    std::function<void()> finished; // on the window thread, once the outcomes are shown
};

// Runs the dialog over `owner` until the user closes it; not while its batch runs.
void RunBatchAddressDialog(HWND owner, BatchSetup setup);

} // namespace trelvik::win
