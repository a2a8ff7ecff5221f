#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <string_view>
#include <thread>

extern char** environ;

namespace trelvik::test {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kExitPollInterval{10};

std::string_view NameOf(std::string_view entry)
{
    return entry.substr(0, entry.find('='));
}

bool IsUserSetting(std::string_view entry)
{
    return entry.starts_with("TRELVIK_") || NameOf(entry) == "XDG_CONFIG_HOME";
}

// The programs a test starts show the Chinese texts unless the test names a
// language: the machine's locale must not change what a test reads.
constexpr std::string_view kTestLanguage = "TRELVIK_LANGUAGE=zh";

std::vector<std::string> Environment(const ChildOptions& options)
{
    std::vector<std::string> env;
    auto given = [&](std::string_view entry) {
        return std::any_of(options.env.begin(), options.env.end(),
                           [&](const std::string& x) { return NameOf(x) == NameOf(entry); });
    };
    for (char** e = environ; *e; ++e) {
        std::string_view entry = *e;
        if (!given(entry) && NameOf(entry) != NameOf(kTestLanguage) &&
            !(options.withoutUserSettings && IsUserSetting(entry)))
            env.emplace_back(entry);
    }
    env.insert(env.end(), options.env.begin(), options.env.end());
    if (!given(kTestLanguage))
        env.emplace_back(kTestLanguage);
    return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> ptrs;
    for (std::string& s : strings)
        ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
    return ptrs;
}

// The path execve needs: a name without a slash is looked up in PATH here, since
// the forked child may call only what is safe between fork and exec.
std::string ProgramPath(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return name;
    const char* path = ::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!dirs.empty()) {
        std::size_t colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        struct stat st{};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return name;
}

// The parent-death signal follows the thread that forked, not the process: a
// child forked by a test's worker thread would be killed when that thread ends.
// So every child is forked by this one thread, which lives as long as the
// process.
class Spawner {
public:
    static Spawner& Instance()
    {
        static Spawner* spawner = new Spawner; // never destroyed: its thread must outlive every child
        return *spawner;
    }

    pid_t Run(std::function<pid_t()> spawn)
    {
        std::packaged_task<pid_t()> task(std::move(spawn));
        std::future<pid_t> result = task.get_future();
        {
            std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        m_wake.notify_one();
        return result.get();
    }

private:
    Spawner()
    {
        std::thread([this] {
            for (;;) {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return !m_tasks.empty(); });
                std::packaged_task<pid_t()> task = std::move(m_tasks.front());
                m_tasks.pop_front();
                lock.unlock();
                task();
            }
        }).detach();
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::packaged_task<pid_t()>> m_tasks;
};

// Forks on the spawner thread. The child leads a process group of its own, so
// that the test ends whatever it started in turn, and gets SIGKILL when the test
// process dies, however it dies (a time-out's SIGKILL included).
pid_t ForkExec(const std::vector<char*>& argp, const std::vector<char*>& envp, const std::string& program,
               const ChildOptions& options, int inFd, int outFd, int errFd)
{
    const pid_t parent = ::getpid();
    const char* workDir = options.workDir.empty() ? nullptr : options.workDir.c_str();
    pid_t pid = Spawner::Instance().Run([&]() -> pid_t {
        pid_t child = ::fork();
        if (child != 0)
            return child;
        // Only async-signal-safe calls from here on.
        ::setpgid(0, 0);
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
            ::_exit(127);
        int in = inFd >= 0 ? inFd : ::open("/dev/null", O_RDONLY);
        if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0)
            ::_exit(127);
        if (workDir && ::chdir(workDir) != 0)
            ::_exit(127);
        ::execve(program.c_str(), argp.data(), envp.data());
        ::_exit(127);
    });
    // Also from this side, so that a kill of the group right after the start
    // cannot come before the child has made it.
    if (pid > 0)
        ::setpgid(pid, pid);
    return pid;
}

pid_t Spawn(std::vector<std::string> argv, const ChildOptions& options, int outFd, int errFd)
{
    if (argv.empty())
        return -1;
    int in[2] = {-1, -1};
    if (!options.input.empty()) {
        if (::pipe2(in, O_CLOEXEC) != 0)
            return -1;
        [[maybe_unused]] ssize_t written = ::write(in[1], options.input.data(), options.input.size());
        ::close(in[1]);
    }
    std::vector<std::string> env = Environment(options);
    const std::string program = ProgramPath(argv[0]);
    std::vector<char*> argp = Pointers(argv);
    std::vector<char*> envp = Pointers(env);
    pid_t pid = ForkExec(argp, envp, program, options, in[0], outFd, errFd);
    if (in[0] >= 0)
        ::close(in[0]);
    return pid;
}

int MillisecondsLeft(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

std::optional<int> ExitStatus(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return std::nullopt;
}

// The exit status once `pid` ended, or nothing when it still runs at `deadline`.
// `pause` passes the time between two looks.
std::optional<int> WaitForExit(pid_t pid, Clock::time_point deadline, const std::function<void(milliseconds)>& pause)
{
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return ExitStatus(status);
        if (done < 0 && errno != EINTR)
            return std::nullopt;
        int left = MillisecondsLeft(deadline);
        if (left == 0)
            return std::nullopt;
        pause(std::min(milliseconds(left), kExitPollInterval));
    }
}

void Sleep(milliseconds time)
{
    ::poll(nullptr, 0, static_cast<int>(time.count()));
}

