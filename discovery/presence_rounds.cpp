#include "discovery/presence_rounds.h"

namespace trelvik {

void PresenceRounds::StartRound()
{
    for (auto& [key, device] : m_devices)
        device.answered = false;
}

bool PresenceRounds::Answered(const std::string& key)
{
    Device& device = m_devices[key];
    bool wasGone = device.misses >= m_missesToGone;
    device.misses = 0;
    device.answered = true;
    return wasGone;
}

std::vector<std::string> PresenceRounds::EndRound()
{
    std::vector<std::string> gone;
    for (auto& [key, device] : m_devices) {
        if (device.answered)
            continue;
        // Counted on past the mark only up to it: a device gone long ago is not gone again.
        if (device.misses < m_missesToGone && ++device.misses == m_missesToGone)
            gone.push_back(key);
    }
    return gone;
}

bool PresenceRounds::HasAnswered(const std::string& key) const
{
    auto it = m_devices.find(key);
    return it != m_devices.end() && it->second.answered;
}

bool PresenceRounds::AnsweredIfKnown(const std::string& key)
{
    auto it = m_devices.find(key);
    if (it == m_devices.end())
        return false;
    it->second.misses = 0;
    it->second.answered = true;
    return true;
}

bool PresenceRounds::IsGone(const std::string& key) const
{
    auto it = m_devices.find(key);
    return it != m_devices.end() && it->second.misses >= m_missesToGone;
}

std::size_t PresenceRounds::GoneCount() const
{
    std::size_t count = 0;
    for (const auto& [key, device] : m_devices)
        count += device.misses >= m_missesToGone ? 1 : 0;
    return count;
}

} // namespace trelvik
