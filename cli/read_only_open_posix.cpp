#include "cli/read_only_open.h"

#include <fcntl.h>

namespace trelvik::cli {

int OpenReadOnly(const std::string& file)
{
    return ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
}

} // namespace trelvik::cli
