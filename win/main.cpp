#include "platform/language.h"
#include "platform/settings.h"
#include "win/main_dialog.h"

#include <commctrl.h>
#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    // The IP address fields and the list view are common controls.
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_INTERNET_CLASSES | ICC_LISTVIEW_CLASSES};
    ::InitCommonControlsEx(&controls);
    trelvik::Settings settings = trelvik::LoadSettings();
    trelvik::UseChosenLanguage(settings.language, "trelvik");
    trelvik::win::MainDialog dialog(std::move(settings));
    dialog.Run(instance);
    return 0;
}
