#include "cli/cli_context.h"

#include "platform/local_interfaces.h"

#include <iostream>

namespace trelvik::cli {

std::vector<std::string> AllowedInterfaceList(const std::vector<std::string>& given, const Settings& settings)
{
    return given.empty() ? ParseInterfaceList(settings.interfaces) : given;
}

bool ReadTargetPlan(const std::vector<std::string>& given, bool noLocal, const CliContext& context,
                    SearchTargetPlan& plan)
{
    std::vector<std::string> entries = given;
    if (entries.empty())
        entries.push_back(context.settings.searchTargets);
    plan.targets = ParseTargetList(entries);
    if (plan.targets.fault != TargetListFault::kNone) {
        std::cerr << "trelvik-cli: " << TargetListMessage(plan.targets) << "\n";
        return false;
    }
    if (noLocal && plan.targets.Empty()) {
        std::cerr << "trelvik-cli: --no-local leaves nothing to search without --target\n";
        return false;
    }
    plan.rate = static_cast<uint32_t>(context.settings.targetRate);
    plan.local = !noLocal;
    return true;
}

bool AskOnTerminal(std::string_view question)
{
    std::cerr << question << " [y/N] " << std::flush;
    std::string answer;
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
