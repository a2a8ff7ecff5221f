#pragma once

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

namespace trelvik {

// Which devices of a repeatedly searched site have stopped answering. Devices are
// known by a key (their MAC text); a device that misses `missesToGone` searches
// in a row is gone, and is back as soon as it answers again.
class PresenceRounds {
public:
    static constexpr int kDefaultMissesToGone = 3;

    explicit PresenceRounds(int missesToGone = kDefaultMissesToGone) : m_missesToGone(std::max(1, missesToGone)) {}

    // Forgets every device (a search that starts the list afresh).
    void Clear() { m_devices.clear(); }
    // Forgets one device: it is new again when it next answers.
    void Forget(const std::string& key) { m_devices.erase(key); }

    // A new search: nobody has answered it yet.
    void StartRound();

    // `key` answered the current search (known from now on if it was not).
    // True when it had been gone: it is back.
    bool Answered(const std::string& key);

    // Ends the current search: each known device that did not answer it misses
    // once more. Returns the keys that are gone from this search on.
    std::vector<std::string> EndRound();

    // True when `key` answered the current search.
    bool HasAnswered(const std::string& key) const;
    // A device answered but kept out of the list by the row bound: it misses nothing.
    // Only a device already known is marked; an unknown one stays unknown, so that a
    // flood of made-up devices leaves nothing behind. True when it is known.
    bool AnsweredIfKnown(const std::string& key);

    bool IsGone(const std::string& key) const;
    std::size_t GoneCount() const;
    // Devices known now: every one that answered and was neither forgotten nor cleared.
    std::size_t Size() const { return m_devices.size(); }

private:
    struct Device {
        int misses = 0;
        bool answered = false; // in the current search
    };

    int m_missesToGone;
    std::unordered_map<std::string, Device> m_devices;
};

} // namespace trelvik
