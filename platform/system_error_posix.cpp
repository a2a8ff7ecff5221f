#include "platform/system_error.h"

#include <cstring>

namespace trelvik {

std::string SystemErrorText(int error)
{
    return std::strerror(error);
}

} // namespace trelvik
