// trelvik-cli: the dialog's commands from a terminal.
#include "cli/cli_context.h"
#include "cli/program_entry.h"
#include "cli/usage_error.h"
#include "platform/language.h"
#include "platform/program_version.h"
#include "web/http_client.h"

#include <clocale>
#include <iostream>
#include <string>

using namespace trelvik::cli;

int trelvik::cli::RunCli(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    // Standard output carries results alone: scripts capture it.
    trelvik::SetHttpFailureSink([](std::string_view line) { std::cerr << line << std::endl; });

    CliContext context;
    std::string settingsError;
    context.settings = trelvik::LoadSettings({}, &settingsError);
    // Before the commands are defined: their help names the list's columns.
    trelvik::UseChosenLanguage(context.settings.language, "trelvik-cli");

    CLI::App app{"trelvik-cli: find, re-address, query and upgrade network video devices"};
    app.require_subcommand(1);
    app.set_version_flag("--version", trelvik::VersionLine("trelvik-cli"));
    app.set_help_all_flag("--help-all", "Print the help of every command and exit");
    int exitCode = kExitOk;
    AddSearchCommand(app, context, exitCode);
    AddWebCommands(app, context, exitCode);
    AddSetIpCommand(app, context, exitCode);
    AddPingCommand(app, exitCode);
    AddSetIpRangeCommand(app, context, exitCode);
    AddUpgradeCommand(app, exitCode);
    AddOnvifCommands(app, context, exitCode);
    AddSitesCommand(app, context, exitCode);
    // A settings file we cannot read would turn into the factory login and every
    // interface: no command that reads the settings runs on such a guess (help,
    // ping, open and upgrade, which read none, still do).
    app.parse_complete_callback([&app, &settingsError] {
        if (settingsError.empty())
            return;
        bool readsSettings = false;
        for (const char* name : {"search", "set-ip", "set-ip-range", "firmware-version", "p2p-get", "p2p-set",
                                 "onvif-info", "stream-uris", "snapshot", "sites"})
            readsSettings = readsSettings || app.got_subcommand(name);
        if (!readsSettings)
            return;
        std::cerr << "trelvik-cli: " << settingsError << "\n";
        throw CLI::RuntimeError(kExitFailure);
    });
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return FinishParse(app, error, std::cout, std::cerr);
    }
    return exitCode;
}
