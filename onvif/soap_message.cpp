/*
 * Writes the SOAP 1.2 requests sent to a camera and reads its answers into a tree of XmlElement.
 * On the way out, UsernameTokenHeader builds the login from PasswordDigest and SoapEnvelope wraps
 * it with the body, declaring the prefixes both use. On the way in, ReadSoapBody calls
 * ReadXmlTree, where TreeBuilder turns the reader's events into the tree, and returns the first
 * element of the Body. That element is what ReadSoapFault expects, and its result is what
 * IsLoginFault judges.
 */
#include "onvif/soap_message.h"

#include "discovery/xml_reader.h"
#include "platform/hashing.h"
#include "web/base64.h"

#include <ctime>
#include <mutex>

namespace trelvik {

namespace {

std::string_view TrimmedBlanks(std::string_view text)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Builds the tree from reader events, with m_open as the path from the root to the element being
// read. The first bound passed sets error, and from then on every event is ignored: an element
// that was refused is not on m_open, so handling its end would close its parent instead. The
// reader itself is not stopped, so ReadXmlTree must look at error afterwards.
class TreeBuilder : public XmlEvents {
public:
    std::optional<XmlElement> root;
    SoapReadError error = SoapReadError::kNone;

    void StartElement(std::string_view name) override
    {
        if (error != SoapReadError::kNone)
            return;
        // Counts elements over the whole document, siblings included: number 20000 is taken,
        // number 20001 is refused.
        if (++m_count > kSoapMaxElements) {
            error = SoapReadError::kTooLarge;
            return;
        }
        // m_open holds the ancestors only, so with 48 elements open a further child is refused.
        if (m_open.size() >= kSoapMaxDepth) {
            error = SoapReadError::kTooDeep;
            return;
        }
        XmlElement element;
        // The reader hands over a qualified name as namespace, separator, local name; without a
        // separator ns stays empty.
        std::size_t separator = name.find(kXmlNsSeparator);
        if (separator == std::string_view::npos) {
            element.name = name;
        } else {
            element.ns = name.substr(0, separator);
            element.name = name.substr(separator + 1);
        }
        XmlElement* added = nullptr;
        if (m_open.empty()) {
            root = std::move(element);
            added = &*root;
        } else {
            // This may reallocate the children and move earlier siblings, but those are closed and
            // no longer on m_open. The pointers still held are to ancestors, whose own vectors do
            // not grow while they are open.
            m_open.back()->children.push_back(std::move(element));
            added = &m_open.back()->children.back();
        }
        m_open.push_back(added);
    }

    void Attribute(std::string_view name, std::string_view value) override
    {
        if (error == SoapReadError::kNone && !m_open.empty())
            m_open.back()->attributes.emplace_back(std::string(name), std::string(value));
    }

    void EndElement() override
    {
        if (error != SoapReadError::kNone || m_open.empty())
            return;
        XmlElement* done = m_open.back();
        // Trimmed only at the end, since the text can arrive in several pieces and a blank at the
        // edge of a piece may lie inside the whole.
        done->text = std::string(TrimmedBlanks(done->text));
        m_open.pop_back();
    }

    void Characters(std::string_view text) override
    {
        if (error == SoapReadError::kNone && !m_open.empty())
            m_open.back()->text.append(text);
    }

    void StartPrefix(std::string_view, std::string_view) override {}
    void EndPrefix() override {}

private:
    std::vector<XmlElement*> m_open;
    std::size_t m_count = 0;
};

} // namespace

// Both quote marks are escaped too, so the result fits in an attribute value as well as in text.
std::string XmlEscaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

// Header and body are inserted as they are: they must be well-formed XML already, with values
// passed through XmlEscaped by whoever builds them.
std::string SoapEnvelope(std::string_view header, std::string_view body)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<s:Envelope xmlns:s=\"";
    out.append(kSoapEnvelopeNs).append("\" xmlns:tds=\"").append(kDeviceNs).append("\" xmlns:trt=\"");
    out.append(kMediaNs).append("\" xmlns:tt=\"").append(kSchemaNs).append("\" xmlns:wsse=\"");
    out.append(kSecurityNs).append("\" xmlns:wsu=\"").append(kUtilityNs).append("\">");
    if (!header.empty())
        out.append("<s:Header>").append(header).append("</s:Header>");
    out.append("<s:Body>").append(body).append("</s:Body></s:Envelope>");
    return out;
}

std::string PasswordDigest(std::string_view nonce, std::string_view created, std::string_view password)
{
    // The nonce goes in as raw bytes, not as its Base64 text. Each view is copied by length, so
    // zero bytes in the nonce are kept.
    std::string digest = HashBytes(HashKind::kSha1, std::string(nonce) + std::string(created) + std::string(password));
    return digest.empty() ? std::string() : EncodeBase64(digest);
}

