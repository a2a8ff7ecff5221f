/*
 * Starts a child process with stdout and stderr on separate pipes, collects both streams and
 * reports how the child ended. Start comes first, then any number of Read calls that wait for
 * particular output, and Finish drains what is left and reaps the child. Both streams gather in
 * one ProcessOutput that lasts across these calls, so later reads add to earlier text. RunProcess
 * wraps the whole sequence for commands that end by themselves, and TestEnvironment builds the
 * environment to pass in.
 */
#pragma once

// Runs trelvik-cli and trelvik-device as child processes for the web command tests.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace trelvik::test {

struct ProcessOutput {
    // Stays -1 until a child has been reaped. A child ended by a signal gives 128 plus the signal
    // number, so SIGKILL (9) reads as 137.
    int exitCode = -1;
    bool timedOut = false;
    std::string out;
    std::string err;
};

// The current environment without the user's Trelvik settings, with `extra`
// ("NAME=value") added or replacing what is there.
inline std::vector<std::string> TestEnvironment(const std::vector<std::string>& extra)
{
    auto overridden = [&extra](std::string_view entry) {
        // The name keeps its '=', so an extra "PATH=/x" replaces "PATH=/bin" but leaves
        // "PATHEXT=a" alone.
        std::string_view name = entry.substr(0, entry.find('=') + 1);
        for (const std::string& e : extra)
            if (std::string_view(e).starts_with(name))
                return true;
        return false;
    };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view entry(*e);
        if (!entry.starts_with("TRELVIK_") && !entry.starts_with("XDG_CONFIG_HOME=") && !overridden(entry))
            env.emplace_back(entry);
    }
    // Appended after the filter, so a test can still set TRELVIK_ variables or XDG_CONFIG_HOME
    // itself.
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // Kills a child that is still running before reaping it, so leaving a test early neither
    // blocks on a long-running process nor leaves a zombie.
    ~Child()
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGKILL);
        Reap();
    }

    // Starts `argv` with stdout and stderr on pipes of their own.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env)
    {
        int out[2], err[2];
        // Close-on-exec drops the original pipe descriptors in the child; the copies made by dup2
        // below do not inherit the flag and survive as 1 and 2.
        if (::pipe2(out, O_CLOEXEC) != 0)
            return false;
        if (::pipe2(err, O_CLOEXEC) != 0) {
            ::close(out[0]);
            ::close(out[1]);
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<char*> args, envp;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const std::string& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        // argv[0] is used as a path with no PATH search, and argv must not be empty.
        int rc = ::posix_spawn(&m_pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
        // The parent must close its write ends too, or the pipes would never report end of file.
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        m_out = out[0];
        m_err = err[0];
        if (rc != 0)
            m_pid = -1;
        return rc == 0;
    }

    // Reads both pipes until `until` says stop (given what came out so far), both
    // close, or the deadline passes. Returns false on the deadline.
    template <typename Stop>
    bool Read(std::chrono::steady_clock::time_point deadline, Stop until)
    {
        // The condition is tested before the deadline, so output already collected can satisfy it
        // without waiting.
        while (!until(m_output)) {
            std::vector<pollfd> fds;
            if (m_out >= 0)
                fds.push_back({m_out, POLLIN, 0});
            if (m_err >= 0)
                fds.push_back({m_err, POLLIN, 0});
            if (fds.empty())
                return true;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            // A timeout or an interrupted poll goes round again, where the remaining time is
            // recomputed.
            if (::poll(fds.data(), fds.size(), static_cast<int>(left.count())) <= 0)
                continue;
            for (const pollfd& p : fds) {
                // A hang-up sets revents even though only POLLIN was requested, so the read below
                // gets to see end of file.
                if (!p.revents)
                    continue;
                char buffer[4096];
                ssize_t got = ::read(p.fd, buffer, sizeof buffer);
                bool isOut = p.fd == m_out;
                if (got <= 0) {
                    ::close(p.fd);
                    (isOut ? m_out : m_err) = -1;
                } else {
                    (isOut ? m_output.out : m_output.err).append(buffer, static_cast<std::size_t>(got));
                }
            }
        }
        return true;
    }

    // Waits for the exit after the pipes closed; kills the child past the deadline.
    ProcessOutput Finish(std::chrono::steady_clock::time_point deadline)
    {
        // A condition that is never met makes Read run until both pipes close.
        if (!Read(deadline, [](const ProcessOutput&) { return false; })) {
            m_output.timedOut = true;
            ::kill(m_pid, SIGKILL);
        }
        Reap();
        return m_output;
    }

    const ProcessOutput& Output() const { return m_output; }

    void Terminate()
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGTERM);
    }

private:
    void Reap()
    {
        if (m_pid > 0) {
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_output.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            // Clearing the pid makes a second Reap, such as the one from the destructor, harmless.
            m_pid = -1;
        }
        for (int* fd : {&m_out, &m_err})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
    }

    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    ProcessOutput m_output;
};

inline ProcessOutput RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    Child child;
    // A failed start yields the defaults: exit code -1, no timeout and empty output.
    if (!child.Start(argv, env))
        return {};
    return child.Finish(std::chrono::steady_clock::now() + limit);
}

} // namespace trelvik::test
