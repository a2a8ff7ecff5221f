// How many of N simulated devices a search lists when a whole site answers at once,
// measured as an installer meets it: the shipped trelvik-cli, and the dialog through
// its window's search, each started as a process of its own whose first search
// follows right on its start, as an ordinary user with a stock desktop's receive
// buffer and the shipped timings.
//
// Usage: bench_discovery_burst [--runs N] [--no-dialog] [--no-cli] [--shared-processors]
//        (20 runs per case)
//
// The simulated devices run on a processor of their own (the last one) and the
// program on the others: on a site the devices' work is done by the devices, and on
// one machine a sender's wake-ups pull the receive thread onto the sender's own
// processor, where the two take turns while another idles. --shared-processors
// leaves both where the system puts them.
//
// Started as root it moves into a network namespace of its own (only loopback, so no
// other simulator on the machine answers), adds 127.0.0.2 to 127.0.0.4 to it for the
// four-interface cases and runs each search through setpriv as uid/gid 65534. The
// receive buffer is capped the way net.core.rmem_max 212992 caps it: the children
// ask for 212992 bytes without FORCE (TRELVIK_RECEIVE_BUFFER), whatever this
// machine's own limit is.
#include "discovery/search_rounds.h"
#include "platform/ipv4.h"
#include "platform/socket_handle.h"
#include "tests/support/child_process.h"
#include "tests/support/reachable_copies.h"

#ifdef TRELVIK_BENCH_DIALOG
#include "frontend/dialog_template.h"
#include "ui/qt/trelvik_app.h"
#include "ui/qt/trelvik_dlg.h"
#include "ui/qt/controls/dlg_ctrl_id.h"
#include "ui/qt/controls/sort_list_ctrl.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTimer>
#endif

#include <nlohmann/json.hpp>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace trelvik;
using namespace std::chrono;