std::string FormatUtcTime(std::chrono::system_clock::time_point when)
{
    std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    // gmtime's result is copied at once; the CLI and the workers each call it on their own thread.
    static std::mutex lock;
    {
        std::lock_guard guard(lock);
        if (std::tm* shared = std::gmtime(&seconds))
            utc = *shared;
    }
    // A four-digit year makes 20 characters plus the terminator, which fits.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Uses the prefixes s, wsse and wsu without declaring them, so the result is valid only inside
// SoapEnvelope. The digest takes nonce and created unencoded, while the message carries them as
// Base64 and escaped text; the camera decodes both and must arrive at the same bytes, so the two
// uses have to share the same arguments.
std::string UsernameTokenHeader(std::string_view user, std::string_view password, std::string_view nonce,
                                std::string_view created)
{
    std::string out = "<wsse:Security s:mustUnderstand=\"1\"><wsse:UsernameToken><wsse:Username>";
    out.append(XmlEscaped(user)).append("</wsse:Username><wsse:Password Type=\"").append(kPasswordDigestType);
    out.append("\">").append(PasswordDigest(nonce, created, password)).append("</wsse:Password>");
    out.append("<wsse:Nonce EncodingType=\"").append(kBase64BinaryType).append("\">").append(EncodeBase64(nonce));
    out.append("</wsse:Nonce><wsu:Created>").append(XmlEscaped(created));
    out.append("</wsu:Created></wsse:UsernameToken></wsse:Security>");
    return out;
}

// Looks at direct children only and returns the first match. The pointer leads into this tree and
// lasts only as long as the tree stays alive and unchanged.
const XmlElement* XmlElement::Child(std::string_view elementNs, std::string_view local) const
{
    for (const XmlElement& child : children)
        if (child.Is(elementNs, local))
            return &child;
    return nullptr;
}

// Takes the first match at each step and does not go back to try a later sibling. An empty path
// gives this element itself.
const XmlElement* XmlElement::Find(std::initializer_list<std::pair<std::string_view, std::string_view>> path) const
{
    const XmlElement* at = this;
    for (const auto& [elementNs, local] : path) {
        at = at->Child(elementNs, local);
        if (!at)
            return nullptr;
    }
    return at;
}

std::optional<std::string> XmlElement::AttributeValue(std::string_view local) const
{
    // A qualified attribute is stored with its namespace in the key, so a bare local name does not
    // match it.
    for (const auto& [key, value] : attributes)
        if (key == local)
            return value;
    return std::nullopt;
}

std::optional<XmlElement> ReadXmlTree(std::string_view document, SoapReadError& error)
{
    TreeBuilder builder;
    // What is not XML is said so first, whatever bound its elements passed before
    // the reader gave up (XmlLite and expat give up at different places).
    if (!ReadXml(document, builder) || !builder.root) {
        error = SoapReadError::kNotXml;
        return std::nullopt;
    }
    if (builder.error != SoapReadError::kNone) {
        error = builder.error;
        return std::nullopt;
    }
    error = SoapReadError::kNone;
    return std::move(builder.root);
}

std::optional<XmlElement> ReadSoapBody(std::string_view document, SoapReadError& error)
{
    std::optional<XmlElement> root = ReadXmlTree(document, error);
    if (!root)
        return std::nullopt;
    if (!root->Is(kSoapEnvelopeNs, "Envelope")) {
        error = SoapReadError::kNotEnvelope;
        return std::nullopt;
    }
    const XmlElement* body = root->Child(kSoapEnvelopeNs, "Body");
    if (!body || body->children.empty()) {
        error = SoapReadError::kNoBody;
        return std::nullopt;
    }
    // Returned as a copy, because root and everything below it end with this function. Further
    // elements in the Body are dropped.
    return body->children.front();
}

std::optional<SoapFault> ReadSoapFault(const XmlElement& body)
{
    if (!body.Is(kSoapEnvelopeNs, "Fault"))
        return std::nullopt;
    SoapFault fault;
    if (const XmlElement* code = body.Child(kSoapEnvelopeNs, "Code")) {
        if (const XmlElement* value = code->Child(kSoapEnvelopeNs, "Value"))
            fault.code = value->text;
        // Goes down one nested Subcode at a time, each Value replacing the one before, so the
        // innermost wins. A level without a Value leaves the outer one standing.
        for (const XmlElement* sub = code->Child(kSoapEnvelopeNs, "Subcode"); sub;
             sub = sub->Child(kSoapEnvelopeNs, "Subcode"))
            if (const XmlElement* value = sub->Child(kSoapEnvelopeNs, "Value"))
                fault.subcode = value->text;
    }
    if (const XmlElement* reason = body.Child(kSoapEnvelopeNs, "Reason"))
        if (const XmlElement* text = reason->Child(kSoapEnvelopeNs, "Text"))
            fault.reason = text->text;
    return fault;
}

bool IsLoginFault(const SoapFault& fault)
{
    std::string_view subcode = fault.subcode;
    // Only the end is compared because the sender picks the prefix: "ter:NotAuthorized" matches
    // whatever stands before the colon. An empty subcode matches neither.
    return subcode.ends_with("NotAuthorized") || subcode.ends_with("FailedAuthentication");
}

} // namespace trelvik
