#include "cli/cli_context.h"

#include "platform/local_interfaces.h"

#include <iostream>

namespace trelvik::cli {

std::vector<std::string> AllowedInterfaceList(const std::vector<std::string>& given, const Settings& settings)
{
    return given.empty() ? ParseInterfaceList(settings.interfaces) : given;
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