namespace {

// What an unprivileged socket gets on a stock Debian desktop: net.core.rmem_max.
constexpr int kStockReceiveBuffer = 212992;
constexpr const char* kNobody = "65534";
constexpr uint32_t kFleetBase = 0x7F000801; // 127.0.8.1
constexpr uint32_t kFleetEnd = 0x7F080000;
constexpr int kDefaultRuns = 20;
// As the user types it: `trelvik-cli search --wait 3`; the dialog is read after as long.
constexpr seconds kSearchWait{3};

bool OwnDevice(const std::string& ip)
{
    std::optional<uint32_t> address = ParseIpv4Strict(ip);
    return address && *address >= kFleetBase && *address < kFleetEnd;
}

#ifdef TRELVIK_BENCH_DIALOG
// The child: the program's own start (settings, language, dialog), a click on 搜索
// as soon as the window runs, and the list read once the search's wait is over.
int DialogProbe(int argc, char** argv)
{
    QApplication qtApp(argc, argv);
    CTrelvikApp theApp(QStringList{QStringLiteral("trelvik")});
    theApp.m_onDialogReady = [](CTrelvikDlg& dlg) {
        QTimer::singleShot(0, &dlg, [&dlg] {
            static_cast<QAbstractButton*>(GetDlgItem(&dlg, IDC_BT_SEARCH))->click();
            QTimer::singleShot(duration_cast<milliseconds>(kSearchWait), &dlg, [&dlg] {
                CSortListCtrl& list = dlg.DeviceList();
                long listed = 0;
                for (int row = 0; row < list.GetItemCount(); ++row)
                    listed += OwnDevice(list.GetItemText(row, kColIp).toStdString()) ? 1 : 0;
                auto* shortfall = dlg.findChild<QLabel*>(QStringLiteral("searchShortfall"));
                std::printf("listed %ld\n", listed);
                std::printf("shortfall:%s\n", shortfall ? shortfall->text().toUtf8().constData() : "");
                std::fflush(stdout);
                // The figures are out; the dialog's own shutdown is not what is measured.
                std::_Exit(0);
            });
        });
    };
    theApp.InitInstance();
    return 1;
}
#endif

bool Ip(std::vector<std::string> args)
{
    args.insert(args.begin(), "ip");
    return test::RunCommand(args).exitCode == 0;
}

// Root: a namespace of our own with four loopback addresses. Returns a line for the output.
std::string EnterOwnNamespace(bool& ok)
{
    ok = false;
    if (::geteuid() != 0)
        return "not root: needs a network namespace of its own and setpriv to uid 65534";
    if (::unshare(CLONE_NEWNET) != 0)
        return "could not make a network namespace";
    // Searches go to 224.111.111.1 and 255.255.255.255: both stay on loopback here.
    if (!Ip({"link", "set", "lo", "up"}) || !Ip({"route", "add", "default", "dev", "lo"}))
        return "could not set up loopback in the namespace";
    for (const char* address : {"127.0.0.2/8", "127.0.0.3/8", "127.0.0.4/8"})
        if (!Ip({"addr", "add", address, "dev", "lo"}))
            return "could not add the four-interface addresses";
    ok = true;
    return "own network namespace (loopback only, 127.0.0.1 to 127.0.0.4); searches run as uid/gid 65534 "
           "through setpriv";
}

struct Case {
    std::size_t devices;
    int spreadMs; // replies within this time (--random-delay-ms), 0: at once
    int interfaces;
    bool everyRun; // the goal holds in every run; otherwise for the median
    std::size_t goal;
};

struct Run {
    long listed = -1;
    bool lossReported = false;
};

std::vector<std::string> InterfaceArgs(int interfaces)
{
    std::vector<std::string> args;
    for (int i = 1; i <= interfaces; ++i) {
        args.push_back("--interface");
        args.push_back("127.0.0." + std::to_string(i));
    }
    return args;
}

test::ChildOptions ChildEnvironment(int interfaces)
{
    test::ChildOptions options;
    options.withoutUserSettings = true;
    std::string list;
    for (int i = 1; i <= interfaces; ++i)
        list += (i > 1 ? "," : "") + std::string("127.0.0.") + std::to_string(i);
    // No settings file: an ordinary user's HOME, not ours, and shipped settings.
    options.env = {"HOME=/nonexistent", "XDG_CONFIG_HOME=/nonexistent", "TRELVIK_LANGUAGE=en",
                   std::string(kReceiveBufferVariable) + "=" + std::to_string(kStockReceiveBuffer),
                   "TRELVIK_INTERFACES=" + list, "QT_QPA_PLATFORM=offscreen"};
    return options;
}

// Where the devices and the program run; empty lists: wherever the system puts them.
struct Placement {
    std::string devices;
    std::string program;
};

Placement g_placement;

std::vector<std::string> OnProcessors(const std::string& list, std::vector<std::string> argv)
{
    if (list.empty())
        return argv;
    argv.insert(argv.begin(), {"taskset", "--cpu-list", list});
    return argv;
}

std::vector<std::string> AsNobody(std::vector<std::string> argv)
{
    argv = OnProcessors(g_placement.program, std::move(argv));
    std::vector<std::string> wrapped = {"setpriv", std::string("--reuid=") + kNobody,
                                        std::string("--regid=") + kNobody, "--clear-groups"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

Run RunCli(const std::string& cli, int interfaces)
{
    std::vector<std::string> argv = {cli, "search", "--wait", std::to_string(kSearchWait.count()), "--format", "json"};
    for (const std::string& arg : InterfaceArgs(interfaces))
        argv.push_back(arg);
    test::CommandResult result = test::RunCommand(AsNobody(argv), ChildEnvironment(interfaces), seconds(60));
    Run run;
    run.lossReported = result.err.find("replies were lost") != std::string::npos;
    nlohmann::json rows = nlohmann::json::parse(result.out, nullptr, false);
    if (result.exitCode != 0 || !rows.is_array()) {
        std::fprintf(stderr, "trelvik-cli failed (exit %d): %s\n", result.exitCode, result.err.c_str());
        return run;
    }
    run.listed = 0;
    for (const nlohmann::json& row : rows)
        if (row.contains("ip") && row["ip"].is_string() && OwnDevice(row["ip"].get<std::string>()))
            ++run.listed;
    return run;
}

Run RunDialog(const std::string& self, int interfaces)
{
    test::CommandResult result = test::RunCommand(AsNobody({self, "probe-dialog"}), ChildEnvironment(interfaces),
                                                  seconds(60));
    Run run;
    if (auto at = result.out.find("listed "); at != std::string::npos)
        run.listed = std::strtol(result.out.c_str() + at + 7, nullptr, 10);
    // The line under the list; it says nothing while nothing was lost or left out.
    if (auto at = result.out.find("shortfall:"); at != std::string::npos)
        run.lossReported = at + 10 < result.out.size() && result.out[at + 10] != '\n';
    if (run.listed < 0)
        std::fprintf(stderr, "dialog probe failed (exit %d): %s%s\n", result.exitCode, result.out.c_str(),
                     result.err.c_str());
    return run;
}

struct Summary {
    long min = 0, median = 0, max = 0;
    int lossRuns = 0;
    int failedRuns = 0;
};

Summary Summarise(const std::vector<Run>& runs)
{
    Summary s;
    std::vector<long> listed;
    for (const Run& run : runs) {
        listed.push_back(std::max(run.listed, 0L));
        s.lossRuns += run.lossReported ? 1 : 0;
        s.failedRuns += run.listed < 0 ? 1 : 0;
    }
    std::sort(listed.begin(), listed.end());
    if (!listed.empty()) {
        s.min = listed.front();
        s.median = listed[listed.size() / 2];
        s.max = listed.back();
    }
    return s;
}

// Other work on the machine takes the processor from the receive thread: said beside the figures.
std::string LoadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five;
    file >> one >> five;
    return one + " (1 min), " + five + " (5 min) on " + std::to_string(::sysconf(_SC_NPROCESSORS_ONLN)) + " cores";
}

std::string CaseName(const Case& c)
{
    char text[96];
    std::snprintf(text, sizeof text, "%zu %s, %d interface%s", c.devices,
                  c.spreadMs == 0 ? "at once" : ("within " + std::to_string(c.spreadMs) + " ms").c_str(),
                  c.interfaces, c.interfaces == 1 ? "" : "s");
    return text;
}

} // namespace

int main(int argc, char** argv)
{
#ifdef TRELVIK_BENCH_DIALOG
    if (argc > 1 && std::strcmp(argv[1], "probe-dialog") == 0)
        return DialogProbe(argc, argv);
#endif
    int runs = kDefaultRuns;
    bool withCli = true, withDialog = true, sharedProcessors = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--no-dialog") == 0)
            withDialog = false;
        else if (std::strcmp(argv[i], "--no-cli") == 0)
            withCli = false;
        else if (std::strcmp(argv[i], "--shared-processors") == 0)
            sharedProcessors = true;
    }
    long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (!sharedProcessors && processors >= 2) {
        g_placement.devices = std::to_string(processors - 1);
        g_placement.program = processors == 2 ? "0" : "0-" + std::to_string(processors - 2);
    }
#ifndef TRELVIK_BENCH_DIALOG
    withDialog = false;
#endif

