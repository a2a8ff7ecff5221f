#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace trelvik::test {

namespace {

using Clock = std::chrono::steady_clock;

pid_t Spawn(const std::vector<std::string>& argv, int outFd, int errFd, int inFd = -1)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, inFd, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int WaitExit(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

int MillisecondsLeft(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

RunResult RunToEnd(const std::vector<std::string>& argv, std::chrono::milliseconds deadline,
                   const std::string& input)
{
    RunResult result;
    int out[2], err[2], in[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return result;
    if (::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return result;
    }
    // Small inputs only: the pipe holds them before the program reads.
    [[maybe_unused]] ssize_t written = ::write(in[1], input.data(), input.size());
    ::close(in[1]);
    pid_t pid = Spawn(argv, out[1], err[1], in[0]);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (pid < 0) {
        ::close(out[0]);
        ::close(err[0]);
        result.err = "cannot start " + argv[0];
        return result;
    }
    auto end = Clock::now() + deadline;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    bool timedOut = false;
    while (open > 0) {
        int left = MillisecondsLeft(end);
        if (left == 0 || ::poll(fds, 2, left) == 0) {
            timedOut = true;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& fd : fds)
        if (fd.fd >= 0)
            ::close(fd.fd);
    if (timedOut)
        ::kill(pid, SIGKILL);
    int code = WaitExit(pid);
    result.exitCode = timedOut ? -1 : code;
    return result;
}

bool BackgroundProcess::Start(const std::vector<std::string>& argv)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return false;
    m_pid = Spawn(argv, out[1], out[1]);
    ::close(out[1]);
    if (m_pid < 0) {
        ::close(out[0]);
        return false;
    }
    m_out = out[0];
    return true;
}

bool BackgroundProcess::ReadMore(std::chrono::milliseconds timeout)
{
    if (m_out < 0)
        return false;
    pollfd fd{m_out, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(timeout.count())) <= 0)
        return false;
    char buffer[4096];
    ssize_t got = ::read(m_out, buffer, sizeof buffer);
    if (got <= 0) {
        ::close(m_out);
        m_out = -1;
        return false;
    }
    m_partial.append(buffer, static_cast<std::size_t>(got));
    std::size_t newline;
    while ((newline = m_partial.find('\n')) != std::string::npos) {
        m_lines.push_back(m_partial.substr(0, newline));
        m_partial.erase(0, newline + 1);
    }
    return true;
}

bool BackgroundProcess::WaitForLine(const std::function<bool(const std::string&)>& match,
                                    std::chrono::milliseconds timeout, std::size_t fromLine, std::size_t* index)
{
    auto end = Clock::now() + timeout;
    std::size_t next = fromLine;
    for (;;) {
        for (; next < m_lines.size(); ++next) {
            if (match(m_lines[next])) {
                if (index)
                    *index = next;
                return true;
            }
        }
        int left = MillisecondsLeft(end);
        if (left == 0 || (!ReadMore(std::chrono::milliseconds(left)) && m_out < 0))
            return false;
    }
}

std::string BackgroundProcess::Output() const
{
    std::string text;
    for (const std::string& line : m_lines)
        text += line + "\n";
    return text + m_partial;
}

void BackgroundProcess::Stop()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        // Give it a moment to end cleanly, then make sure.
        auto end = Clock::now() + std::chrono::seconds(3);
        int status = 0;
        while (::waitpid(m_pid, &status, WNOHANG) == 0) {
            if (Clock::now() >= end) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
                break;
            }
            if (!ReadMore(std::chrono::milliseconds(20)) && m_out < 0)
                ::poll(nullptr, 0, 20);
        }
        m_pid = -1;
    }
    if (m_out >= 0) {
        while (ReadMore(std::chrono::milliseconds(0))) {
        }
        if (m_out >= 0)
            ::close(m_out);
        m_out = -1;
    }
}

} // namespace trelvik::test
