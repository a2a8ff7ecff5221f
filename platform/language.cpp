#include "platform/language.h"

#include "platform/mo_catalogue.h"
#include "platform/program_path.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

namespace trelvik {

namespace {

std::atomic<Language> g_language{Language::kChinese};

// The English catalogue, read once by UseLanguage before any thread shows a text
// and kept to the end: Tr() hands out pointers into it.
const MoCatalogue* g_catalogue = nullptr;

std::string_view Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string_view(value) : std::string_view();
}

// "zh" or "en" as a setting or the variable says it; anything else says nothing.
bool ReadChoice(std::string_view value, Language& language)
{
    if (value == "zh")
        language = Language::kChinese;
    else if (value == "en")
        language = Language::kEnglish;
    else
        return false;
    return true;
}

// The first of CatalogueFolders that holds en/LC_MESSAGES/trelvik.mo.
std::string CatalogueFolder()
{
    std::error_code error;
    for (const std::string& folder : CatalogueFolders(ProgramPath()))
        if (std::filesystem::is_regular_file(std::filesystem::u8path(folder) / "en" / "LC_MESSAGES" / "trelvik.mo", error))
            return folder;
    return {};
}

} // namespace

std::vector<std::string> CatalogueFolders(std::string_view program)
{
    std::vector<std::string> folders;
    if (!program.empty())
        folders.push_back(
            (std::filesystem::path(program).parent_path().parent_path() / TRELVIK_INSTALL_LOCALE_SUBDIR).string());
    folders.emplace_back(TRELVIK_INSTALL_LOCALE_DIR);
    return folders;
}

Language ChooseLanguage(const LanguageSources& sources)
{
    Language language = Language::kChinese;
    if (ReadChoice(sources.setting, language) || ReadChoice(sources.variable, language))
        return language;
    for (std::string_view locale : {sources.lcAll, sources.lcMessages, sources.lang})
        if (!locale.empty())
            return locale.starts_with("en") ? Language::kEnglish : Language::kChinese;
    return Language::kChinese;
}

Language ChooseLanguage(std::string_view setting)
{
    return ChooseLanguage({setting, Environment("TRELVIK_LANGUAGE"), Environment("LC_ALL"),
                           Environment("LC_MESSAGES"), Environment("LANG")});
}

bool UseLanguage(Language language)
{
    if (language == Language::kEnglish) {
        std::string folder = CatalogueFolder();
        if (folder.empty()) {
            g_language = Language::kChinese;
            return false;
        }
        if (!g_catalogue) {
            std::optional<MoCatalogue> catalogue =
                MoCatalogue::Load(folder + "/en/LC_MESSAGES/trelvik.mo");
            if (!catalogue) {
                g_language = Language::kChinese;
                return false;
            }
            g_catalogue = new MoCatalogue(std::move(*catalogue));
        }
    }
    g_language = language;
    return true;
}

void UseChosenLanguage(std::string_view setting, std::string_view program)
{
    if (!UseLanguage(ChooseLanguage(setting)))
        std::cerr << program << ": the English texts (trelvik.mo) are not installed; the texts stay Chinese\n";
}

Language CurrentLanguage()
{
    return g_language;
}

const char* Tr(const char* text)
{
    if (g_language == Language::kChinese || !text || !*text)
        return text;
    const std::string* translation = g_catalogue ? g_catalogue->Find(text) : nullptr;
    return translation ? translation->c_str() : text;
}

std::string_view Tr(std::string_view text)
{
    if (g_language == Language::kChinese || text.empty())
        return text;
    return Tr(text.data());
}

std::string FillText(std::string_view text, std::initializer_list<std::string_view> arguments)
{
    std::string filled;
    filled.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char next = i + 1 < text.size() ? text[i + 1] : '\0';
        std::size_t index = static_cast<std::size_t>(next - '1');
        if (text[i] == '%' && next >= '1' && next <= '9' && index < arguments.size()) {
            filled += arguments.begin()[index];
            ++i;
        } else {
            filled += text[i];
        }
    }
    return filled;
}

} // namespace trelvik
