/*
 * Lets the user edit the extra search targets in a modal dialog and hands an accepted plan to the
 * search session. The dialog knows nothing of settings or sessions: it passes the typed text to a
 * callback and closes only if that returns no fault. MainDialog supplies the callback, which
 * stores the new plan in m_newTargets. TakeNewTargets moves it into the session at once, or after
 * the running search, when OnSearchDone calls it again.
 */
#include "ui/win32/search_targets_dialog.h"

#include "frontend/search_targets_flow.h"
#include "platform/language.h"
#include "platform/winsock_win32.h"
#include "ui/win32/control_messages.h"
#include "ui/win32/search_targets_dialog_ids.h"
#include "ui/win32/trelvik_dlg.h"

#include <string_view>
#include <utility>

namespace trelvik::win {

namespace {

void SetText(HWND control, std::string_view utf8)
{
    ::SetWindowTextW(control, WideFromUtf8(utf8).c_str());
}

class SearchTargetsDialog {
public:
    SearchTargetsDialog(std::string text, SearchTargetsAccept accepted)
        : m_text(std::move(text)), m_accepted(std::move(accepted))
    {
    }

private:
    // The dialog procedure is a free function template and needs this to reach the private Handle.
    friend INT_PTR CALLBACK ObjectDialogProcedure<SearchTargetsDialog>(HWND, UINT, WPARAM, LPARAM);

    INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam)
    {
        // A control's message that another thread or program sent is no control's.
        if (IsControlMessage(message) && !m_controlGuard.FromOwnThread(message, wParam, lParam))
            return TRUE;
        switch (message) {
        case WM_INITDIALOG:
            OnInit();
            return TRUE;
        case WM_COMMAND:
            // Enter comes as 确定's, the default button's.
            if (!IsOwnControlCommand(m_window, wParam, lParam))
                return TRUE;
            switch (LOWORD(wParam)) {
            case IDC_TARGETS_EDIT:
                if (HIWORD(wParam) == EN_CHANGE)
                    ShowCount();
                return TRUE;
            case IDOK:
                OnAccept();
                return TRUE;
            case IDCANCEL:
                End(IDCANCEL);
                return TRUE;
            }
            return FALSE;
        }
        return FALSE;
    }

    void OnInit()
    {
        m_controlGuard.Watch(m_window);
        SetText(m_window, Tr("搜索其他网段"));
        SetText(::GetDlgItem(m_window, IDC_TARGETS_HINT), SearchTargetsHint());
        SetText(::GetDlgItem(m_window, IDOK), Tr("确定"));
        SetText(::GetDlgItem(m_window, IDCANCEL), Tr("取消"));
        // Set before the count is shown: the first EN_CHANGE shows it.
        SetText(::GetDlgItem(m_window, IDC_TARGETS_EDIT), m_text);
        // Called directly because a multiline edit control sends no EN_CHANGE when its text is set
        // this way.
        ShowCount();
    }

    std::string Typed() const
    {
        HWND field = ::GetDlgItem(m_window, IDC_TARGETS_EDIT);
        // One more than the length, for the zero GetWindowTextW writes; the resize then drops it.
        // Five typed characters need a buffer of 6 and end as 5, and an empty field ends as an
        // empty string.
        std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(field)) + 1, L'\0');
        text.resize(static_cast<std::size_t>(::GetWindowTextW(field, text.data(), static_cast<int>(text.size()))));
        return Utf8FromWide(text);
    }

    void ShowFault(const std::string& text)
    {
        HWND fault = ::GetDlgItem(m_window, IDC_TARGETS_FAULT);
        SetText(fault, text);
        ::ShowWindow(fault, text.empty() ? SW_HIDE : SW_SHOW);
    }

    void ShowCount()
    {
        // A fault shown earlier was about the text before this edit, so it goes as soon as the
        // text changes.
        ShowFault({});
        SetText(::GetDlgItem(m_window, IDC_TARGETS_COUNT), SearchTargetsCountLine(Typed()));
    }

    void OnAccept()
    {
        // Without a callback any text is accepted and the dialog just closes.
        std::string fault = m_accepted ? m_accepted(Typed()) : std::string();
        if (!fault.empty()) {
            // The window stays open with what was typed, so that it can be put right.
            ShowFault(fault);
            return;
        }
        End(IDOK);
    }

    // Accepting and cancelling both end here, so the guard is unwatched before the window goes.
    void End(INT_PTR result)
    {
        m_controlGuard.Unwatch();
        ::EndDialog(m_window, result);
    }

    std::string m_text;
    SearchTargetsAccept m_accepted;
    HWND m_window = nullptr;
    ControlMessageGuard m_controlGuard;
};

} // namespace

void RunSearchTargetsDialog(HWND owner, const std::string& text, SearchTargetsAccept accepted)
{
    // A local object is enough for the pointer passed below: DialogBoxParamW returns only after
    // the dialog has ended.
    SearchTargetsDialog dialog(text, std::move(accepted));
    ::DialogBoxParamW(reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(owner, GWLP_HINSTANCE)),
                      MAKEINTRESOURCEW(IDD_SEARCH_TARGETS), owner, &ObjectDialogProcedure<SearchTargetsDialog>,
                      reinterpret_cast<LPARAM>(&dialog));
}

void MainDialog::OnSearchTargets()
{
    RunSearchTargetsDialog(m_window, m_settings.searchTargets, [this](const std::string& typed) {
        // Kept in the settings file the window read at its start.
        SearchTargetsOutcome outcome = AcceptSearchTargets(typed, m_settings, SettingsPath());
        if (outcome.plan) {
            // A plan still waiting for a search to end is replaced, so the last one accepted wins.
            m_newTargets = std::move(outcome.plan);
            TakeNewTargets();
            UpdateCountLine();
        }
        return outcome.fault;
    });
}

// Does nothing without a waiting plan. OnSearchDone must join the worker before calling this,
// since a finished but unjoined thread is still joinable and would keep the plan waiting.
void MainDialog::TakeNewTargets()
{
    // The running search's worker reads the session's targets: they change between searches.
    if (!m_newTargets || m_searchWorker.joinable())
        return;
    m_session->SetTargetPlan(std::move(*m_newTargets));
    // Moving the plan out leaves the optional engaged; without the reset the next call would pass
    // on a moved-from plan.
    m_newTargets.reset();
}

} // namespace trelvik::win
