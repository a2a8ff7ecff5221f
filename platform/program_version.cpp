#include "platform/program_version.h"

// Generated at build time by cmake/write_version.cmake.
#include "platform/version_info.h"

namespace trelvik {

std::string ProgramVersion()
{
    std::string version = kProjectVersion;
    if (!std::string_view(kGitDescribe).empty())
        version += std::string(" (git ") + kGitDescribe + ")";
    return version;
}

std::string VersionLine(std::string_view programName)
{
    return std::string(programName) + " " + ProgramVersion();
}

} // namespace trelvik
