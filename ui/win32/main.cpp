#include "frontend/host_config.h"
#include "frontend/settings_notice.h"
#include "platform/language.h"
#include "platform/settings.h"
#include "platform/winsock_win32.h"
#include "ui/win32/trelvik_dlg.h"

#include <commctrl.h>
#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandTail, int)
{
    // The IP address fields and the list view are common controls.
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_INTERNET_CLASSES | ICC_LISTVIEW_CLASSES};
    ::InitCommonControlsEx(&controls);
    std::string settingsError;
    trelvik::Settings settings = trelvik::LoadSettings({}, &settingsError);
    trelvik::UseChosenLanguage(settings.language, "trelvik");
    trelvik::win::MainDialog dialog(std::move(settings));
    if (!settingsError.empty())
        dialog.SayAtStart(trelvik::UnreadableSettingsMessage(settingsError));
    // The tail after the program's name, as the host client's command line gives it.
    dialog.SetSoftMode(trelvik::IsSoftModeCommandTail(trelvik::Utf8FromWide(commandTail ? commandTail : L"")));
    dialog.Run(instance);
    return 0;
}
