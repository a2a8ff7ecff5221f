/*
 * Runs the system's open or save dialog by one path: the two public functions differ only in the
 * flag they give Choose, which selects the call and its flags.
 */
#include "ui/win32/file_choice.h"

#include <commdlg.h>

namespace trelvik::win {

namespace {

std::optional<ChosenFile> Choose(HWND owner, const FileChoice& choice, bool save)
{
    // The list must end with a second zero after the last pair's own, or the dialog would read on
    // past it.
    std::wstring filter = choice.filter + L'\0';
    std::wstring file(32768, L'\0');
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrTitle = choice.title.empty() ? nullptr : choice.title.c_str();
    dialog.lpstrInitialDir = choice.initialFolder.empty() ? nullptr : choice.initialFolder.c_str();
    dialog.lpstrDefExt = choice.defaultExtension;
    dialog.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR |
                   (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
    // Zero means a failed dialog as well as a cancelled one; callers get nothing for both.
    if (!(save ? ::GetSaveFileNameW(&dialog) : ::GetOpenFileNameW(&dialog)))
        return std::nullopt;
    // Until here the string is 32768 characters long; C:\a.csv leaves 8.
    file.resize(file.find(L'\0'));
    return ChosenFile{std::move(file), dialog.nFilterIndex};
}

} // namespace

std::optional<ChosenFile> ChooseFileToOpen(HWND owner, const FileChoice& choice)
{
    return Choose(owner, choice, false);
}

std::optional<ChosenFile> ChooseFileToSave(HWND owner, const FileChoice& choice)
{
    return Choose(owner, choice, true);
}

} // namespace trelvik::win
