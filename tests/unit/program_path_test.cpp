#include "platform/program_path.h"

#include <gtest/gtest.h>

#include <string>

namespace trelvik {
namespace {

struct NameCase {
    const char* name;
    const char* path;
    const char* programName;
};

// The message boxes' caption: the program's file name without its extension,
// whichever slash the path uses and whatever dots its folders hold.
const NameCase kNameCases[] = {
    {"windows path", "C:\\Program Files\\Trelvik\\bin\\trelvik.exe", "trelvik"},
    {"linux path", "/usr/bin/trelvik", "trelvik"},
    {"both slashes", "Z:/work/build\\ui\\trelvik.exe", "trelvik"},
    {"renamed copy", "D:\\tools\\camera-setup.exe", "camera-setup"},
    {"dots in the name", "C:\\x\\trelvik.2.0.exe", "trelvik.2.0"},
    {"dotted folder, no extension", "/opt/trelvik.d/trelvik", "trelvik"},
    {"leading dot is the name", "/home/u/.trelvik", ".trelvik"},
    {"bare name", "trelvik.exe", "trelvik"},
    {"empty", "", ""},
};

TEST(ProgramNameOf, IsTheFileNameWithoutItsExtension)
{
    for (const NameCase& c : kNameCases)
        EXPECT_EQ(ProgramNameOf(c.path), c.programName) << c.name;
}

TEST(ProgramName, IsThisTestProgramsName)
{
    // The running program is this test, whatever folder and extension it has.
    EXPECT_EQ(ProgramName(), "unit_platform");
}

} // namespace
} // namespace trelvik
