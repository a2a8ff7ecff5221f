/*
 * Starts child programs with posix_spawn and gathers what they print through pipes. RunningProcess
 * hands its pipe to a reader thread that splits the output into lines; the lines and the closed
 * flag are shared under one mutex, and a condition variable wakes callers waiting for a line or
 * for the end. SimulatedDevice builds on it and learns its port from the printed lines, so its
 * port counts only once Ready() is true. RunToEnd needs no thread: it polls two pipes itself until
 * both close or the deadline passes.
 */
#pragma once

// Child programs for the upgrade tests: trelvik-device, whose output is read
// line by line while it runs, and trelvik-cli, run to its end.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves the declaration of environ to the program. Spawn passes it on, so children inherit
// the test's whole environment.
extern char** environ;

namespace upgrade_test {

using namespace std::chrono_literals;

// Starts `argv` with standard input from /dev/null and the given output pipes.
inline pid_t Spawn(const std::vector<std::string>& argv, int outFd, int errFd)
{
    // The actions run in the child in the order they are added. The descriptors made by dup2 lack
    // close-on-exec, so the child keeps 0, 1 and 2 while the O_CLOEXEC pipe ends vanish at exec.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    // The pointers refer to the strings in `argv`, which outlive the call. `argv` needs at least
    // one entry, and the first is a path, since posix_spawn does not search PATH.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// A program whose standard output and error are collected as lines while it runs.
class RunningProcess {
public:
    explicit RunningProcess(const std::vector<std::string>& argv)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        // Both outputs share one pipe, so lines from standard output and error keep their order of
        // arrival. The parent then closes its write end; otherwise the reader would not see end of
        // file when the child exits.
        m_pid = Spawn(argv, fds[1], fds[1]);
        ::close(fds[1]);
        m_reader = std::thread([this, fd = fds[0]] { ReadLines(fd); });
    }

    ~RunningProcess()
    {
        // The kill comes before the join: the reader sits in read() until the write end closes. A
        // program already reaped by Terminate is skipped, as its pid may by then belong to another
        // process.
        if (m_pid > 0 && !m_exited) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_reader.joinable())
            m_reader.join();
    }

    bool Started() const { return m_pid > 0; }

    // The first line that `match` accepts, waiting at most `timeout` for it.
    std::optional<std::string> WaitForLine(const std::function<bool(const std::string&)>& match,
                                           std::chrono::milliseconds timeout = 10s)
    {
        std::unique_lock lock(m_lock);
        std::optional<std::string> found;
        // The predicate runs before the first wait, so lines that came earlier count too. Each
        // wake-up scans from the first line again, and the end of output stops the wait with
        // `found` empty. `match` runs with m_lock held and must not call back into this object.
        m_changed.wait_for(lock, timeout, [&] {
            for (const std::string& line : m_lines)
                if (match(line)) {
                    found = line;
                    return true;
                }
            return m_closed;
        });
        return found;
    }

    std::string Output()
    {
        std::lock_guard guard(m_lock);
        std::string all;
        for (const std::string& line : m_lines)
            all += line + "\n";
        return all;
    }

    // Sends SIGTERM and waits up to `timeout` for the program to end. Returns
    // its exit status, or nothing when it did not end in time.
    std::optional<int> Terminate(std::chrono::milliseconds timeout = 10s)
    {
        ::kill(m_pid, SIGTERM);
        {
            std::unique_lock lock(m_lock);
            // The end is noticed through the reader's end of file. On a timeout m_exited stays
            // false, which leaves the killing and reaping to the destructor.
            if (!m_changed.wait_for(lock, timeout, [this] { return m_closed; }))
                return std::nullopt;
        }
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_exited = true;
        // A death by signal is reported as shells do it: SIGTERM is 15, so a program ended by it
        // gives 143.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    void ReadLines(int fd)
    {
        std::string pending;
        char buffer[4096];
        for (;;) {
            ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            // A read can end in the middle of a line; the rest stays in `pending` until its
            // newline arrives. With "ab\ncd", "ab" is stored and "cd" waits. The guard is released
            // before the next blocking read.
            pending.append(buffer, static_cast<std::size_t>(got));
            std::lock_guard guard(m_lock);
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
                m_lines.push_back(pending.substr(0, end));
            m_changed.notify_all();
        }
        ::close(fd);
        std::lock_guard guard(m_lock);
        m_closed = true;
        m_changed.notify_all();
    }

    pid_t m_pid = -1;
    bool m_exited = false;
    std::thread m_reader;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    bool m_closed = false;
};

// One simulated device on loopback, started with `extraArgs` and --verbose.
class SimulatedDevice {
public:
    explicit SimulatedDevice(const std::vector<std::string>& extraArgs, std::string ip = "127.0.55.1")
        : m_ip(std::move(ip)), m_process(Arguments(extraArgs, m_ip))
    {
        // Both waits look through all lines so far, so neither uses up a line that the other
        // needs.
        auto line = m_process.WaitForLine([](const std::string& l) { return l.starts_with("device 1 "); });
        auto ready = m_process.WaitForLine([](const std::string& l) { return l == "ready"; });
        if (line && ready) {
            std::size_t at = line->find(" http=");
            // " http=" is 6 characters long, and stoi stops at the first character after the
            // digits.
            if (at != std::string::npos)
                m_port = std::stoi(line->substr(at + 6));
        }
    }

    bool Ready() const { return m_port > 0; }
    const std::string& Ip() const { return m_ip; }
    int Port() const { return m_port; }
    std::string Target() const { return m_ip + ":" + std::to_string(m_port); }
    RunningProcess& Process() { return m_process; }

private:
    static std::vector<std::string> Arguments(const std::vector<std::string>& extra, const std::string& ip)
    {
        std::vector<std::string> argv{TRELVIK_DEVICE_BIN, "--base-ip", ip, "--count", "1", "--verbose"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }

    // m_ip is declared before m_process because the initializer builds the arguments from it.
    std::string m_ip;
    RunningProcess m_process;
    int m_port = 0;
};

struct Finished {
    int exitCode = -1; // -1: did not end within the deadline
    std::string out;
    std::string err;
};

// Runs `argv` to its end, collecting standard output and error apart.
inline Finished RunToEnd(const std::vector<std::string>& argv, std::chrono::milliseconds deadline = 60s)
{
    Finished result;
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return result;
    pid_t pid = Spawn(argv, out[1], err[1]);
    ::close(out[1]);
    ::close(err[1]);
    auto end = std::chrono::steady_clock::now() + deadline;
    // Both pipes are polled together, so a child that fills one cannot stall while the other is
    // being read.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    bool late = false;
    while (open > 0 && pid > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // The time left is worked out anew in each round, so a program that keeps printing cannot
        // push back the deadline.
        if (left.count() <= 0) {
            late = true;
            ::kill(pid, SIGKILL);
            break;
        }
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP counts as readable because a closed pipe may report it without POLLIN; the
            // read then returns 0. A finished entry has fd -1, which poll ignores.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& p : fds)
        if (p.fd >= 0)
            ::close(p.fd);
    int status = 0;
    // The child is reaped here also after the kill. exitCode stays -1 after a missed deadline, a
    // failed start or a death by signal.
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && !late && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

} // namespace upgrade_test
