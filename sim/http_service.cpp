#include "sim/http_service.h"

namespace trelvik::sim {

void AddHttpOptions(CLI::App& app, HttpOptions& options)
{
    app.add_option("--user", options.user, "Web user name the devices accept")->capture_default_str();
    app.add_option("--password", options.password, "Web password the devices accept (or TRELVIK_SIM_PASSWORD)");
}

void ServeHttp(SocketHandle& connection, std::string received, Fleet& fleet, std::size_t device,
               const HttpOptions& options, std::ostream& log)
{
    // The web commands are not served yet: the connection closes unanswered.
    (void)connection, (void)received, (void)fleet, (void)device, (void)options, (void)log;
}

} // namespace trelvik::sim
