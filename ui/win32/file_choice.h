#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace trelvik::win {

// What the system's file dialog offers. `filter` holds pairs of description and
// patterns, each ended by a zero (the list's own ending zero is added).
struct FileChoice {
    std::wstring filter;
    std::wstring title;         // empty: the system's own
    std::wstring initialFolder; // empty: the system's choice
    const wchar_t* defaultExtension = nullptr;
};

struct ChosenFile {
    std::wstring path;
    DWORD filterIndex = 1; // which of the filter's pairs, from 1
};

// The system's open dialog (an existing file) or save dialog (asks before
// replacing); nothing when the user cancelled.
std::optional<ChosenFile> ChooseFileToOpen(HWND owner, const FileChoice& choice);
std::optional<ChosenFile> ChooseFileToSave(HWND owner, const FileChoice& choice);

} // namespace trelvik::win
