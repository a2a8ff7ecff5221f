#include "tests/support/test_environment.h"

#include <stdlib.h>
#include <unistd.h>

namespace trelvik::test {

void SetVariable(const char* name, const char* value)
{
    ::setenv(name, value, 1);
}

void UnsetVariable(const char* name)
{
    ::unsetenv(name);
}

bool RunsAsRoot()
{
    return ::geteuid() == 0;
}

} // namespace trelvik::test
