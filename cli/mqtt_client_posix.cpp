#include "cli/mqtt_client.h"

#include <mosquitto.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <atomic>
#include <mutex>

namespace trelvik::cli {

namespace {

// The library's global set-up, once for the process; never undone, since the
// client's thread may outlive main's locals.
void InitLibraryOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

class MosquittoClient final : public MqttClient {
public:
    explicit MosquittoClient(MqttHandlers handlers) : m_handlers(std::move(handlers)) {}
    ~MosquittoClient() override
    {
        Disconnect();
        if (m_mosq)
            mosquitto_destroy(m_mosq);
    }

    bool Open(const MqttClientOptions& options, std::string& error)
    {
        m_mosq = mosquitto_new(options.clientId.c_str(), true, this);
        if (!m_mosq) {
            error = "cannot make an MQTT client: " + std::string(std::strerror(errno));
            return false;
        }
        mosquitto_connect_callback_set(m_mosq, &OnConnect);
        mosquitto_disconnect_callback_set(m_mosq, &OnDisconnect);
        mosquitto_publish_callback_set(m_mosq, &OnPublish);
        mosquitto_message_callback_set(m_mosq, &OnMessage);
        mosquitto_subscribe_callback_set(m_mosq, &OnSubscribe);
        mosquitto_log_callback_set(m_mosq, &OnLog);
        if (!options.user.empty() &&
            !Check(mosquitto_username_pw_set(m_mosq, options.user.c_str(), options.password.c_str()), error))
            return false;
        if (!options.willTopic.empty() &&
            !Check(mosquitto_will_set(m_mosq, options.willTopic.c_str(), static_cast<int>(options.willPayload.size()),
                                      options.willPayload.data(), 1, true),
                   error))
            return false;
        if (!Check(mosquitto_max_inflight_messages_set(m_mosq, options.maxInFlight), error))
            return false;
        if (options.broker.tls && !SetTls(options, error))
            return false;
        auto first = static_cast<unsigned>(options.backoff.first.count());
        auto most = static_cast<unsigned>(options.backoff.most.count());
        if (!Check(mosquitto_reconnect_delay_set(m_mosq, first, most, true), error))
            return false;
        // A name that does not resolve yet is not final: the loop tries again.
        int rc = mosquitto_connect_async(m_mosq, options.broker.host.c_str(), options.broker.port,
                                         options.keepAliveSeconds);
        if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_ERRNO && rc != MOSQ_ERR_EAI)
            return Check(rc, error);
        // Told to the caller, not to a handler: the caller may hold its lock around Start.
        if (rc != MOSQ_ERR_SUCCESS)
            error = Describe(rc);
        if (!Check(mosquitto_loop_start(m_mosq), error))
            return false;
        m_running = true;
        return true;
    }

    int Publish(const std::string& topic, const std::string& payload, bool retain) override
    {
        int mid = 0;
        int rc = mosquitto_publish(m_mosq, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                                   retain);
        return rc == MOSQ_ERR_SUCCESS ? mid : -1;
    }

    int Subscribe(const std::vector<std::string>& topics, int qos) override
    {
        std::vector<char*> names;
        for (const std::string& topic : topics)
            names.push_back(const_cast<char*>(topic.c_str()));
        int mid = 0;
        int rc = mosquitto_subscribe_multiple(m_mosq, &mid, static_cast<int>(names.size()), names.data(), qos, 0,
                                              nullptr);
        return rc == MOSQ_ERR_SUCCESS ? mid : -1;
    }

    void Disconnect() override
    {
        if (!m_running)
            return;
        m_running = false;
        m_leaving = true;
        mosquitto_disconnect(m_mosq);
        // Not forced: the thread ends once the disconnect went out.
        mosquitto_loop_stop(m_mosq, false);
    }

private:
    static std::string Describe(int rc)
    {
        if (rc == MOSQ_ERR_ERRNO)
            return std::strerror(errno);
        return mosquitto_strerror(rc);
    }

    static bool Check(int rc, std::string& error)
    {
        if (rc == MOSQ_ERR_SUCCESS)
            return true;
        error = "MQTT: " + Describe(rc);
        return false;
    }

    bool SetTls(const MqttClientOptions& options, std::string& error)
    {
        if (options.caFile.empty())
            return Check(mosquitto_int_option(m_mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1), error) &&
                   Check(mosquitto_tls_set(m_mosq, nullptr, "/etc/ssl/certs", nullptr, nullptr, nullptr), error);
        struct stat info {};
        if (::stat(options.caFile.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            error = "cannot read the CA file " + options.caFile;
            return false;
        }
        // The server's certificate is checked against the CA and its name against the host.
        return Check(mosquitto_tls_set(m_mosq, options.caFile.c_str(), nullptr, nullptr, nullptr, nullptr), error) &&
               Check(mosquitto_tls_insecure_set(m_mosq, false), error);
    }

    static MosquittoClient& Self(void* obj) { return *static_cast<MosquittoClient*>(obj); }

    static void OnConnect(mosquitto*, void* obj, int rc)
    {
        MosquittoClient& self = Self(obj);
        if (rc != 0) {
            if (self.m_handlers.lost)
                self.m_handlers.lost(std::string("the broker refused: ") + mosquitto_connack_string(rc));
            return;
        }
        if (self.m_handlers.connected)
            self.m_handlers.connected();
    }

    static void OnDisconnect(mosquitto*, void* obj, int rc)
    {
        MosquittoClient& self = Self(obj);
        if (!self.m_leaving && self.m_handlers.lost)
            self.m_handlers.lost(rc == 0 ? "disconnected" : Describe(rc));
    }

    static void OnPublish(mosquitto*, void* obj, int mid)
    {
        if (Self(obj).m_handlers.acknowledged)
            Self(obj).m_handlers.acknowledged(mid);
    }

    static void OnMessage(mosquitto*, void* obj, const mosquitto_message* message)
    {
        if (!Self(obj).m_handlers.message)
            return;
        std::string payload(static_cast<const char*>(message->payload), static_cast<std::size_t>(message->payloadlen));
        Self(obj).m_handlers.message(message->topic, payload, message->retain);
    }

    static void OnSubscribe(mosquitto*, void* obj, int mid, int, const int*)
    {
        if (Self(obj).m_handlers.subscribed)
            Self(obj).m_handlers.subscribed(mid);
    }

    // The library's own words on a failure it handles itself (TLS: a certificate
    // or a name that does not match), which no return code carries.
    static void OnLog(mosquitto*, void* obj, int level, const char* text)
    {
        if ((level & MOSQ_LOG_ERR) && Self(obj).m_handlers.lost && text)
            Self(obj).m_handlers.lost(text);
    }

    MqttHandlers m_handlers;
    mosquitto* m_mosq = nullptr;
    bool m_running = false;
    std::atomic<bool> m_leaving = false;
};

} // namespace

bool MqttClient::Available()
{
    return true;
}

std::unique_ptr<MqttClient> MqttClient::Start(const MqttClientOptions& options, MqttHandlers handlers,
                                              std::string& error)
{
    InitLibraryOnce();
    auto client = std::make_unique<MosquittoClient>(std::move(handlers));
    if (!client->Open(options, error))
        return nullptr;
    return client;
}

} // namespace trelvik::cli

namespace trelvik::cli {

std::string LocalHostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

} // namespace trelvik::cli
