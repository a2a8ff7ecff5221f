#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace trelvik::test {

// How a child is started besides its command line.
struct ChildOptions {
    // "NAME=value" entries added to this process's environment, each replacing
    // an entry of the same name.
    std::vector<std::string> env;
    // Leaves the user's own settings (every TRELVIK_ variable and XDG_CONFIG_HOME)
    // out, so that the child sees only what the test sets.
    bool withoutUserSettings = false;
    // Standard input; /dev/null when empty. Small texts only: the pipe has to
    // hold it all before the child reads.
    std::string input;
    // Standard error joins standard output instead of going to the test's own.
    bool mergeStderr = false;
    // The child's current folder; empty keeps the test's.
    std::string workDir;
    // RunCommand only: standard error goes to a pseudo-terminal, whose output is
    // collected as `err`, as when the command runs at a terminal with its output
    // redirected to a file.
    bool stderrOnTerminal = false;
};

// A helper program started by a test: its standard output is read line by line
// as the test waits on it, its standard error goes to the test's own, and it is
// stopped (SIGTERM, then SIGKILL) when the object goes away, together with
// everything it started (its process group). Should the test process die first,
// the child gets SIGKILL.
class ChildProcess {
public:
    using LineMatch = std::function<bool(const std::string&)>;

    explicit ChildProcess(std::vector<std::string> argv, ChildOptions options = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    int Pid() const { return m_pid; }

    // The number of the first line from `fromLine` on that `match` accepts (or
    // that equals `line`), reading more output until the time-out passes or the
    // output ends.
    std::optional<std::size_t> WaitForLine(const LineMatch& match, std::chrono::milliseconds timeout,
                                           std::size_t fromLine = 0);
    std::optional<std::size_t> WaitForLine(const std::string& line, std::chrono::milliseconds timeout);

    const std::vector<std::string>& Lines() const { return m_lines; }
    // All output read so far as one text, for failure messages.
    std::string Output() const;

    // Waits up to `timeout` for the child to end by itself, reading on. Returns its
    // exit status (128 + N after signal N), or nothing while it still runs.
    std::optional<int> WaitForEnd(std::chrono::milliseconds timeout);
    bool Running() { return m_pid > 0 && !WaitForEnd(std::chrono::milliseconds(0)); }

    // Sends SIGTERM and waits up to `grace` for the end, reading on. Returns the
    // exit status (128 + N after signal N), or nothing when the process had to
    // be killed or was not running.
    std::optional<int> Stop(std::chrono::milliseconds grace = std::chrono::seconds(3));

private:
    bool ReadSome(std::chrono::milliseconds timeout);
    // Kills whatever the child started that is still running.
    void EndGroup();

    int m_pid = -1;
    int m_group = -1; // the child's process group, kept after the child itself ended
    std::optional<int> m_endStatus;
    int m_stdout = -1;
    std::string m_partial;
    std::vector<std::string> m_lines;
};

struct CommandResult {
    int exitCode = -1; // 128 + N after signal N; -1 when it could not start or did not end in time
    bool timedOut = false;
    std::string out;
    std::string err;
};

// Runs a command to its end (no shell) and collects both outputs; a command
// still running after `timeout` is killed.
CommandResult RunCommand(const std::vector<std::string>& argv, const ChildOptions& options = {},
                         std::chrono::milliseconds timeout = std::chrono::seconds(60));

// The HTTP port that trelvik-device's line "device N ip=... http=PORT" gave
// device `n`, among the lines it printed so far.
std::optional<int> DeviceHttpPort(const ChildProcess& device, int n = 1);

} // namespace trelvik::test
