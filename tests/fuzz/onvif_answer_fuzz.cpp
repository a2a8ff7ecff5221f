// Any bytes as a camera's HTTP answer and as its SOAP body. The invariants: the
// reading ends, a body is never longer than its bound, the tree stays within its
// depth and element bounds, and a JPEG is only ever said of bytes that start with
// SOI and end with EOI.
#include "onvif/http_exchange.h"
#include "onvif/onvif_client.h"
#include "onvif/snapshot.h"
#include "onvif/soap_message.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

std::size_t Elements(const trelvik::XmlElement& element, std::size_t depth, std::size_t& deepest)
{
    deepest = std::max(deepest, depth);
    std::size_t count = 1;
    for (const trelvik::XmlElement& child : element.children)
        count += Elements(child, depth + 1, deepest);
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace trelvik;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    constexpr std::size_t kLimit = 4096;
    for (bool closed : {false, true}) {
        HttpExchangeAnswer answer;
        if (ReadHttpAnswer(bytes, closed, kLimit, answer) == AnswerProgress::kWhole)
            Require(answer.body.size() <= kLimit);
    }
    SoapReadError error = SoapReadError::kNone;
    if (std::optional<XmlElement> tree = ReadXmlTree(bytes, error)) {
        std::size_t deepest = 0;
        Require(Elements(*tree, 1, deepest) <= kSoapMaxElements);
        Require(deepest <= kSoapMaxDepth);
    }
    if (std::optional<XmlElement> body = ReadSoapBody(bytes, error)) {
        std::string missing;
        ReadSoapFault(*body);
        ReadCameraUtc(*body);
        ReadDeviceInformation(*body, missing);
        ReadMediaAddress(*body);
        ReadProfiles(*body, missing);
        ReadMediaUri(*body, "GetStreamUriResponse");
    }
    if (IsJpeg(bytes))
        Require(size >= 4 && bytes.starts_with("\xFF\xD8") && bytes.ends_with("\xFF\xD9"));
    SnapshotRefusal refusal;
    if (std::optional<SnapshotAddress> address = CheckSnapshotAddress(bytes, "10.0.0.5", refusal))
        Require(refusal == SnapshotRefusal::kNone && address->port > 0 && address->path.starts_with('/'));
    return 0;
}
