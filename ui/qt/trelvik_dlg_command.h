#pragma once
// How a dialog command waits on a device without freezing the window.
#include "ui/qt/trelvik_dlg.h"
#include "platform/debug_trace.h"

#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

namespace trelvik {

// `work` runs on a thread of its own and must hold copies only: the dialog may be
// shut down when it ends, and then `show` is never called. The thread is joined
// before the next command starts and when the dialog is destroyed; the device
// command's own time-outs bound that wait.
template <typename Work, typename Show>
void CTrelvikDlg::RunDeviceCommand(Work work, Show show)
{
    using Result = std::invoke_result_t<Work&>;
    if (m_deviceCommandThread.joinable())
        m_deviceCommandThread.join(); // the last one has posted its result: it is ending
    BeginDeviceCommand();
    try {
        m_deviceCommandThread = std::jthread([this, sender = m_mailbox.GetSender(), work = std::move(work), show = std::move(show)]() mutable {
            Result result = work();
            // `this` is used only by the posted call, which runs only while the dialog lives.
            sender.Post([this, show = std::move(show), result = std::move(result)]() mutable {
                EndDeviceCommand();
                if (!HasShutDown())
                    show(result);
            });
        });
    } catch (const std::system_error& error) {
        DebugTrace("device command thread not started: %s", error.what());
        EndDeviceCommand();
    }
}

} // namespace trelvik
