/*
 * Pulls nodes from XmlLite one by one and tells them as XmlEvents in the order Expat gives:
 * prefixes, element, attributes, content, end, prefixes undone. Names and texts are turned from
 * UTF-16 into UTF-8 on the way. XmlLite has no event for the end of a prefix, so ReadXml keeps a
 * count for each open element.
 */
#include "discovery/xml_reader.h"

#include <windows.h>
#include <objidl.h>
#include <shlwapi.h>
#include <xmllite.h>

#include <string>
#include <vector>

namespace trelvik {

namespace {

using CreateReader = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);

// XmlLite ships with Windows but the toolchain has no import library for it.
CreateReader XmlLiteFactory()
{
    // Looked up once, on the first call, and a failure is remembered too. The library is never
    // unloaded, so the pointer stays valid.
    static CreateReader create = [] {
        HMODULE dll = ::LoadLibraryW(L"xmllite.dll");
        return dll ? reinterpret_cast<CreateReader>(reinterpret_cast<void*>(::GetProcAddress(dll, "CreateXmlReader")))
                   : nullptr;
    }();
    return create;
}

// Owns one COM reference and gives it up at the end of the scope, also on an early return; p stays
// null when creation failed.
template <class T>
struct Released {
    T* p = nullptr;
    ~Released()
    {
        if (p)
            p->Release();
    }
};

std::string Utf8(const WCHAR* text, UINT length)
{
    // WideCharToMultiByte treats a length of 0 as an error, so empty text is answered here.
    if (!text || length == 0)
        return {};
    // The first call only measures, as the lengths differ: a single é is one UTF-16 unit and two
    // bytes.
    int size = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), size, nullptr, nullptr);
    return out;
}

// The namespace declarations the current element makes, told before the element.
int DeclarePrefixes(IXmlReader& reader, XmlEvents& events)
{
    int declared = 0;
    for (HRESULT hr = reader.MoveToFirstAttribute(); hr == S_OK; hr = reader.MoveToNextAttribute()) {
        const WCHAR* prefix = nullptr;
        const WCHAR* local = nullptr;
        const WCHAR* value = nullptr;
        UINT prefixLength = 0, localLength = 0, valueLength = 0;
        reader.GetPrefix(&prefix, &prefixLength);
        reader.GetLocalName(&local, &localLength);
        reader.GetValue(&value, &valueLength);
        std::string p = Utf8(prefix, prefixLength);
        std::string l = Utf8(local, localLength);
        // A declaration xmlns:d has the prefix xmlns and the local name d; a plain xmlns has no
        // prefix and declares the default namespace, told as an empty one.
        if (p == "xmlns")
            events.StartPrefix(l, Utf8(value, valueLength));
        else if (p.empty() && l == "xmlns")
            events.StartPrefix("", Utf8(value, valueLength));
        else
            continue;
        ++declared;
    }
    // Without this the caller would read the namespace and name of an attribute instead of the
    // element's.
    reader.MoveToElement();
    return declared;
}

// The element's other attributes, told after the element.
void TellAttributes(IXmlReader& reader, XmlEvents& events)
{
    for (HRESULT hr = reader.MoveToFirstAttribute(); hr == S_OK; hr = reader.MoveToNextAttribute()) {
        const WCHAR* prefix = nullptr;
        const WCHAR* local = nullptr;
        const WCHAR* ns = nullptr;
        const WCHAR* value = nullptr;
        UINT prefixLength = 0, localLength = 0, nsLength = 0, valueLength = 0;
        reader.GetPrefix(&prefix, &prefixLength);
        reader.GetLocalName(&local, &localLength);
        std::string p = Utf8(prefix, prefixLength);
        std::string l = Utf8(local, localLength);
        if (p == "xmlns" || (p.empty() && l == "xmlns"))
            continue;
        reader.GetNamespaceUri(&ns, &nsLength);
        reader.GetValue(&value, &valueLength);
        std::string name = Utf8(ns, nsLength);
        // An attribute without a prefix is in no namespace, so its name is told bare, without the
        // separator.
        if (!name.empty())
            name += kXmlNsSeparator;
        events.Attribute(name + l, Utf8(value, valueLength));
    }
    reader.MoveToElement();
}

} // namespace

bool ReadXml(std::string_view document, XmlEvents& events)
{
    CreateReader create = XmlLiteFactory();
    if (!create)
        return false;
    Released<IStream> stream{::SHCreateMemStream(reinterpret_cast<const BYTE*>(document.data()),
                                                 static_cast<UINT>(document.size()))};
    Released<IXmlReader> reader;
    // The order matters: the reader is null until the factory succeeds, and document types must be
    // prohibited before the first Read.
    if (!stream.p || FAILED(create(__uuidof(IXmlReader), reinterpret_cast<void**>(&reader.p), nullptr)) ||
        FAILED(reader.p->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit)) ||
        FAILED(reader.p->SetInput(stream.p)))
        return false;
    // Holds how many prefixes each element declared, innermost last.
    std::vector<int> declared; // per open element
    XmlNodeType type;
    HRESULT hr;
    while ((hr = reader.p->Read(&type)) == S_OK) {
        switch (type) {
        case XmlNodeType_Element: {
            // An empty element gets no end node from XmlLite, so its end is told along with its
            // start, below.
            BOOL empty = reader.p->IsEmptyElement();
            int prefixes = DeclarePrefixes(*reader.p, events);
            const WCHAR* ns = nullptr;
            const WCHAR* local = nullptr;
            UINT nsLength = 0, localLength = 0;
            reader.p->GetNamespaceUri(&ns, &nsLength);
            reader.p->GetLocalName(&local, &localLength);
            std::string name = Utf8(ns, nsLength);
            if (!name.empty())
                name += kXmlNsSeparator;
            name += Utf8(local, localLength);
            events.StartElement(name);
            TellAttributes(*reader.p, events);
            if (empty) {
                events.EndElement();
                for (int i = 0; i < prefixes; ++i)
                    events.EndPrefix();
            } else {
                // An element that declares a default namespace and one prefix pushes 2; its end
                // node then makes two EndPrefix calls and pops the entry.
                declared.push_back(prefixes);
            }
            break;
        }
        case XmlNodeType_EndElement:
            events.EndElement();
            if (!declared.empty()) {
                for (int i = 0; i < declared.back(); ++i)
                    events.EndPrefix();
                declared.pop_back();
            }
            break;
        case XmlNodeType_Text:
        case XmlNodeType_CDATA:
        // Whitespace between elements is told as text too, so a handler must expect it.
        case XmlNodeType_Whitespace: {
            const WCHAR* value = nullptr;
            UINT length = 0;
            reader.p->GetValue(&value, &length);
            events.Characters(Utf8(value, length));
            break;
        }
        case XmlNodeType_DocumentType:
            return false;
        // Comments, processing instructions and the XML declaration have no event.
        default:
            break;
        }
    }
    // S_FALSE is the regular end of the input; malformed XML or a prohibited document type leaves
    // a failure code instead.
    return hr == S_FALSE && declared.empty();
}

} // namespace trelvik
