#pragma once

#include "discovery/search_rounds.h"
#include "discovery/search_setup.h"
#include "platform/settings.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelvik::cli {

// What every command shares: the settings, loaded once before the command runs.
struct CliContext {
    Settings settings;
};

// Exit codes shared by the commands.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
// The address check could not be made (no ICMP socket): neither taken nor free.
inline constexpr int kExitNotChecked = 2;

// The interfaces a command may search or send from: those given with --interface,
// else the setting Interfaces (empty: every interface).
std::vector<std::string> AllowedInterfaceList(const std::vector<std::string>& given, const Settings& settings);

// How a command searches: the settings' set-up (SearchSetupOf, as the windows
// read it) with what the command line gives instead. Nothing, with the reason on
// standard error, when the targets are refused, the setting Protocols names an
// unknown one, or --no-local leaves nothing to search.
std::optional<SearchSetup> ReadSearchSetup(const SearchOverrides& given, const CliContext& context);

// The one line on standard error when no search socket could be opened;
// `consequence` follows the first words (", nothing sent"), and an allowed list
// that matched no interface is named as the likely cause.
void ReportNoSearchSocket(std::string_view consequence, const std::vector<std::string>& allowed);

// Asks `question` on standard error and reads the answer from standard input:
// true for y, Y, yes or 是.
bool AskOnTerminal(std::string_view question);

// Each command adds its subcommand to `app`; the subcommand's callback stores its
// exit code in `exitCode`.
void AddSearchCommand(CLI::App& app, CliContext& context, int& exitCode);
// firmware-version, p2p-get, p2p-set and open.
void AddWebCommands(CLI::App& app, CliContext& context, int& exitCode);
void AddSetIpCommand(CLI::App& app, CliContext& context, int& exitCode);
void AddPingCommand(CLI::App& app, int& exitCode);
void AddSetIpRangeCommand(CLI::App& app, CliContext& context, int& exitCode);
void AddUpgradeCommand(CLI::App& app, int& exitCode);
// onvif-info, stream-uris and snapshot.
void AddOnvifCommands(CLI::App& app, CliContext& context, int& exitCode);
// sites: every site's devices from an MQTT broker.
void AddSitesCommand(CLI::App& app, CliContext& context, int& exitCode);

} // namespace trelvik::cli
