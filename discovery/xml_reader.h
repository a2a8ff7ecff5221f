#pragma once

#include <string_view>

namespace trelvik {

// An element's name arrives as its namespace, this character and its local name;
// no XML name holds it.
inline constexpr char kXmlNsSeparator = '\x01';

// What a namespace-aware reading of a document meets, in order.
class XmlEvents {
public:
    virtual ~XmlEvents() = default;
    virtual void StartElement(std::string_view name) = 0;
    // Each attribute of the element just started, other than namespace
    // declarations; its name is written as an element's is.
    virtual void Attribute(std::string_view /*name*/, std::string_view /*value*/) {}
    virtual void EndElement() = 0;
    virtual void Characters(std::string_view text) = 0;
    // A namespace declaration, before the element that makes it; undone after its end.
    virtual void StartPrefix(std::string_view prefix, std::string_view uri) = 0;
    virtual void EndPrefix() = 0;
};

// Reads `document` whole. A document type is refused, so nothing is expanded and
// nothing fetched. False when the document is not well-formed or has one. Expat
// reads it on Linux (xml_reader_expat.cpp), Windows' own XmlLite on Windows
// (xml_reader_xmllite.cpp).
bool ReadXml(std::string_view document, XmlEvents& events);

} // namespace trelvik
