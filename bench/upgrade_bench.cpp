// Upgrade throughput on loopback: UploadUpgradePackageFile (its block-sized
// sends) beside a plain sender of the same stream (256 KiB sends), both to
// trelvik-device. Each send runs in a child process of its own so that its CPU
// time and peak memory are its alone.
//
// With --parallel: trelvik-cli upgrade to 8 simulated devices that each take a
// second to flash, --parallel 1 beside 4 and 8; wall time, CPU time and the
// CLI's peak memory of each run.
//
//   upgrade_bench [--runs N]
//   upgrade_bench --parallel [--runs N]
#include "upgrade/upgrade_stream.h"
#include "upgrade/upgrade_transfer.h"
#include "tests/support/process_memory.h"
#include "tests/support/temp_folder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kPlainSendBytes = 256 * 1024;

// The same MCTP stream with large sends and no block limit.
int PlainSend(const char* host, int port, const char* path)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    auto size = static_cast<std::uint64_t>(file.tellg());
    file.seekg(0);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, host, &sa.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
        return trelvik::kUpgradeConnectFailed;
    std::string header = trelvik::FormatUpgradeHeader(static_cast<std::uint32_t>(size));
    ::send(fd, header.data(), header.size(), MSG_NOSIGNAL);
    char reply[1024] = {};
    if (::recv(fd, reply, sizeof reply - 1, 0) <= 0)
        return trelvik::kUpgradeNoAcknowledgement;
    std::vector<char> buffer(kPlainSendBytes);
    while (file.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || file.gcount() > 0) {
        const char* p = buffer.data();
        auto left = static_cast<std::size_t>(file.gcount());
        while (left > 0) {
            ssize_t sent = ::send(fd, p, left, MSG_NOSIGNAL);
            if (sent <= 0)
                return trelvik::kUpgradeSendFailed;
            p += sent;
            left -= static_cast<std::size_t>(sent);
        }
    }
    std::memset(reply, 0, sizeof reply);
    ssize_t got = ::recv(fd, reply, sizeof reply - 1, 0);
    ::close(fd);
    return got <= 0 ? trelvik::kUpgradeNoFinalReply : trelvik::ParseUpgradeFinalReply(reply);
}

int ChildMain(const std::string& kind, const char* host, int port, const char* path)
{
    auto start = Clock::now();
    int result = kind == "plain" ? PlainSend(host, port, path) : trelvik::UploadUpgradePackageFile(host, port, path);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%.6f %d %ld\n", seconds, result,
                // This process's own peak: wait4's figure would include the parent's,
                // which the spawned child shared until exec.
                trelvik::test::PeakResidentKiB());
    return result == 0 ? 0 : 1;
}

struct Run {
    double seconds = 0;   // the transfer alone, measured in the child
    double cpuSeconds = 0; // user + system of the child
    long peakKiB = 0;
    double deviceCpuSeconds = 0;
};

double ProcessCpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::vector<std::string> fields;
    std::size_t at = close + 2;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        fields.push_back(text.substr(at, end - at));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    // Fields after the name start at "state"; utime and stime are the 12th and 13th of them.
    if (fields.size() < 13)
        return 0;
    return (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

bool RunChild(const std::string& self, const std::string& kind, const std::string& host, int port,
              const std::string& path, pid_t device, Run& run)
{
    int out[2];
    if (::pipe(out) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string portText = std::to_string(port);
    std::vector<char*> argv{const_cast<char*>(self.c_str()), const_cast<char*>("--send"),
                            const_cast<char*>(kind.c_str()), const_cast<char*>(host.c_str()),
                            portText.data(), const_cast<char*>(path.c_str()), nullptr};
    double deviceBefore = ProcessCpuSeconds(device);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return false;
    }
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    run.deviceCpuSeconds = ProcessCpuSeconds(device) - deviceBefore;
    int result = -1;
    if (std::sscanf(text.c_str(), "%lf %d %ld", &run.seconds, &result, &run.peakKiB) != 3 || result != 0) {
        std::fprintf(stderr, "upgrade_bench: %s sender failed: %s\n", kind.c_str(), text.c_str());
        return false;
    }
    run.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                     usage.ru_stime.tv_usec / 1e6;
    return true;
}

void WritePackage(const fs::path& path, std::uint64_t size)
{
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 random(size);
    std::vector<std::uint64_t> chunk(1 << 17);
    for (std::uint64_t written = 0; written < size;) {
        for (auto& word : chunk)
            word = random();
        auto n = std::min<std::uint64_t>(size - written, chunk.size() * sizeof chunk[0]);
        out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(n));
        written += n;
    }
}

