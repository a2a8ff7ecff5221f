#pragma once
// SOAP 1.2 messages as ONVIF devices speak them: the envelope this client sends,
// the WS-Security UsernameToken that logs it in, and the answer read into a small
// tree under fixed bounds.
#include "discovery/ws_discovery.h" // kSoapEnvelopeNs

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelvik {

inline constexpr std::string_view kDeviceNs = "http://www.onvif.org/ver10/device/wsdl";
inline constexpr std::string_view kMediaNs = "http://www.onvif.org/ver10/media/wsdl";
inline constexpr std::string_view kSchemaNs = "http://www.onvif.org/ver10/schema";
inline constexpr std::string_view kSecurityNs =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
inline constexpr std::string_view kUtilityNs =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
inline constexpr std::string_view kPasswordDigestType =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest";
inline constexpr std::string_view kBase64BinaryType =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary";
inline constexpr std::string_view kSoapContentType = "application/soap+xml; charset=utf-8";

// Bounds on an answer's tree: deeper or larger documents are refused, not read.
inline constexpr std::size_t kSoapMaxDepth = 48;
inline constexpr std::size_t kSoapMaxElements = 20000;

std::string XmlEscaped(std::string_view text);

// The envelope around `body`, declaring the prefixes tds, trt, tt, wsse and wsu;
// `header` goes in a Header when it is not empty.
std::string SoapEnvelope(std::string_view header, std::string_view body);

// Base64(SHA-1(nonce + created + password)); empty when the hash failed.
std::string PasswordDigest(std::string_view nonce, std::string_view created, std::string_view password);

// A UTC time as xsd:dateTime with seconds and a Z ("2026-12-18T10:25:08Z").
std::string FormatUtcTime(std::chrono::system_clock::time_point when);

// The Security header with a UsernameToken: `nonce` raw, `created` as written.
std::string UsernameTokenHeader(std::string_view user, std::string_view password, std::string_view nonce,
                                std::string_view created);

// One element of an answer: its namespace, local name, attributes, the text
// directly inside it (edge blanks trimmed) and its children.
struct XmlElement {
    std::string ns;
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes; // local name (qualified ones ns + '\1' + name), value
    std::string text;
    std::vector<XmlElement> children;

    bool Is(std::string_view elementNs, std::string_view local) const { return ns == elementNs && name == local; }
    const XmlElement* Child(std::string_view elementNs, std::string_view local) const;
    // The path of children below this one, each in `elementNs`... given pairwise.
    const XmlElement* Find(std::initializer_list<std::pair<std::string_view, std::string_view>> path) const;
    std::optional<std::string> AttributeValue(std::string_view local) const;
};

enum class SoapReadError { kNone, kNotXml, kTooDeep, kTooLarge, kNotEnvelope, kNoBody };

// The document as a tree; a document type, deeper nesting or more elements than
// the bounds allow, or anything not well-formed is refused.
std::optional<XmlElement> ReadXmlTree(std::string_view document, SoapReadError& error);

// The first element inside the envelope's Body; nothing, with the reason, when
// the document is no SOAP 1.2 envelope with a body.
std::optional<XmlElement> ReadSoapBody(std::string_view document, SoapReadError& error);

struct SoapFault {
    std::string code;    // e.g. "env:Sender"
    std::string subcode; // the innermost Subcode's value, e.g. "ter:NotAuthorized"
    std::string reason;  // the first Reason text
};

// The fault, when `body` is one.
std::optional<SoapFault> ReadSoapFault(const XmlElement& body);

// Whether a fault says the login was refused (a subcode ending in NotAuthorized
// or FailedAuthentication).
bool IsLoginFault(const SoapFault& fault);

} // namespace trelvik
