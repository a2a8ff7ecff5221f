// Start-up time and idle memory of the dialog and of the CLI.
// Usage: trelvik_startup_bench [runs]     (the dialog runs offscreen)
#include "ui/qt/trelvik_dlg.h"
#include "tests/support/process_memory.h"

#include <QApplication>
#include <QTest>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The child: shows the dialog, says so, idles a moment, reports its memory.
int Probe(int argc, char** argv)
{
    QApplication app(argc, argv);
    trelvik::CTrelvikDlg dlg;
    dlg.show();
    if (!QTest::qWaitForWindowExposed(&dlg, 10000))
        return 1;
    std::printf("shown\n");
    std::fflush(stdout);
    QTest::qWait(500);
    std::printf("idle %ld\n", trelvik::test::ResidentKiB());
    std::fflush(stdout);
    return 0;
}

struct Run {
    double shownMs = -1;
    double totalMs = 0;
    long idleKiB = -1;
    long peakKiB = 0;
};

Run Spawn(std::vector<std::string> argv, const std::vector<std::string>& env)
{
    Run run;
    int out[2];
    if (::pipe(out) != 0)
        return run;
    std::vector<char*> args, envp;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> environment(env);
    for (char** e = environ; *e; ++e)
        environment.emplace_back(*e);
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    auto start = Clock::now();
    pid_t pid = -1;
    posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[512];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
        if (run.shownMs < 0 && text.find("shown\n") != std::string::npos)
            run.shownMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    run.totalMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    run.peakKiB = usage.ru_maxrss;
    if (auto at = text.find("idle "); at != std::string::npos)
        run.idleKiB = std::strtol(text.c_str() + at + 5, nullptr, 10);
    return run;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void Figure(const char* measure, double value, const char* unit)
{
    std::printf("figure\tstart-up\t%s\t%.1f\t%s\n", measure, value, unit);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "probe") == 0)
        return Probe(argc, argv);
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

    std::vector<double> shown, idle, cliMs, cliPeak;
    for (int i = 0; i < runs; ++i) {
        Run dialog = Spawn({argv[0], "probe"}, {"QT_QPA_PLATFORM=offscreen"});
        shown.push_back(dialog.shownMs);
        idle.push_back(static_cast<double>(dialog.idleKiB));
        // A real command, loopback only: one search sent, no wait for replies.
        Run cli = Spawn({TRELVIK_CLI_PATH, "search", "--wait", "0", "--interface", "127.0.0.1", "--format", "csv"}, {});
        cliMs.push_back(cli.totalMs);
        cliPeak.push_back(static_cast<double>(cli.peakKiB));
    }
    std::printf("median of %d runs\n", runs);
    Figure("dialog: start to window shown (offscreen)", Median(shown), "ms");
    Figure("dialog: resident memory when idle", Median(idle) / 1024.0, "MiB");
    Figure("trelvik-cli search --wait 0: whole run", Median(cliMs), "ms");
    Figure("trelvik-cli search --wait 0: peak memory", Median(cliPeak) / 1024.0, "MiB");
    return 0;
}
