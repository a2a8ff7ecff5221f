#include "platform/debug_trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace trelvik {

bool DebugTraceEnabled()
{
    static const bool enabled = std::getenv("TRELVIK_DEBUG") != nullptr;
    return enabled;
}

void DebugTrace(const char* format, ...)
{
    if (!DebugTraceEnabled())
        return;
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // One write per trace so lines from two threads do not interleave.
    std::size_t len = std::strlen(line);
    bool hasNewline = len > 0 && line[len - 1] == '\n';
    std::fprintf(stderr, hasNewline ? "%s" : "%s\n", line);
}

} // namespace trelvik
