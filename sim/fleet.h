#pragma once

#include "discovery/discovery_packet.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace trelvik::sim {

// One simulated device: what it reports in a search reply and what it keeps.
struct SimDevice {
    std::string ip;
    std::string netMask = "255.255.255.0";
    std::string gateway;
    std::string dns;
    bool dhcp = false;
    std::array<uint8_t, 6> mac{};
    uint8_t macCrc = 0;
    std::string devType = "IPCAMERA";
    std::string model;
    uint32_t httpPort = 80;
    uint32_t rtspPort = 554;
    uint8_t channels = 1;
    uint8_t dvsType = 0;
    std::string magic = std::string(kReplyMagic);
    std::string firmwareVersion = "V2.4.1 build 20261103";
    std::string p2pId;
    std::string p2pPassword;
    std::string p2pServer;
    bool listed = true; // false for devices that report an unlisted type on purpose
    bool family = true; // answers the family's search and set-network requests
    bool onvif = false; // answers WS-Discovery Probes as an ONVIF camera
    std::string onvifName;
};

// A device's check value, derived from its MAC the way the simulator likes it.
uint8_t SimMacCrc(const std::array<uint8_t, 6>& mac);

SearchReplyFields ToReplyFields(const SimDevice& device);

// The devices of one simulator process; every access holds the lock.
class Fleet {
public:
    std::mutex lock;
    std::vector<SimDevice> devices;
};

// Addresses from `first` on, skipping host numbers 0 and 255 of each /24.
std::vector<uint32_t> FleetAddresses(uint32_t first, std::size_t count);

} // namespace trelvik::sim
