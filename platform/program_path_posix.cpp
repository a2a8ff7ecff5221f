#include "platform/program_path.h"

#include <filesystem>
#include <system_error>

namespace trelvik {

std::string ProgramPath()
{
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : program.string();
}

} // namespace trelvik
