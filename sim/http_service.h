#pragma once

#include "platform/socket_handle.h"
#include "sim/fleet.h"

#include <CLI/CLI.hpp>

#include <ostream>
#include <string>

namespace trelvik::sim {

struct HttpOptions {
    std::string user = "admin";
    std::string password = "admin";
};

void AddHttpOptions(CLI::App& app, HttpOptions& options);

// Answers one web request on `connection`; `received` holds the bytes already read.
void ServeHttp(SocketHandle& connection, std::string received, Fleet& fleet, std::size_t device,
               const HttpOptions& options, std::ostream& log);

} // namespace trelvik::sim
