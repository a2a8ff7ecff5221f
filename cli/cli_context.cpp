/*
 * Helpers the commands share: they lay command-line choices over the settings, refuse a search
 * set-up that cannot work, and put messages and questions on standard error, so that standard
 * output stays free for results.
 */
#include "cli/cli_context.h"

#include "discovery/device_export.h"
#include "platform/local_interfaces.h"

#include <iostream>

namespace trelvik::cli {

std::vector<std::string> AllowedInterfaceList(const std::vector<std::string>& given, const Settings& settings)
{
    return given.empty() ? ParseInterfaceList(settings.interfaces) : given;
}

std::optional<SearchSetup> ReadSearchSetup(const SearchOverrides& given, const CliContext& context)
{
    SearchSetup setup = SearchSetupOf(context.settings, given);
    if (!setup.plan) {
        std::cerr << "trelvik-cli: " << setup.targetsFault << "\n";
        return std::nullopt;
    }
    if (setup.protocolsUnknown) {
        std::cerr << "trelvik-cli: the setting Protocols takes family, onvif or both, comma-separated: '"
                  << TerminalSafeText(context.settings.protocols) << "'\n";
        return std::nullopt;
    }
    // With --no-local the targets are all there is to search, so an empty set is refused.
    if (given.noLocal && setup.plan->targets.Empty()) {
        std::cerr << "trelvik-cli: --no-local leaves nothing to search without --target\n";
        return std::nullopt;
    }
    return setup;
}

bool AskOnTerminal(std::string_view question)
{
    std::cerr << question << " [y/N] " << std::flush;
    std::string answer;
    // End of input counts as no, and so does every answer but the four exact ones: "Yes" or "y"
    // with a trailing space sends nothing.
    if (!std::getline(std::cin, answer))
        return false;
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "是";
}

void ReportNoSearchSocket(std::string_view consequence, const std::vector<std::string>& allowed)
{
    std::cerr << "trelvik-cli: no search socket could be opened" << consequence;
    if (!allowed.empty())
        std::cerr << " (no local IPv4 interface matches the allowed list)";
    std::cerr << "\n";
}

} // namespace trelvik::cli
