#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace trelvik {

// The texts users read are written in Chinese in the code; English comes from
// the gettext catalogue po/en.po, compiled at build time.
enum class Language { kChinese, kEnglish };

// Where the choice comes from, most binding first. Empty means not given.
struct LanguageSources {
    std::string_view setting;    // the setting Language: "zh" or "en"
    std::string_view variable;   // TRELVIK_LANGUAGE: "zh" or "en"
    std::string_view lcAll;      // LC_ALL
    std::string_view lcMessages; // LC_MESSAGES
    std::string_view lang;       // LANG
};

// The setting, else the variable (a value other than zh or en counts as not
// given), else the first locale variable that is set: "en..." is English;
// anything else, C and POSIX included, keeps the Chinese texts.
Language ChooseLanguage(const LanguageSources& sources);

// The choice for this process: `setting` and the environment.
Language ChooseLanguage(std::string_view setting);

// Where the English catalogue (en/LC_MESSAGES/trelvik.mo) is looked for, first
// found first: beside the program at the path `program` (../share/locale from its
// folder; none when `program` is empty), then under the install prefix configured
// at build time. Nothing else: a catalogue rewords every message, so it comes only
// from where the program itself was put.
std::vector<std::string> CatalogueFolders(std::string_view program);

// Makes Tr() answer in `language` from now on. Call before any thread that
// shows texts starts. Returns false (and keeps Chinese) when English was asked
// for but its catalogue is not installed.
bool UseLanguage(Language language);
Language CurrentLanguage();

// What a program does at start, once it has read the settings: chooses by
// `setting` and the environment, and says on standard error, under
// `program`'s name, when English was chosen but is not installed.
void UseChosenLanguage(std::string_view setting, std::string_view program);

// A marked text in the language in use: the text itself in Chinese, else its
// translation (or the text, where the catalogue has none). The argument is a
// whole literal marked with Tr or TrNoop, so that the catalogue has it and it
// ends in a NUL; the answer lives as long as the process.
const char* Tr(const char* text);
std::string_view Tr(std::string_view text);

// Marks a text kept in a constant or table for translating where it is shown.
constexpr const char* TrNoop(const char* text)
{
    return text;
}

// `text` with %1 .. %9 replaced by the arguments, so that a translation may
// put them in another order. A % before any other character stays as it is.
std::string FillText(std::string_view text, std::initializer_list<std::string_view> arguments);

} // namespace trelvik
