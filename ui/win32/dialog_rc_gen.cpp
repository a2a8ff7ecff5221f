// Writes the resource script of dialog template 102 from the one table of its
// controls, so that the Windows dialog and the Qt one cannot drift apart.
// Built and run on the build machine, whatever the target.
#include "frontend/dialog_template.h"

#include <cstdio>
#include <string>

namespace {

using trelvik::ControlKind;
using trelvik::ControlTemplate;

// A text as a resource script string: quotes doubled, UTF-8 as it is (the script
// says its code page).
std::string Quoted(const char* text)
{
    std::string out = "\"";
    for (const char* p = text; *p; ++p) {
        if (*p == '"')
            out += '"';
        out += *p;
    }
    return out + "\"";
}

struct ClassAndStyle {
    const char* windowClass;
    const char* style;
};

ClassAndStyle ClassOf(ControlKind kind)
{
    switch (kind) {
    case ControlKind::kPushButton:
        return {"Button", "BS_PUSHBUTTON | WS_TABSTOP"};
    case ControlKind::kFlatPushButton:
        return {"Button", "BS_PUSHBUTTON | BS_FLAT | WS_TABSTOP"};
    case ControlKind::kIpAddress:
        return {"SysIPAddress32", "WS_TABSTOP"};
    case ControlKind::kListView:
        return {"SysListView32", "LVS_REPORT | LVS_SHOWSELALWAYS | LVS_ALIGNLEFT | WS_BORDER | WS_TABSTOP"};
    case ControlKind::kLabel:
        return {"Static", "SS_LEFT"};
    case ControlKind::kCheckBox:
        return {"Button", "BS_AUTOCHECKBOX | WS_TABSTOP"};
    case ControlKind::kEdit:
        return {"Edit", "ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP"};
    }
    return {"Static", "SS_LEFT"};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.rc\n", argv[0]);
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out,
                 "// Made at build time from the dialog's table of controls.\n"
                 "#pragma code_page(65001)\n"
                 "#include <windows.h>\n"
                 "#include <commctrl.h>\n"
                 "LANGUAGE LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED\n"
                 "%d DIALOGEX 0, 0, %d, %d\n"
                 "STYLE WS_POPUP | WS_SYSMENU | DS_SETFONT\n"
                 "EXSTYLE WS_EX_APPWINDOW\n"
                 "FONT 8, \"MS Sans Serif\", 400, 0, 0x0\n"
                 "BEGIN\n",
                 trelvik::IDD_TRELVIK_DIALOG, trelvik::kDialogWidthDlu, trelvik::kDialogHeightDlu);
    for (const ControlTemplate& control : trelvik::kDialog102Controls) {
        ClassAndStyle cs = ClassOf(control.kind);
        std::fprintf(out, "    CONTROL %s, %d, \"%s\", %s%s%s, %d, %d, %d, %d\n", Quoted(control.text).c_str(),
                     control.id, cs.windowClass, cs.style, control.masked ? " | ES_PASSWORD" : "",
                     control.hidden ? " | NOT WS_VISIBLE" : "", control.x, control.y, control.cx, control.cy);
    }
    std::fprintf(out, "END\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
