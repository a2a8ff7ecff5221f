#include "cli/site_publisher.h"

#include <iostream>

namespace trelvik::cli {

SitePublisher::SitePublisher(const std::string& site, Agent agent, std::size_t maxEvents)
    : m_outbox(site, maxEvents), m_agent(std::move(agent))
{
}

SitePublisher::~SitePublisher()
{
    // The client's thread calls back into this object: it ends first.
    if (m_client)
        m_client->Disconnect();
}

std::unique_ptr<SitePublisher> SitePublisher::Start(MqttClientOptions options, const std::string& site, Agent agent,
                                                    std::size_t maxEvents, std::string& error)
{
    std::unique_ptr<SitePublisher> publisher(new SitePublisher(site, std::move(agent), maxEvents));
    SitePublisher* self = publisher.get();
    options.willTopic = self->m_outbox.Topics().agent;
    options.willPayload = self->m_agent.offline;
    self->m_brokerName = options.broker.host + ":" + std::to_string(options.broker.port);
    MqttHandlers handlers;
    handlers.connected = [self] { self->OnConnected(); };
    handlers.lost = [self](const std::string& why) { self->OnLost(why); };
    handlers.acknowledged = [self](int id) { self->OnAcknowledged(id); };
    std::string firstTry;
    {
        // Under the lock: a callback may come before Start has returned the client.
        std::lock_guard lock(self->m_mutex);
        self->m_client = MqttClient::Start(options, std::move(handlers), firstTry);
        if (!self->m_client) {
            error = firstTry;
            return nullptr;
        }
    }
    if (!firstTry.empty())
        self->OnLost(firstTry);
    return publisher;
}

void SitePublisher::OnConnected()
{
    std::lock_guard lock(m_mutex);
    m_connected = true;
    m_lastLoss.clear();
    std::cerr << "trelvik-cli: MQTT: connected to " << m_brokerName << "\n";
    m_client->Publish(m_outbox.Topics().agent, m_agent.online, true);
    if (m_everConnected)
        m_outbox.Reconnected();
    m_everConnected = true;
    m_resending = !m_inFlight.empty();
    Pump();
}

void SitePublisher::OnLost(const std::string& reason)
{
    std::string why = reason.ends_with('.') ? reason.substr(0, reason.size() - 1) : reason;
    std::lock_guard lock(m_mutex);
    m_connected = false;
    m_changed.notify_all();
    // One line per new reason, not one per try.
    if (why == m_lastLoss)
        return;
    m_lastLoss = why;
    std::cerr << "trelvik-cli: MQTT: " << m_brokerName << ": " << why << "; " << m_outbox.QueuedEvents()
              << " event(s) waiting, trying again\n";
}

void SitePublisher::OnAcknowledged(int messageId)
{
    std::lock_guard lock(m_mutex);
    m_inFlight.erase(messageId);
    if (m_inFlight.empty())
        m_resending = false;
    Pump();
    m_changed.notify_all();
}

void SitePublisher::Publish(const std::vector<SiteChange>& changes)
{
    if (changes.empty())
        return;
    std::lock_guard lock(m_mutex);
    m_outbox.Add(changes);
    Pump();
}

void SitePublisher::Pump()
{
    if (!m_connected || m_resending || !m_client)
        return;
    while (m_inFlight.size() < kDefaultWindow) {
        std::optional<OutgoingMessage> next = m_outbox.Next();
        if (!next)
            return;
        int id = m_client->Publish(next->topic, next->payload, next->retain);
        if (id < 0)
            return; // stays first in line for the next connection
        m_inFlight.insert(id);
        m_outbox.Sent();
    }
}

void SitePublisher::Stop(std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_mutex);
    if (m_stopping || !m_client)
        return;
    m_stopping = true;
    if (m_connected) {
        int id = m_client->Publish(m_outbox.Topics().agent, m_agent.offline, true);
        if (id >= 0)
            m_inFlight.insert(id);
        m_changed.wait_for(lock, wait, [this] { return Drained() || !m_connected; });
    }
    if (!Drained())
        std::cerr << "trelvik-cli: MQTT: leaving with " << m_outbox.QueuedEvents() << " event(s) not sent\n";
    lock.unlock();
    m_client->Disconnect();
}

} // namespace trelvik::cli
