#include "cli/upgrade_command.h"

#include "cli/cli_context.h"
#include "cli/target_check.h"
#include "platform/terminal.h"
#include "upgrade/upgrade_messages.h"
#include "upgrade/upgrade_stream.h"
#include "upgrade/upgrade_transfer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <vector>

namespace trelvik::cli {

std::optional<UpgradeTarget> ParseUpgradeTarget(std::string_view text)
{
    UpgradeTarget target;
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

namespace {

struct UpgradeArgs {
    std::vector<std::string> operands; // HOST[:PORT]... FILE
    double timeoutSeconds = 20;
};

std::string Label(const UpgradeTarget& target)
{
    bool v6 = target.host.find(':') != std::string::npos;
    return (v6 ? "[" + target.host + "]" : target.host) + ":" + std::to_string(target.port);
}

// Progress goes to standard error, which standard output's results leave alone: a
// bar redrawn in place on a terminal, a line per tenth of the package elsewhere.
class ProgressPrinter {
public:
    ProgressPrinter(std::string label, bool terminal) : m_label(std::move(label)), m_terminal(terminal) {}
    ~ProgressPrinter() { Finish(); }

    void Update(std::uint64_t sent, std::uint64_t total)
    {
        int percent = total == 0 ? 100 : static_cast<int>(sent * 100 / total);
        if (m_terminal)
            DrawBar(percent, sent, total);
        else
            PrintLine(percent, sent, total);
    }

    void Finish()
    {
        if (m_terminal && m_drawn) {
            std::cerr << '\n' << std::flush;
            m_drawn = false;
        }
    }

private:
    void DrawBar(int percent, std::uint64_t sent, std::uint64_t total)
    {
        if (percent == m_lastPercent)
            return;
        m_lastPercent = percent;
        constexpr int kWidth = 30;
        int filled = percent * kWidth / 100;
        char line[160];
        std::snprintf(line, sizeof line, "\r[%.*s%*s] %3d%%  %.1f of %.1f MiB", filled,
                      "##############################", kWidth - filled, "", percent, sent / 1048576.0,
                      total / 1048576.0);
        std::cerr << line << std::flush;
        m_drawn = true;
    }

    void PrintLine(int percent, std::uint64_t sent, std::uint64_t total)
    {
        int tenth = percent / 10;
        if (tenth == m_lastPercent)
            return;
        m_lastPercent = tenth;
        std::cerr << m_label << ": sent " << sent << " of " << total << " bytes (" << percent << "%)\n";
    }

    std::string m_label;
    bool m_terminal;
    bool m_drawn = false;
    int m_lastPercent = -1;
};

int RunUpgrade(const UpgradeArgs& args)
{
    if (args.operands.size() < 2) {
        std::cerr << "trelvik-cli: upgrade needs at least one HOST[:PORT] and the package FILE\n";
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
    UpgradeTimeouts timeouts{ms, ms, ms};
    bool terminal = StandardErrorIsTerminal();

    int exitCode = kExitOk;
    for (const UpgradeTarget& target : targets) {
        std::string label = Label(target);
        std::cout << label << ": " << kUpgradeStartMessage << std::endl;
        int result;
        {
            ProgressPrinter printer(label, terminal);
            result = UploadUpgradePackageFile(target.host, target.port, file, timeouts,
                                              [&printer](std::uint64_t sent, std::uint64_t total) {
                                                  printer.Update(sent, total);
                                              });
        }
        std::cout << label << ": " << UpgradeResultMessage(result) << std::endl;
        if (result != kUpgradeAccepted) {
            std::cerr << "trelvik-cli: upgrade of " << label << " failed: result " << result << " ("
                      << UpgradeResultDetail(result) << ")";
            if (result == kUpgradeFileNotOpened)
                std::cerr << ": " << file;
            std::cerr << "\n";
            exitCode = kExitFailure;
        }
    }
    return exitCode;
}

} // namespace

void AddUpgradeCommand(CLI::App& app, int& exitCode)
{
    auto args = std::make_shared<UpgradeArgs>();
    CLI::App* cmd = app.add_subcommand(
        "upgrade", "Send a firmware package to one device after another (HOST[:PORT]... FILE, port 80 by default)");
    cmd->add_option("target", args->operands, "HOST[:PORT]... FILE: the devices, then the package file")
        ->required();
    cmd->add_option("--timeout", args->timeoutSeconds, "Seconds each network step may take (connect, send, receive)")
        ->check(CLI::Range(0.001, 86400.0))
        ->capture_default_str();
    cmd->callback([args, &exitCode] { exitCode = RunUpgrade(*args); });
}

} // namespace trelvik::cli