struct Device {
    pid_t pid = -1;
    int port = 0;            // the first device's
    std::vector<int> ports;  // every device's, in the fleet's order
};

// trelvik-device with `count` devices from `ip` on, and `extra` options.
Device StartDevice(const std::string& ip, int count = 1, std::vector<std::string> extra = {})
{
    Device device;
    int out[2];
    if (::pipe(out) != 0)
        return device;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args{TRELVIK_DEVICE_PATH, "--base-ip", ip, "--count", std::to_string(count)};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn(&device.pid, TRELVIK_DEVICE_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[512];
    while (text.find("\nready") == std::string::npos) {
        ssize_t got = ::read(out[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out[0]); // the device writes nothing more without --verbose
    for (std::size_t at = text.find(" http="); at != std::string::npos; at = text.find(" http=", at + 1))
        device.ports.push_back(std::atoi(text.c_str() + at + 6));
    if (!device.ports.empty())
        device.port = device.ports.front();
    return device;
}

void StopDevice(const Device& device)
{
    ::kill(device.pid, SIGTERM);
    ::waitpid(device.pid, nullptr, 0);
}

std::string Fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

template <class T>
T Median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

long PeakKiBOf(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:"))
            return std::atol(line.c_str() + 6);
    return 0;
}

struct CliRun {
    double seconds = 0;
    double userSeconds = 0;
    double systemSeconds = 0;
    long peakKiB = 0;
    int exitCode = -1;
};

// One trelvik-cli run, its outputs thrown away (off a terminal: no redrawing).
// Its peak memory is read from /proc while it runs: wait4's figure would start
// from this process's, which the spawned child shared until exec.
CliRun RunCli(const std::vector<std::string>& args)
{
    CliRun run;
    std::vector<std::string> all{TRELVIK_CLI_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto start = Clock::now();
    pid_t pid = -1;
    int rc = posix_spawn(&pid, TRELVIK_CLI_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return run;
    int status = 0;
    rusage usage{};
    for (;;) {
        run.peakKiB = std::max(run.peakKiB, PeakKiBOf(pid));
        siginfo_t info{};
        // Looks without reaping, so that /proc still has the process's last figure.
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            break;
        ::usleep(5000);
    }
    ::wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.userSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6;
    run.systemSeconds = usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// 8 devices whose flash takes a second each, sent a 16 MiB package by
// trelvik-cli one at a time, 4 and 8 at a time.
int ParallelMain(int runs, const fs::path& dir)
{
    constexpr int kDevices = 8;
    constexpr int kFlashMs = 1000;
    constexpr std::uint64_t kPackageMiB = 16;
    const std::string ip = "127.0.67.1";
    Device fleet = StartDevice(ip, kDevices, {"--upgrade-flash-ms", std::to_string(kFlashMs)});
    if (static_cast<int>(fleet.ports.size()) != kDevices) {
        std::fprintf(stderr, "upgrade_bench: trelvik-device did not start %d devices\n", kDevices);
        return 1;
    }
    fs::path package = dir / "fw.package";
    WritePackage(package, kPackageMiB << 20);
    std::vector<std::string> targets;
    std::uint32_t base = 0;
    ::inet_pton(AF_INET, ip.c_str(), &base);
    for (int i = 0; i < kDevices; ++i) {
        in_addr address{htonl(ntohl(base) + static_cast<std::uint32_t>(i))};
        char text[INET_ADDRSTRLEN];
        ::inet_ntop(AF_INET, &address, text, sizeof text);
        targets.push_back(std::string(text) + ":" + std::to_string(fleet.ports[static_cast<std::size_t>(i)]));
    }

    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    std::printf("trelvik-cli upgrade of %d devices on loopback, %d ms flash each, %llu MiB package, median of %d "
                "runs; uid %d, open files %llu, the shipped time-outs\n",
                kDevices, kFlashMs, static_cast<unsigned long long>(kPackageMiB), runs, static_cast<int>(::geteuid()),
                static_cast<unsigned long long>(files.rlim_cur));
    std::printf("%-10s %10s %10s %10s %14s\n", "--parallel", "wall s", "user s", "system s", "peak RSS KiB");
    bool ok = true;
    double wallOne = 0, wallFour = 0;
    std::string figures;
    for (int parallel : {1, 4, 8}) {
        std::vector<double> wall, user, system;
        long peak = 0;
        for (int r = 0; r < runs && ok; ++r) {
            std::vector<std::string> args{"upgrade"};
            args.insert(args.end(), targets.begin(), targets.end());
            args.insert(args.end(), {package.string(), "--parallel", std::to_string(parallel)});
            CliRun run = RunCli(args);
            if (run.exitCode != 0) {
                std::fprintf(stderr, "upgrade_bench: trelvik-cli --parallel %d exited %d\n", parallel, run.exitCode);
                ok = false;
                break;
            }
            wall.push_back(run.seconds);
            user.push_back(run.userSeconds);
            system.push_back(run.systemSeconds);
            peak = std::max(peak, run.peakKiB);
        }
        if (!ok)
            break;
        std::printf("%-10d %10.2f %10.2f %10.2f %14ld\n", parallel, Median(wall), Median(user), Median(system), peak);
        figures += "figure\tupgrade (uid " + std::to_string(::geteuid()) + ")\t8 devices, 1 s flash, --parallel " +
                   std::to_string(parallel) + ": wall / user / system time / peak memory\t" + Fixed(Median(wall), 2) + " s / " +
                   Fixed(Median(user), 2) + " s / " + Fixed(Median(system), 2) + " s / " +
                   std::to_string(peak) + " KiB\t\n";
        if (parallel == 1)
            wallOne = Median(wall);
        else if (parallel == 4)
            wallFour = Median(wall);
    }
    if (ok) {
        std::printf("--parallel 4 / --parallel 1 wall time: %.2f (goal at most 0.30)\n", wallFour / wallOne);
        std::printf("%s", figures.c_str());
        std::printf("figure\tupgrade\t8 devices, 1 s flash: --parallel 4 / --parallel 1 wall time\t%.2f\tratio\n",
                    wallFour / wallOne);
    }
    StopDevice(fleet);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && std::strcmp(argv[1], "--send") == 0)
        return ChildMain(argv[2], argv[3], std::atoi(argv[4]), argv[5]);
    bool parallel = argc >= 2 && std::strcmp(argv[1], "--parallel") == 0;
    int runs = parallel ? 1 : 3;
    int first = parallel ? 2 : 1;
    if (argc == first + 2 && std::strcmp(argv[first], "--runs") == 0)
        runs = std::max(1, std::atoi(argv[first + 1]));
    std::signal(SIGPIPE, SIG_IGN);
    if (parallel) {
        const trelvik::test::TempFolder folder("trelvik-upgrade-bench");
        return ParallelMain(runs, folder.Path());
    }

    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string ip = "127.0.66.1";
    const trelvik::test::TempFolder folder("trelvik-upgrade-bench");
    const fs::path& dir = folder.Path();
    Device device = StartDevice(ip);
    if (device.port <= 0) {
        std::fprintf(stderr, "upgrade_bench: trelvik-device did not start\n");
        return 1;
    }

    std::printf("upgrade to trelvik-device on loopback, median of %d runs\n", runs);
    std::printf("%-8s %-6s %10s %12s %14s %14s\n", "package", "sender", "MiB/s", "CPU s/GiB", "peak RSS KiB",
                "device s/GiB");
    std::string figures;
    bool ok = true;
    double coreRate256 = 0, plainRate256 = 0, coreCpu256 = 0, plainCpu256 = 0;
    long corePeak[2] = {0, 0};
    const std::uint64_t sizesMiB[2] = {16, 256};
    for (int s = 0; s < 2 && ok; ++s) {
        std::uint64_t bytes = sizesMiB[s] << 20;
        fs::path package = dir / ("fw-" + std::to_string(sizesMiB[s]) + ".package");
        WritePackage(package, bytes);
        for (const std::string kind : {"core", "plain"}) {
            std::vector<Run> results;
            for (int r = 0; r < runs + 1 && ok; ++r) {
                Run run;
                ok = RunChild(self, kind, ip, device.port, package.string(), device.pid, run);
                if (r > 0) // the first run warms the page cache and the device
                    results.push_back(run);
            }
            if (!ok)
                break;
            std::vector<double> rate, cpu, deviceCpu;
            long peak = 0;
            double gib = static_cast<double>(bytes) / (1 << 30);
            for (const Run& run : results) {
                rate.push_back(static_cast<double>(bytes) / (1 << 20) / run.seconds);
                cpu.push_back(run.cpuSeconds / gib);
                deviceCpu.push_back(run.deviceCpuSeconds / gib);
                peak = std::max(peak, run.peakKiB);
            }
            std::printf("%4llu MiB %-6s %10.1f %12.2f %14ld %14.2f\n", static_cast<unsigned long long>(sizesMiB[s]),
                        kind.c_str(), Median(rate), Median(cpu), peak, Median(deviceCpu));
            figures += "figure\tupgrade\t" + std::to_string(sizesMiB[s]) + " MiB, " +
                       (kind == "core" ? "trelvik sender" : "plain sender") +
                       ": throughput / CPU per GiB / peak memory\t" + Fixed(Median(rate), 1) + " MiB/s / " +
                       Fixed(Median(cpu), 2) + " s / " + std::to_string(peak / 1024) + " MiB\t\n";
            if (kind == "core")
                corePeak[s] = peak;
            if (s == 1) {
                (kind == "core" ? coreRate256 : plainRate256) = Median(rate);
                (kind == "core" ? coreCpu256 : plainCpu256) = Median(cpu);
            }
        }
        fs::remove(package);
    }
    if (ok) {
        std::printf("256 MiB: core / plain throughput ratio %.2f (goal at least 0.90)\n", coreRate256 / plainRate256);
        std::printf("256 MiB: core / plain CPU per GiB ratio %.2f (goal at most 1.50)\n", coreCpu256 / plainCpu256);
        std::printf("core sender peak RSS 16 MiB -> 256 MiB: %+ld KiB\n", corePeak[1] - corePeak[0]);
        std::printf("%s", figures.c_str());
        std::printf("figure\tupgrade\t256 MiB: trelvik / plain throughput\t%.2f\tratio\n", coreRate256 / plainRate256);
        std::printf("figure\tupgrade\t256 MiB: trelvik / plain CPU per GiB\t%.2f\tratio\n", coreCpu256 / plainCpu256);
        std::printf("figure\tupgrade\ttrelvik sender peak memory, 16 MiB -> 256 MiB package\t%+ld\tKiB\n",
                    corePeak[1] - corePeak[0]);
    }
    StopDevice(device);
    return ok ? 0 : 1;
}
