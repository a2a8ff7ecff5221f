#include "cli/upgrade_commands.h"

#include "cli/cli_context.h"
#include "cli/target_check.h"
#include "platform/terminal.h"
#include "upgrade/upgrade_messages.h"
#include "upgrade/upgrade_stream.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <vector>

namespace trelvik::cli {

std::optional<UpgradeTarget> ParseUpgradeTarget(std::string_view text)
{
    UpgradeTarget target{{}, kDefaultUpgradePort, std::nullopt};
    std::string_view host = text;
    std::string_view port;
    if (text.starts_with('[')) {
        std::size_t close = text.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = text.substr(1, close - 1);
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (!rest.starts_with(':'))
                return std::nullopt;
            port = rest.substr(1);
            if (port.empty())
                return std::nullopt;
        }
    } else if (std::size_t colon = text.find(':');
               colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (port.empty())
            return std::nullopt;
    }
    if (host.empty())
        return std::nullopt;
    if (!port.empty()) {
        int value = -1;
        auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (error != std::errc{} || end != port.data() + port.size() || value < 0 || value > 65535)
            return std::nullopt;
        target.port = value;
    }
    target.host = std::string(host);
    return target;
}

std::optional<std::size_t> ParseUpgradeParallel(std::string_view text)
{
    std::size_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < 1 || value > kMaxUpgradeParallel)
        return std::nullopt;
    return value;
}

namespace {

struct UpgradeArgs {
    std::vector<std::string> operands; // HOST[:PORT]... FILE
    double timeoutSeconds = 20;
    std::string parallel = std::to_string(kDefaultUpgradeParallel);
};

std::string Label(const UpgradeTarget& target)
{
    bool v6 = target.host.find(':') != std::string::npos;
    return (v6 ? "[" + target.host + "]" : target.host) + ":" + std::to_string(target.port);
}

// Prints a run as it goes. Outcomes go to standard output, one line when a device
// starts and one when it has its result; progress goes to standard error, which
// standard output's results leave alone. On a terminal the devices under way
// each have a progress line, redrawn in place below the outcomes; elsewhere each
// device gets a line per tenth of the package. Lines of devices sent at once stay
// whole: every line is written under one lock.
class UpgradePrinter final : public UpgradeObserver {
public:
    UpgradePrinter(const std::vector<UpgradeTarget>& targets, std::string file, bool terminal)
        : m_file(std::move(file)), m_terminal(terminal), m_columns(StandardOutputColumns())
    {
        for (const UpgradeTarget& target : targets)
            m_labels.push_back(Label(target));
    }

    void OnUpgradeStart(std::size_t device) override
    {
        std::lock_guard lock(m_mutex);
        EraseBoard();
        std::cout << m_labels[device] << ": " << Tr(kUpgradeStartMessage) << std::endl;
        m_running[device] = Running{};
        DrawBoard();
    }

    void OnUpgradeProgress(std::size_t device, std::uint64_t sent, std::uint64_t total) override
    {
        int percent = total == 0 ? 100 : static_cast<int>(sent * 100 / total);
        std::lock_guard lock(m_mutex);
        Running& running = m_running[device];
        if (m_terminal) {
            if (percent == running.lastShown)
                return;
            running.lastShown = percent;
            running.line = BarLine(m_labels[device], percent, sent, total);
            EraseBoard();
            DrawBoard();
            return;
        }
        int tenth = percent / 10;
        if (tenth == running.lastShown)
            return;
        running.lastShown = tenth;
        std::cerr << m_labels[device] << ": sent " << sent << " of " << total << " bytes (" << percent << "%)\n";
    }

    void OnUpgradeResult(std::size_t device, int result) override
    {
        std::lock_guard lock(m_mutex);
        EraseBoard();
        m_running.erase(device);
        const std::string& label = m_labels[device];
        std::cout << label << ": " << UpgradeResultMessage(result) << std::endl;
        if (result != kUpgradeAccepted) {
            std::cerr << "trelvik-cli: upgrade of " << label << " failed: result " << result << " ("
                      << UpgradeResultDetail(result) << ")";
            if (result == kUpgradeFileNotOpened)
                std::cerr << ": " << m_file;
            std::cerr << "\n";
        }
        DrawBoard();
    }

private:
    struct Running {
        int lastShown = -1; // percent on a terminal, tenth elsewhere
        std::string line;   // the progress line on a terminal; empty until the first news
    };

