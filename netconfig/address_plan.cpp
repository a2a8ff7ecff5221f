#include "netconfig/address_plan.h"

#include "netconfig/new_address_rule.h"

#include <unordered_map>
#include <unordered_set>

namespace trelvik {

namespace {

// Who reports an address: one MAC, or several (then nobody may keep it).
struct Holders {
    std::string mac;
    bool several = false;
};

class Candidates {
public:
    explicit Candidates(const AddressPlanRequest& request) : m_request(request)
    {
        for (const ListedAddress& row : request.listed)
            Note(row.mac, row.address);
        for (const PlanDevice& device : request.devices)
            Note(device.mac, device.current);
    }

    // Blocked for every device, whatever its MAC.
    bool BlockedForAll(uint32_t address) const
    {
        uint32_t host = address & ~m_request.mask;
        uint8_t lastOctet = address & 0xFF;
        if (host == 0 || host == (~m_request.mask) || lastOctet == 0 || lastOctet == 255)
            return true;
        if (address == m_request.gateway || address == m_request.dns)
            return true;
        // Left empty, gateway and DNS become the new address's .1: a device must not be its own.
        if ((m_request.gateway == 0 || m_request.dns == 0) && lastOctet == 1)
            return true;
        if (m_assigned.count(address))
            return true;
        auto holder = m_holders.find(address);
        if (holder != m_holders.end() && holder->second.several)
            return true;
        return false;
    }

    // A listed row reports it: free only for the device that reports it as its
    // current address. Any other address a row claims for the same MAC proves
    // nothing about the device and is blocked like every other.
    const Holders* HolderOf(uint32_t address) const
    {
        auto holder = m_holders.find(address);
        return holder == m_holders.end() ? nullptr : &holder->second;
    }

    static bool IsOwn(const Holders* holder, const PlanDevice& device, uint32_t address)
    {
        return holder && holder->mac == device.mac && address == device.current;
    }

    void Assign(uint32_t address) { m_assigned.insert(address); }

private:
    void Note(const std::string& mac, uint32_t address)
    {
        auto [it, added] = m_holders.try_emplace(address, Holders{mac, false});
        if (!added && it->second.mac != mac)
            it->second.several = true;
    }

    const AddressPlanRequest& m_request;
    std::unordered_map<uint32_t, Holders> m_holders;
    std::unordered_set<uint32_t> m_assigned;
};

} // namespace

std::vector<PlannedAddress> PlanAddresses(const AddressPlanRequest& request)
{
    Candidates candidates(request);
    uint64_t last = static_cast<uint64_t>(request.start | ~request.mask);
    // Every address below the cursor is blocked for every device, so each device's
    // scan starts there: planning stays linear in the subnet's size.
    uint64_t cursor = request.start;
    std::vector<PlannedAddress> plan;
    plan.reserve(request.devices.size());
    bool maskHolds = CheckNetMask(request.mask) == NewAddressFault::kNone;
    for (const PlanDevice& device : request.devices) {
        PlannedAddress planned{device.mac, device.current, 0, PlanStep::kNoAddress};
        // Under a valid mask every address of the subnet is of the start's kind.
        if (!maskHolds || CheckAddressKind(request.start, device.current) != NewAddressFault::kNone) {
            plan.push_back(std::move(planned));
            continue;
        }
        bool blockedBelow = true;
        for (uint64_t next = cursor; next <= last; ++next) {
            auto address = static_cast<uint32_t>(next);
            bool own = false;
            bool blocked = candidates.BlockedForAll(address);
            if (!blocked) {
                const Holders* holder = candidates.HolderOf(address);
                own = Candidates::IsOwn(holder, device, address);
                // The device's own address answers the check because the device holds it.
                blocked = (holder && !own) || (!own && request.taken && request.taken(address));
                if (holder && !own)
                    blockedBelow = false;
            }
            if (blocked) {
                if (blockedBelow)
                    cursor = next + 1;
                continue;
            }
            planned.to = address;
            planned.step = own ? PlanStep::kUnchanged : PlanStep::kMove;
            candidates.Assign(address);
            break;
        }
        plan.push_back(std::move(planned));
    }
    return plan;
}

} // namespace trelvik
