#pragma once
// How a dialog command waits on a device without freezing the window.
#include "app/trelvik_dlg.h"
#include "platform/debug_trace.h"

#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

namespace trelvik {

// `work` runs on a thread of its own and must hold copies only: the dialog may be
// gone when it ends, and then `show` is never called. Closing the window does not
// wait for a device that is slow to answer.
template <typename Work, typename Show>
void CTrelvikDlg::RunDeviceCommand(Work work, Show show)
{
    using Result = std::invoke_result_t<Work&>;
    BeginDeviceCommand();
    try {
        std::thread([this, sender = m_mailbox.GetSender(), work = std::move(work), show = std::move(show)]() mutable {
            Result result = work();
            // `this` is used only by the posted call, which runs only while the dialog lives.
            sender.Post([this, show = std::move(show), result = std::move(result)]() mutable {
                EndDeviceCommand();
                if (!HasShutDown())
                    show(result);
            });
        }).detach();
    } catch (const std::system_error& error) {
        DebugTrace("device command thread not started: %s", error.what());
        EndDeviceCommand();
    }
}

} // namespace trelvik
