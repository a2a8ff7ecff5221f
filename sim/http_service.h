#pragma once

#include "platform/socket_handle.h"
#include "sim/fleet.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

namespace trelvik::sim {

struct HttpOptions {
    std::string user = "admin";
    std::string password = "admin";
    bool split = false;                          // headers and body in two pieces
    std::chrono::milliseconds splitPause{100};   // between the two pieces
    bool closeSilently = false;                  // read the request, close without an answer
    bool holdOpen = false;                       // answer, then keep the connection open
    std::chrono::milliseconds requestWait{10000}; // for the rest of a request's headers
    bool verbose = false;
};

void AddHttpOptions(CLI::App& app, HttpOptions& options);

// Base64 as the device's firmware decodes it: nothing for text that is not.
std::optional<std::string> DecodeBase64(std::string_view text);

// Answers one web request on `connection`; `received` holds the bytes already read.
void ServeHttp(SocketHandle& connection, std::string received, Fleet& fleet, std::size_t device,
               const HttpOptions& options, std::ostream& log);

} // namespace trelvik::sim