    bool isolated = false;
    std::printf("%s\n", EnterOwnNamespace(isolated).c_str());
    if (!isolated)
        return 1;
    {
        SocketHandle probe = OpenUdpSocket({0x7F000001, 0}, false);
        std::ifstream rmemMax("/proc/sys/net/core/rmem_max");
        long machineMax = 0;
        rmemMax >> machineMax;
        std::printf("receive buffer: the searches ask %d bytes without FORCE (%s=%d; the cap of "
                    "net.core.rmem_max %d on a stock desktop), granted %d; this machine's rmem_max is %ld; "
                    "shipped timings (50 ms send pause, 100 ms quiet, 3 rounds); %d runs per case; "
                    "search --wait %lld\n",
                    kStockReceiveBuffer, kReceiveBufferVariable, kStockReceiveBuffer, kStockReceiveBuffer,
                    probe.IsValid() ? SetReceiveBuffer(probe, kStockReceiveBuffer) : 0, machineMax, runs,
                    static_cast<long long>(kSearchWait.count()));
    }

    test::ReachableCopies copies;
    std::string cli = copies.Add(TRELVIK_CLI_PATH);
    std::string self = withDialog ? copies.Add(std::filesystem::read_symlink("/proc/self/exe").string()) : std::string();
    if (cli.empty() || (withDialog && self.empty())) {
        std::fprintf(stderr, "could not copy the programs where uid 65534 reaches them: %s\n",
                     copies.LastError().c_str());
        return 1;
    }

