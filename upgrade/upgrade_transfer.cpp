#include "upgrade/upgrade_transfer.h"

#include "platform/debug_trace.h"
#include "upgrade/upgrade_stream.h"

#include <algorithm>
#include <vector>
#include <string>

namespace trelvik {

namespace {

// On the heap: a block is too large for the stack of a worker thread.
using TransferBuffer = std::vector<std::byte>;
static_assert(kUpgradeBufferBytes > kUpgradeReplyBytes, "a reply's text ends in a zero byte");

// One reply into the cleared buffer, so that its text always ends in a zero byte.
std::ptrdiff_t ReceiveReply(UpgradeChannel& channel, TransferBuffer& buffer)
{
    std::fill(buffer.begin(), buffer.begin() + kUpgradeReplyBytes + 1, std::byte{0});
    return channel.Receive(std::span(buffer.data(), kUpgradeReplyBytes));
}

class SocketChannel final : public UpgradeChannel {
public:
    explicit SocketChannel(UpgradeSocket& socket) : m_socket(socket) {}
    std::ptrdiff_t Send(std::span<const std::byte> data) override { return m_socket.Send(data); }
    std::ptrdiff_t Receive(std::span<std::byte> buffer) override { return m_socket.Receive(buffer); }

private:
    UpgradeSocket& m_socket;
};

} // namespace

int RunUpgradeExchange(UpgradeChannel& channel, std::istream& package, std::uint32_t size,
                       const UpgradeProgress& progress, std::stop_token stop)
{
    // A failed step after a stop request is the stop's doing, not the device's.
    auto failed = [&stop](int result) { return stop.stop_requested() ? kUpgradeCancelled : result; };
    if (stop.stop_requested())
        return kUpgradeCancelled;
    TransferBuffer buffer(kUpgradeBufferBytes);
    const std::string header = FormatUpgradeHeader(size);
    // A header that did not go out shows as a missing acknowledgement.
    channel.Send(std::as_bytes(std::span(header)));
    if (ReceiveReply(channel, buffer) <= 0)
        return failed(kUpgradeNoAcknowledgement);

    if (progress)
        progress(0, size);
    std::uint64_t sent = 0;
    std::uint64_t reported = 0;
    while (sent < size) {
        if (stop.stop_requested())
            return kUpgradeCancelled;
        auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kUpgradeBlockBytes, size - sent));
        package.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(want));
        // The device expects exactly the announced bytes; a file that shrank cannot give them.
        if (static_cast<std::size_t>(package.gcount()) != want)
            return kUpgradePackageReadFailed;
        if (channel.Send(std::span(buffer.data(), want)) != static_cast<std::ptrdiff_t>(want))
            return failed(kUpgradeSendFailed);
        sent += want;
        if (progress && (sent - reported >= kUpgradeProgressStep || sent == size)) {
            progress(sent, size);
            reported = sent;
        }
    }

    std::ptrdiff_t got = ReceiveReply(channel, buffer);
    if (got <= 0)
        return failed(kUpgradeNoFinalReply);
    return ParseUpgradeFinalReply(std::string_view(reinterpret_cast<const char*>(buffer.data()),
                                                   static_cast<std::size_t>(got)));
}

namespace {

int Upload(std::string_view host, int port, std::ifstream& file, const UpgradeTimeouts& timeouts,
           const UpgradeProgress& progress, std::stop_token stop)
{
    if (stop.stop_requested())
        return kUpgradeCancelled;
    if (!file.is_open())
        return kUpgradeFileNotOpened;
    file.clear(); // the caller may have read it to its end
    file.seekg(0, std::ios::end);
    std::streamoff end = file.tellg();
    file.seekg(0, std::ios::beg);
    if (end < 0 || !file)
        return kUpgradePackageReadFailed;
    auto size = static_cast<std::uint64_t>(end);
    if (size == 0)
        return kUpgradeEmptyPackage;
    if (size > kMaxUpgradePackageBytes)
        return kUpgradePackageTooLarge;

    // The resolver takes a port beyond 16 bits modulo 65536, and a host only up to a zero byte.
    if (port < 0 || port > 65535 || host.find('\0') != std::string_view::npos)
        return kUpgradeResolveFailed;
    ResolvedAddressList addresses;
    if (!addresses.Resolve(std::string(host), std::to_string(port)))
        return kUpgradeResolveFailed;
    UpgradeSocket socket(timeouts);
    if (!socket.Open(addresses.FirstFamily()))
        return kUpgradeSocketFailed;
    // Declared after the socket, so that it is gone (and any call of it over)
    // before the socket closes.
    std::stop_callback cutOnStop(stop, [&socket] { socket.Shutdown(); });
    if (!socket.Connect(addresses))
        return stop.stop_requested() ? kUpgradeCancelled : kUpgradeConnectFailed;
    addresses.Release();

    SocketChannel channel(socket);
    // The file is done with once the last byte went out; the reply may take a while.
    UpgradeProgress closeWhenSent = [&file, &progress](std::uint64_t sent, std::uint64_t total) {
        if (sent == total)
            file.close();
        if (progress)
            progress(sent, total);
    };
    return RunUpgradeExchange(channel, file, static_cast<std::uint32_t>(size), closeWhenSent, stop);
}

} // namespace

int UploadUpgradePackage(std::string_view host, int port, std::ifstream file, const UpgradeTimeouts& timeouts,
                         const UpgradeProgress& progress, std::stop_token stop)
{
    int result = Upload(host, port, file, timeouts, progress, stop);
    DebugTrace("upgrade %.*s:%d: result %d", static_cast<int>(host.size()), host.data(), port, result);
    return result;
}

int UploadUpgradePackageFile(std::string_view host, int port, const std::filesystem::path& path,
                             const UpgradeTimeouts& timeouts, const UpgradeProgress& progress, std::stop_token stop)
{
    std::error_code error;
    // A folder opens like a file here but has no bytes to give.
    std::ifstream file;
    if (!std::filesystem::is_directory(path, error))
        file.open(path, std::ios::binary);
    if (!file.is_open()) {
        DebugTrace("upgrade: cannot open the package file");
        return kUpgradeFileNotOpened;
    }
    return UploadUpgradePackage(host, port, std::move(file), timeouts, progress, stop);
}

} // namespace trelvik
