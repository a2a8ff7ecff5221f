#include "platform/route_lookup.h"

#include "platform/local_interfaces.h"

namespace trelvik {

std::vector<LocalSubnet> ListLocalSubnets()
{
    std::vector<LocalSubnet> result;
    for (const LocalInterface& local : ListLocalInterfaces())
        result.push_back({local.address, local.mask});
    return result;
}

} // namespace trelvik