    std::string BarLine(const std::string& label, int percent, std::uint64_t sent, std::uint64_t total) const
    {
        constexpr int kWidth = 30;
        int filled = percent * kWidth / 100;
        char bar[128];
        std::snprintf(bar, sizeof bar, " [%.*s%*s] %3d%%  %.1f of %.1f MiB", filled,
                      "##############################", kWidth - filled, "", percent, sent / 1048576.0,
                      total / 1048576.0);
        std::string line = label + bar;
        // A line that wrapped would take two rows, and the board would lose count of them.
        if (m_columns > 1 && line.size() >= static_cast<std::size_t>(m_columns))
            line.resize(static_cast<std::size_t>(m_columns) - 1);
        return line;
    }

    // Moves back over the progress lines drawn last and clears them.
    void EraseBoard()
    {
        if (m_drawn == 0)
            return;
        std::cerr << "\r\x1b[" << m_drawn << "A\x1b[J" << std::flush;
        m_drawn = 0;
    }

    void DrawBoard()
    {
        if (!m_terminal)
            return;
        std::string text;
        for (const auto& [device, running] : m_running) {
            if (running.line.empty())
                continue;
            text += running.line + "\n";
            ++m_drawn;
        }
        if (!text.empty())
            std::cerr << text << std::flush;
    }

    std::vector<std::string> m_labels;
    std::string m_file;
    bool m_terminal;
    int m_columns;
    std::mutex m_mutex;
    std::map<std::size_t, Running> m_running; // devices under way, in the targets' order
    int m_drawn = 0;                          // progress lines on screen below the outcomes
};

int RunUpgrade(const UpgradeArgs& args)
{
    if (args.operands.size() < 2) {
        std::cerr << "trelvik-cli: upgrade needs at least one HOST[:PORT] and the package FILE\n";
        return kExitUsage;
    }
    std::optional<std::size_t> parallel = ParseUpgradeParallel(args.parallel);
    if (!parallel) {
        std::cerr << "trelvik-cli: --parallel takes a whole number from 1 to " << kMaxUpgradeParallel << ": "
                  << args.parallel << "\n";
        return kExitUsage;
    }
    const std::string& file = args.operands.back();
    std::vector<UpgradeTarget> targets;
    for (std::size_t i = 0; i + 1 < args.operands.size(); ++i) {
        std::optional<UpgradeTarget> target = ParseUpgradeTarget(args.operands[i]);
        if (!target) {
            std::cerr << "trelvik-cli: not a HOST[:PORT] with a port of 0 to 65535: " << args.operands[i] << "\n";
            return kExitUsage;
        }
        if (RefuseTypedTarget(target->host))
            return kExitUsage;
        targets.push_back(*target);
    }
    auto ms = std::chrono::milliseconds(static_cast<long long>(std::ceil(args.timeoutSeconds * 1000)));
    UpgradeRunOptions options{UpgradeTimeouts{ms, ms, ms}, *parallel};

    UpgradePrinter printer(targets, file, StandardErrorIsTerminal());
    std::vector<int> results = UpgradeDevices(targets, file, options, printer);
    bool allAccepted = std::all_of(results.begin(), results.end(), [](int r) { return r == kUpgradeAccepted; });
    return allAccepted ? kExitOk : kExitFailure;
}

} // namespace

void AddUpgradeCommand(CLI::App& app, int& exitCode)
{
    auto args = std::make_shared<UpgradeArgs>();
    CLI::App* cmd = app.add_subcommand(
        "upgrade", "Send a firmware package to devices (HOST[:PORT]... FILE, port 80 by default)");
    cmd->add_option("target", args->operands, "HOST[:PORT]... FILE: the devices, then the package file")
        ->required();
    cmd->add_option("--timeout", args->timeoutSeconds, "Seconds each network step may take (connect, send, receive)")
        ->check(CLI::Range(0.001, 86400.0))
        ->capture_default_str();
    cmd->add_option("--parallel", args->parallel, "Devices sent to at a time, 1 to 16; 1 sends one after another")
        ->type_name("N")
        ->capture_default_str();
    cmd->callback([args, &exitCode] { exitCode = RunUpgrade(*args); });
}

} // namespace trelvik::cli
