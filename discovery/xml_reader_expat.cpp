/*
 * Turns Expat's callbacks into XmlEvents calls, made in document order while ReadXml runs. The
 * callbacks find their reader through the user data pointer, and the one for a document type ends
 * the parse.
 */
#include "discovery/xml_reader.h"

#include <expat.h>

#include <memory>

namespace trelvik {

namespace {

// Lives on ReadXml's stack, which is enough because Expat calls back only inside XML_Parse.
struct ExpatReading {
    XML_Parser parser = nullptr;
    XmlEvents* events = nullptr;
    bool refused = false;
};

ExpatReading& Of(void* self)
{
    return *static_cast<ExpatReading*>(self);
}

void XMLCALL StartElement(void* self, const XML_Char* name, const XML_Char** attributes)
{
    Of(self).events->StartElement(name);
    // Names and values alternate in one array that ends with a null name.
    for (; attributes && attributes[0]; attributes += 2)
        Of(self).events->Attribute(attributes[0], attributes[1] ? attributes[1] : "");
}

void XMLCALL EndElement(void* self, const XML_Char*)
{
    Of(self).events->EndElement();
}

void XMLCALL CharacterData(void* self, const XML_Char* data, int length)
{
    // The text has no terminating null, and one run of text may come in several calls.
    Of(self).events->Characters({data, static_cast<std::size_t>(length)});
}

void XMLCALL StartNamespace(void* self, const XML_Char* prefix, const XML_Char* uri)
{
    // The default namespace comes with a null prefix.
    Of(self).events->StartPrefix(prefix ? prefix : "", uri ? uri : "");
}

void XMLCALL EndNamespace(void* self, const XML_Char*)
{
    Of(self).events->EndPrefix();
}

void XMLCALL RefuseDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    Of(self).refused = true;
    // XML_FALSE makes the stop final, so XML_Parse returns an error.
    XML_StopParser(Of(self).parser, XML_FALSE);
}

} // namespace

bool ReadXml(std::string_view document, XmlEvents& events)
{
    std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreateNS(nullptr, kXmlNsSeparator),
                                                                        &XML_ParserFree);
    if (!parser)
        return false;
    ExpatReading reading{parser.get(), &events};
    XML_SetUserData(reading.parser, &reading);
    XML_SetElementHandler(reading.parser, &StartElement, &EndElement);
    XML_SetCharacterDataHandler(reading.parser, &CharacterData);
    XML_SetNamespaceDeclHandler(reading.parser, &StartNamespace, &EndNamespace);
    XML_SetStartDoctypeDeclHandler(reading.parser, &RefuseDoctype);
    XML_SetParamEntityParsing(reading.parser, XML_PARAM_ENTITY_PARSING_NEVER);
    // The whole document is the final chunk, so an element left open, or no root at all, is an
    // error. Its size must fit an int.
    return XML_Parse(reading.parser, document.data(), static_cast<int>(document.size()), XML_TRUE) == XML_STATUS_OK &&
           !reading.refused;
}

} // namespace trelvik
