// Every driver's start: the paths of trelvik.exe and trelvik-device.exe after the
// GoogleTest options, and the language the dialog chooses from the same environment.
#include "platform/language.h"
#include "platform/winsock_win32.h"
#include "tests/win32/driver_support.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Whole, so that a program started in another folder is still found.
std::wstring FullPath(const wchar_t* path)
{
    wchar_t full[MAX_PATH] = {};
    ::GetFullPathNameW(path, MAX_PATH, full, nullptr);
    return full;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const std::string name = trelvik::Utf8FromWide(std::filesystem::path(argv[0]).stem().wstring().c_str());
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s [gtest options] PATH\\trelvik.exe PATH\\trelvik-device.exe\n", name.c_str());
        return 2;
    }
    trelvik::test::SetPrograms(FullPath(argv[1]), FullPath(argv[2]));
    trelvik::UseChosenLanguage({}, name);
    return RUN_ALL_TESTS();
}
