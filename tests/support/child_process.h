#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace trelvik::test {

// A helper program started by a test: its standard output is read line by line,
// and it is stopped (SIGTERM, then SIGKILL) when the object goes away.
class ChildProcess {
public:
    explicit ChildProcess(std::vector<std::string> argv, std::vector<std::string> extraEnv = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }

    // Reads lines until one equals `line` or the deadline passes; every line read
    // is kept in Output().
    bool WaitForLine(const std::string& line, std::chrono::milliseconds timeout);
    // Reads whatever output is available within `timeout`.
    void ReadFor(std::chrono::milliseconds timeout);
    const std::vector<std::string>& Output() const { return m_lines; }

    // Stops the process; returns its exit status (-1 when killed by a signal).
    int Stop();

private:
    bool ReadSome(std::chrono::milliseconds timeout);

    int m_pid = -1;
    int m_stdout = -1;
    std::string m_partial;
    std::vector<std::string> m_lines;
};

struct CommandResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a command to its end (no shell) and collects both outputs.
CommandResult RunCommand(const std::vector<std::string>& argv, std::vector<std::string> extraEnv = {},
                         std::chrono::milliseconds timeout = std::chrono::seconds(60));

} // namespace trelvik::test
