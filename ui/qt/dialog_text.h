#pragma once

#include "platform/language.h"

#include <QString>

#include <string_view>

namespace trelvik {

// A UTF-8 text from the core (a message, a field a device sent) as the dialog shows it.
inline QString Text(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// A marked dialog text in the language in use.
inline QString TrText(const char* text)
{
    return Text(Tr(text));
}

} // namespace trelvik
