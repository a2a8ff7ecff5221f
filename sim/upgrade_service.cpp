#include "sim/upgrade_service.h"

namespace trelvik::sim {

void AddUpgradeOptions(CLI::App& app, UpgradeOptions& options)
{
    (void)app, (void)options;
}

void ServeUpgrade(SocketHandle& connection, std::string received, Fleet& fleet, std::size_t device,
                  const UpgradeOptions& options, std::ostream& log)
{
    // Upgrades are not taken yet: the connection closes unanswered.
    (void)connection, (void)received, (void)fleet, (void)device, (void)options, (void)log;
}

} // namespace trelvik::sim