    const Case cases[] = {
        {1000, 0, 1, true, 1000},     {1000, 0, 4, true, 1000},     {5000, 0, 1, false, 4990},
        {10000, 150, 1, true, 10000}, {10000, 150, 4, true, 10000},
    };
    if (g_placement.devices.empty())
        std::printf("processors: the devices and the program wherever the system puts them\n");
    else
        std::printf("processors: the simulated devices on %s, the program on %s\n", g_placement.devices.c_str(),
                    g_placement.program.c_str());
    std::printf("load average at the start: %s\n", LoadAverage().c_str());
    std::vector<std::string> figures;
    bool allMet = true;
    std::printf("%-32s %-8s %6s %6s %6s %6s  %-22s %s\n", "case", "program", "runs", "min", "median", "max",
                "goal", "loss told");
    for (const Case& c : cases) {
        std::vector<std::string> fleetArgs = {TRELVIK_DEVICE_PATH, "--no-http", "--count", std::to_string(c.devices),
                                              "--base-ip", FormatDottedIp(kFleetBase), "--seed", "7"};
        if (c.spreadMs > 0) {
            fleetArgs.push_back("--random-delay-ms");
            fleetArgs.push_back(std::to_string(c.spreadMs));
        }
        test::ChildProcess fleet(OnProcessors(g_placement.devices, fleetArgs));
        if (!fleet.WaitForLine("ready", seconds(60))) {
            std::fprintf(stderr, "trelvik-device did not start\n");
            return 1;
        }
        struct Program {
            const char* name;
            bool enabled;
        };
        for (Program program : {Program{"cli", withCli}, Program{"dialog", withDialog}}) {
            if (!program.enabled)
                continue;
            std::vector<Run> results;
            for (int i = 0; i < runs; ++i)
                results.push_back(std::strcmp(program.name, "cli") == 0 ? RunCli(cli, c.interfaces)
                                                                         : RunDialog(self, c.interfaces));
            Summary s = Summarise(results);
            bool met = s.failedRuns == 0 &&
                       (c.everyRun ? s.min >= static_cast<long>(c.goal) : s.median >= static_cast<long>(c.goal));
            allMet = allMet && met;
            char goal[48];
            std::snprintf(goal, sizeof goal, "%s %zu: %s", c.everyRun ? "every run" : "median >=", c.goal,
                          met ? "met" : "MISSED");
            std::printf("%-32s %-8s %6d %6ld %6ld %6ld  %-22s %d of %d runs\n", CaseName(c).c_str(), program.name,
                        runs, s.min, s.median, s.max, goal, s.lossRuns, runs);
            std::fflush(stdout);
            char line[320];
            std::snprintf(line, sizeof line,
                          "figure\tdiscovery burst (uid 65534, 212992-byte buffer, %d runs)\t%s, %s: listed min / "
                          "median / max (goal %s %zu)\t%ld / %ld / %ld\tdevices\n",
                          runs, program.name, CaseName(c).c_str(), c.everyRun ? "every run" : "median >=", c.goal,
                          s.min, s.median, s.max);
            figures.push_back(line);
        }
    }
    std::printf("load average at the end: %s\n", LoadAverage().c_str());
    for (const std::string& line : figures)
        std::printf("%s", line.c_str());
    std::printf("goals %s\n", allMet ? "met in every case" : "MISSED in at least one case");
    return 0;
}
