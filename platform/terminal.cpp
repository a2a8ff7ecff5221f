#include "platform/terminal.h"

#include <unistd.h>

namespace trelvik {

bool StandardInputIsTerminal()
{
    return ::isatty(STDIN_FILENO) == 1;
}

} // namespace trelvik
