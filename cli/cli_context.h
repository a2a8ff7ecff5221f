#pragma once

#include "platform/settings.h"

#include <CLI/CLI.hpp>

#include <functional>

namespace trelvik::cli {

// What every command shares: the settings, loaded once before the command runs.
struct CliContext {
    Settings settings;
};

// Exit codes shared by the commands.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Each command adds its subcommand to `app`; the subcommand's callback stores its
// exit code in `exitCode`.
using CommandRegistrar = std::function<void(CLI::App& app, CliContext& context, int& exitCode)>;

void AddSearchCommand(CLI::App& app, CliContext& context, int& exitCode);
// firmware-version, p2p-get, p2p-set and open.
void AddWebCommands(CLI::App& app, CliContext& context, int& exitCode);
void AddSetIpCommand(CLI::App& app, CliContext& context, int& exitCode);
void AddPingCommand(CLI::App& app, CliContext& context, int& exitCode);
void AddSetIpRangeCommand(CLI::App& app, CliContext& context, int& exitCode);
void AddUpgradeCommand(CLI::App& app, CliContext& context, int& exitCode);

} // namespace trelvik::cli
