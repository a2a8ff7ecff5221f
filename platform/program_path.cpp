#include "platform/program_path.h"

namespace trelvik {

std::string ProgramNameOf(std::string_view path)
{
    if (std::size_t slash = path.find_last_of("/\\"); slash != std::string_view::npos)
        path.remove_prefix(slash + 1);
    // A leading dot starts a name, not an extension.
    if (std::size_t dot = path.rfind('.'); dot != std::string_view::npos && dot > 0)
        path.remove_suffix(path.size() - dot);
    return std::string(path);
}

std::string ProgramName()
{
    return ProgramNameOf(ProgramPath());
}

} // namespace trelvik
