/*
 * Prints the version or the help text for a command line that asks for nothing else, and gives
 * main the exit status to end with.
 */
#include "ui/qt/info_switches.h"

#include "platform/program_version.h"

#include <cstdio>

namespace trelvik {

namespace {

// help2man turns this into the manual page: a usage line, a paragraph, options
// indented with their text two blanks further on.
constexpr const char* kUsage =
    "Usage: trelvik [-Soft]\n"
    "\n"
    "Finds IP cameras, video servers, NVRs and decoders on the LAN in one window,\n"
    "re-addresses them, checks a new address, reads their firmware version and P2P\n"
    "settings, opens their web page and upgrades their firmware.\n"
    "\n"
    "Options:\n"
    "  -Soft       run for a host video-management client: the selected devices can\n"
    "              be handed to its window and it can close the program\n"
    "  -h, --help  print this help and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "Settings are read from $XDG_CONFIG_HOME/trelvik/trelvik.conf; the host window's\n"
    "title from config.ini in the current folder.\n";

} // namespace

std::optional<int> AnswerInfoSwitch(const QStringList& commandLine)
{
    // The program's name is element 0, so two elements mean exactly one option. "trelvik --version
    // -Soft" has three and is left to the normal start. This test also guards the access to
    // commandLine[1].
    if (commandLine.size() != 2)
        return std::nullopt;
    const QString& option = commandLine[1];
    if (option == QStringLiteral("--version")) {
        std::printf("%s\n", VersionLine("trelvik").c_str());
    } else if (option == QStringLiteral("--help") || option == QStringLiteral("-h")) {
        std::fputs(kUsage, stdout);
    } else {
        return std::nullopt;
    }
    // Output is buffered, so a failed write, to a full disk for example, may show only at the
    // flush; the status is then 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace trelvik
