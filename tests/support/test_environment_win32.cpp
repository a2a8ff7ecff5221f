#include "tests/support/test_environment.h"

#include <stdlib.h>

namespace trelvik::test {

// The C runtime's copy is what getenv and _wgetenv read; _putenv_s keeps the
// process's own environment block in step with it.
void SetVariable(const char* name, const char* value)
{
    ::_putenv_s(name, value);
}

void UnsetVariable(const char* name)
{
    // An empty value removes the variable.
    ::_putenv_s(name, "");
}

bool RunsAsRoot()
{
    return false;
}

} // namespace trelvik::test
