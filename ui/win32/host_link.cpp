// The host hand-off by window messages: the Add command posts the selected
// devices to the host's window, and the host may close a program it started.
#include "ui/win32/host_link.h"

#include "platform/debug_trace.h"
#include "platform/winsock_win32.h"
#include "ui/win32/trelvik_dlg.h"

namespace trelvik::win {

HWND FindHostWindow(const std::string& title)
{
    return ::FindWindowW(nullptr, WideFromUtf8(title).c_str());
}

void PostToHost(HWND host, const std::vector<WindowMessage>& messages)
{
    for (const WindowMessage& message : messages)
        if (!::PostMessageW(host, message.message, message.wParam, static_cast<LPARAM>(message.lParam)))
            DebugTrace("host window refused message %u", static_cast<unsigned>(message.message));
}

std::optional<INT_PTR> MainDialog::OnHostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Messages carry 32-bit values between the two programs, whatever the pointer size.
    WindowMessage received{message, static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam)};
    switch (HostRequestOf(received, m_softMode)) {
    case HostRequest::kClose:
        // During an upgrade the close waits until the outcome has been shown.
        if (!m_upgrade || !m_upgrade->DeferClose(CloseSource::kHost))
            Close();
        return TRUE;
    case HostRequest::kAdd:
        OnAdd();
        return TRUE;
    case HostRequest::kNone:
        break;
    }
    return std::nullopt;
}

bool MainDialog::IsHostAdd(const MSG& message)
{
    WindowMessage received{message.message, static_cast<uint32_t>(message.wParam),
                           static_cast<uint32_t>(message.lParam)};
    return HostRequestOf(received, false) == HostRequest::kAdd;
}

void MainDialog::OnAdd()
{
    // Read and looked up at every command: the host may have started or changed its title since.
    HWND host = FindHostWindow(ReadHostClientTitle(kHostConfigPath));
    if (!host)
        return;
    std::vector<DeviceRecord> rows;
    for (int item : SelectedItems())
        if (const DeviceRecord* record = RowOfItem(item))
            rows.push_back(*record);
    PostToHost(host, HandOffMessages(rows));
}

} // namespace trelvik::win
