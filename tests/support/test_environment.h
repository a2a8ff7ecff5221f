#pragma once
// Setting this process's environment variables, one header for both systems
// (test_environment_posix.cpp, test_environment_win32.cpp).

namespace trelvik::test {

// Sets `name` to `value`, replacing what it held. On Windows, whose environment
// holds no empty variable, an empty value removes it.
void SetVariable(const char* name, const char* value);

// Removes `name` from the environment.
void UnsetVariable(const char* name);

// Whether the test runs as the superuser, whom file modes do not stop (never on
// Windows, which has no such user).
bool RunsAsRoot();

} // namespace trelvik::test
