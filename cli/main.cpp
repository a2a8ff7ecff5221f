// trelvik-cli: the dialog's commands from a terminal.
#include "cli/cli_context.h"
#include "web/http_client.h"

#include <clocale>
#include <csignal>
#include <iostream>

using namespace trelvik::cli;

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    std::signal(SIGPIPE, SIG_IGN);
    // Standard output carries results alone: scripts capture it.
    trelvik::SetHttpFailureSink([](std::string_view line) { std::cerr << line << std::endl; });

    CLI::App app{"trelvik-cli: find, re-address, query and upgrade network video devices"};
    app.require_subcommand(1);
    CliContext context;
    context.settings = trelvik::LoadSettings();
    int exitCode = kExitOk;
    AddSearchCommand(app, context, exitCode);
    AddWebCommands(app, context, exitCode);
    AddSetIpCommand(app, context, exitCode);
    AddPingCommand(app, context, exitCode);
    AddUpgradeCommand(app, context, exitCode);
    CLI11_PARSE(app, argc, argv);
    return exitCode;
}
