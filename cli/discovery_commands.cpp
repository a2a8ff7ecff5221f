#include "cli/cli_context.h"
#include "cli/output_format.h"
#include "discovery/search_session.h"
#include "platform/terminal.h"

#include <iostream>

namespace trelvik::cli {

namespace {

struct SearchArgs {
    double waitSeconds = 3;
    std::string format = "table";
    std::vector<std::string> interfaces;
};

// While the search waits, one status line redrawn on a terminal's standard error;
// it is wiped before the result so that the terminal shows the result alone.
class SearchStatusLine {
public:
    static constexpr std::chrono::milliseconds kInterval{200};

    ~SearchStatusLine() { Clear(); }

    void Show(const SearchProgress& progress)
    {
        long long seconds = (progress.left.count() + 999) / 1000;
        std::cerr << "\r\033[K" << "searching from " << progress.sockets << " interface(s): " << seconds
                  << " s left, " << progress.devices << " device(s) so far" << std::flush;
        m_drawn = true;
    }

    void Clear()
    {
        if (m_drawn)
            std::cerr << "\r\033[K" << std::flush;
        m_drawn = false;
    }

private:
    bool m_drawn = false;
};

// Tells on standard error what the list lacks: replies lost and devices past the bound.
void ReportSearchShortfall(std::ostream& err, const DiscoveryLoss& loss, const DeviceTable& table)
{
    if (loss.Total() > 0) {
        err << "trelvik-cli: " << loss.Total() << " replies were lost:";
        if (loss.kernel > 0)
            err << " " << loss.kernel << " dropped by the system because a search socket's receive buffer was full"
                << " (raise net.core.rmem_max, e.g. sudo sysctl -w net.core.rmem_max=8388608)";
        if (loss.kernel > 0 && loss.queue > 0)
            err << ";";
        if (loss.queue > 0)
            err << " " << loss.queue << " dropped by trelvik-cli because its reply queue was full";
        err << "\n";
    }
    if (table.NotListed() > 0)
        err << "trelvik-cli: " << table.NotListed() << " more devices were not listed (at most " << table.MaxRows()
            << " rows; the setting MaxDevices raises it)\n";
}

int RunSearch(const SearchArgs& args, const CliContext& context)
{
    std::vector<std::string> allowed = AllowedInterfaceList(args.interfaces, context.settings);
    CodePageConverter codec(context.settings.deviceCodePage);
    SearchSession session(AllowedInterfaces(allowed), codec);
    session.SetMaxDevices(context.settings.maxDevices);
    auto wait = std::chrono::milliseconds(static_cast<long long>(args.waitSeconds * 1000));
    SearchStatusLine status;
    std::size_t sockets =
        StandardErrorIsTerminal()
            ? session.Search(wait, [&status](const SearchProgress& p) { status.Show(p); }, SearchStatusLine::kInterval)
            : session.Search(wait);
    status.Clear();
    if (sockets == 0) {
        ReportNoSearchSocket("", allowed);
        return kExitFailure;
    }
    const std::vector<DeviceRecord>& rows = session.Devices().Rows();
    if (args.format == "json")
        PrintDeviceJson(std::cout, rows);
    else if (args.format == "csv")
        PrintDeviceCsv(std::cout, rows);
    else
        PrintDeviceTable(std::cout, rows);
    std::cout.flush();
    ReportSearchShortfall(std::cerr, session.LastLoss(), session.Devices());
    return kExitOk;
}

} // namespace

void AddSearchCommand(CLI::App& app, CliContext& context, int& exitCode)
{
    auto args = std::make_shared<SearchArgs>();
    CLI::App* cmd = app.add_subcommand("search", "Search the LAN for devices and list them in arrival order");
    cmd->add_option("--wait", args->waitSeconds, "Seconds to collect replies")
        ->check(CLI::Range(0.0, 3600.0))
        ->capture_default_str();
    cmd->add_option("--format", args->format, "Output format")
        ->check(CLI::IsMember({"table", "json", "csv"}))
        ->capture_default_str();
    cmd->add_option("--interface", args->interfaces,
                    "Search only from this local interface (address or name); repeatable");
    cmd->callback([args, &context, &exitCode] { exitCode = RunSearch(*args, context); });
}

} // namespace trelvik::cli
