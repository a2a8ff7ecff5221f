#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace trelvik::test {

struct RunResult {
    int exitCode = -1; // -1: did not end in time or could not start
    std::string out;
    std::string err;
};

// Runs a program with `input` on its standard input and collects its output; a
// program still running at the deadline is killed.
RunResult RunToEnd(const std::vector<std::string>& argv, std::chrono::milliseconds deadline,
                   const std::string& input = {});

// A long-running program (a simulated device, a listener) whose output lines are
// read as they come.
class BackgroundProcess {
public:
    BackgroundProcess() = default;
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;
    ~BackgroundProcess() { Stop(); }

    bool Start(const std::vector<std::string>& argv);
    // Reads until a line satisfies `match` or the time-out passes. Lines already read
    // are looked at first, from `fromLine` on. `index` gets the matching line's number.
    bool WaitForLine(const std::function<bool(const std::string&)>& match, std::chrono::milliseconds timeout,
                     std::size_t fromLine = 0, std::size_t* index = nullptr);
    const std::vector<std::string>& Lines() const { return m_lines; }
    std::string Output() const;
    void Stop();

private:
    bool ReadMore(std::chrono::milliseconds timeout);

    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_partial;
    std::vector<std::string> m_lines;
};

} // namespace trelvik::test
