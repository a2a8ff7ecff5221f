// trelvik-cli: the dialog's commands from a terminal.
#include "cli/cli_context.h"
#include "platform/program_version.h"

#include <clocale>
#include <csignal>

using namespace trelvik::cli;

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    std::signal(SIGPIPE, SIG_IGN);

    CLI::App app{"trelvik-cli: find, re-address, query and upgrade network video devices"};
    app.require_subcommand(1);
    app.set_version_flag("--version", trelvik::VersionLine("trelvik-cli"));
    app.set_help_all_flag("--help-all", "Print the help of every command and exit");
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
