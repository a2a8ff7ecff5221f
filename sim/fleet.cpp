#include "sim/fleet.h"

namespace trelvik::sim {

uint8_t SimMacCrc(const std::array<uint8_t, 6>& mac)
{
    // CRC-8 (poly 0x07) over the six bytes; real devices have their own rule, only
    // its stability matters here.
    uint8_t crc = 0;
    for (uint8_t byte : mac) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

SearchReplyFields ToReplyFields(const SimDevice& device)
{
    SearchReplyFields fields;
    fields.magic = device.magic;
    fields.devType = device.devType;
    fields.mac = device.mac;
    fields.ipAddr = device.ip;
    fields.model = device.model;
    fields.httpPort = device.httpPort;
    fields.rtspPort = device.rtspPort;
    fields.channels = device.channels;
    fields.macCrc = device.macCrc;
    fields.dvsType = device.dvsType;
    return fields;
}

std::vector<uint32_t> FleetAddresses(uint32_t first, std::size_t count)
{
    std::vector<uint32_t> addresses;
    addresses.reserve(count);
    for (uint32_t address = first; addresses.size() < count; ++address) {
        uint8_t host = address & 0xFF;
        if (host == 0 || host == 255)
            continue;
        addresses.push_back(address);
    }
    return addresses;
}

} // namespace trelvik::sim
