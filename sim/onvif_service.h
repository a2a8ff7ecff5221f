#pragma once

#include "platform/socket_handle.h"
#include "sim/fleet.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <ostream>
#include <string>

namespace trelvik::sim {

struct OnvifServiceOptions {
    std::string user = "admin";
    std::string password = "admin";
    std::string auth = "wsse"; // wsse, digest or both
    long long clockOffset = 0; // the cameras' clock minus the machine's, seconds
    // snapshot-rtsp, snapshot-offhost, snapshot-huge, snapshot-notjpeg, soap-fault, slow, huge-answer
    std::string fault;
    std::chrono::milliseconds answerDelay{0}; // before each SOAP answer, as a busy camera takes
    std::chrono::milliseconds requestWait{10000};
    bool verbose = false;
};

void AddOnvifOptions(CLI::App& app, OnvifServiceOptions& options);

// Answers one request to an ONVIF camera's device, media or snapshot address;
// `received` holds the bytes already read.
void ServeOnvif(SocketHandle& connection, std::string received, Fleet& fleet, std::size_t device,
                const OnvifServiceOptions& options, std::ostream& log);

// The simulated cameras' snapshot: an 8 x 8 grey baseline JPEG, made here byte by byte.
std::string SimSnapshotJpeg();

} // namespace trelvik::sim