// Ends what is left of the child's process group, whose id is the child's.
void KillGroup(pid_t group)
{
    ::kill(-group, SIGKILL);
}

void Kill(pid_t pid)
{
    KillGroup(pid);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, ChildOptions options)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    m_pid = Spawn(std::move(argv), options, fds[1], options.mergeStderr ? fds[1] : STDERR_FILENO);
    m_group = m_pid;
    ::close(fds[1]);
    m_stdout = fds[0];
}

ChildProcess::~ChildProcess()
{
    Stop();
    if (m_stdout >= 0)
        ::close(m_stdout);
}

bool ChildProcess::ReadSome(milliseconds timeout)
{
    if (m_stdout < 0)
        return false;
    pollfd p{m_stdout, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
    if (ready <= 0)
        return ready < 0 && errno == EINTR;
    char buffer[4096];
    ssize_t got = ::read(m_stdout, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
        return true;
    if (got <= 0) {
        ::close(m_stdout);
        m_stdout = -1;
        return false;
    }
    m_partial.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t nl; (nl = m_partial.find('\n')) != std::string::npos;) {
        m_lines.push_back(m_partial.substr(0, nl));
        m_partial.erase(0, nl + 1);
    }
    return true;
}

std::optional<std::size_t> ChildProcess::WaitForLine(const LineMatch& match, milliseconds timeout,
                                                     std::size_t fromLine)
{
    auto deadline = Clock::now() + timeout;
    for (std::size_t next = fromLine;;) {
        for (; next < m_lines.size(); ++next)
            if (match(m_lines[next]))
                return next;
        int left = MillisecondsLeft(deadline);
        if (left == 0 || !ReadSome(milliseconds(left)))
            return std::nullopt;
    }
}

std::optional<std::size_t> ChildProcess::WaitForLine(const std::string& line, milliseconds timeout)
{
    return WaitForLine([&line](const std::string& l) { return l == line; }, timeout);
}

std::string ChildProcess::Output() const
{
    std::string text;
    for (const std::string& line : m_lines)
        text += line + "\n";
    return text + m_partial;
}

std::optional<int> ChildProcess::WaitForEnd(milliseconds timeout)
{
    if (m_pid <= 0)
        return m_endStatus;
    // Reading on keeps a child that still writes while it shuts down from
    // blocking on a full pipe.
    std::optional<int> status = WaitForExit(m_pid, Clock::now() + timeout, [this](milliseconds time) {
        if (!ReadSome(time) && m_stdout < 0)
            Sleep(time);
    });
    if (status) {
        while (ReadSome(milliseconds(0))) {
        }
        m_pid = -1;
        m_endStatus = status;
    }
    return status;
}

std::optional<int> ChildProcess::Stop(milliseconds grace)
{
    if (m_pid <= 0) {
        EndGroup();
        return std::nullopt;
    }
    ::kill(-m_pid, SIGTERM);
    std::optional<int> status = WaitForEnd(grace);
    if (!status) {
        Kill(m_pid);
        m_pid = -1;
    }
    EndGroup();
    return status;
}

void ChildProcess::EndGroup()
{
    if (m_group > 0)
        KillGroup(m_group);
    m_group = -1;
}

CommandResult RunCommand(const std::vector<std::string>& argv, const ChildOptions& options, milliseconds timeout)
{
    CommandResult result;
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return result;
    // A terminal's master side gives EIO once the child's side is closed: read as the end.
    bool errOpened = options.stderrOnTerminal
                         ? ::openpty(&err[0], &err[1], nullptr, nullptr, nullptr) == 0 &&
                               ::fcntl(err[0], F_SETFD, FD_CLOEXEC) == 0 && ::fcntl(err[1], F_SETFD, FD_CLOEXEC) == 0
                         : ::pipe2(err, O_CLOEXEC) == 0;
    if (!errOpened) {
        ::close(out[0]);
        ::close(out[1]);
        return result;
    }
    pid_t pid = Spawn(argv, options, out[1], err[1]);
    ::close(out[1]);
    ::close(err[1]);
    if (pid < 0) {
        ::close(out[0]);
        ::close(err[0]);
        result.err = "cannot start " + (argv.empty() ? std::string() : argv[0]);
        return result;
    }
    auto deadline = Clock::now() + timeout;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        int left = MillisecondsLeft(deadline);
        int ready = left == 0 ? 0 : ::poll(fds, 2, left);
        if (ready == 0) {
            result.timedOut = true;
            break;
        }
        if (ready < 0)
            continue;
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
    std::optional<int> status = result.timedOut ? std::nullopt : WaitForExit(pid, deadline, Sleep);
    if (!status) {
        result.timedOut = true;
        Kill(pid);
    }
    KillGroup(pid);
    result.exitCode = status.value_or(-1);
    return result;
}

std::optional<int> DeviceHttpPort(const ChildProcess& device, int n)
{
    const std::string prefix = "device " + std::to_string(n) + " ip=";
    constexpr std::string_view kPortKey = " http=";
    for (const std::string& line : device.Lines()) {
        std::size_t at = line.find(kPortKey);
        if (!line.starts_with(prefix) || at == std::string::npos)
            continue;
        const char* digits = line.data() + at + kPortKey.size();
        int port = 0;
        if (std::from_chars(digits, line.data() + line.size(), port).ec == std::errc())
            return port;
    }
    return std::nullopt;
}

} // namespace trelvik::test
