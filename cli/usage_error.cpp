#include "cli/usage_error.h"

#include "cli/cli_context.h"
#include "platform/language.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace trelvik::cli {

namespace {

// Not argv[0]: a message names the program as users type it, not its path.
constexpr std::string_view kProgramName = "trelvik-cli";

// The subcommand the words were for: the last one the parser took, or, for
// words nobody took, the one that was left with them.
const CLI::App* FailingApp(const CLI::App& app, bool extras)
{
    std::vector<const CLI::App*> chain{&app};
    for (;;) {
        std::vector<const CLI::App*> taken =
            chain.back()->get_subcommands([](const CLI::App* sub) { return sub->parsed(); });
        if (taken.empty())
            break;
        chain.push_back(taken.back());
    }
    if (extras)
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            if (!(*it)->remaining().empty())
                return *it;
    return chain.back();
}

// CLI11 words its errors in English; what they name (options, values) is the
// user's own and is kept, the rest is said again in the chosen language.
std::vector<std::string> OptionNames(std::string_view text)
{
    std::vector<std::string> names;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t start = text.find('-', i);
        if (start == std::string_view::npos)
            break;
        bool wordStart = start == 0 || text[start - 1] == ' ' || text[start - 1] == '[' || text[start - 1] == ',';
        std::size_t end = text.find_first_of(" ,:]=", start);
        if (end == std::string_view::npos)
            end = text.size();
        if (wordStart && end > start + 1) {
            std::string name(text.substr(start, end - start));
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(std::move(name));
        }
        i = end;
    }
    return names;
}

std::string Joined(const std::vector<std::string>& items)
{
    std::string joined;
    for (const std::string& item : items) {
        if (!joined.empty())
            joined += ' ';
        joined += item;
    }
    return joined;
}

// The text after the first ": " (CLI11 lists the words it did not expect there).
std::string_view AfterColon(std::string_view text)
{
    std::size_t colon = text.find(": ");
    return colon == std::string_view::npos ? std::string_view() : text.substr(colon + 2);
}

std::string UsageMessage(const CLI::ParseError& error, const CLI::App& failing)
{
    std::string_view what = error.what();
    std::string names = Joined(OptionNames(what));
    if (dynamic_cast<const CLI::ExtrasError*>(&error))
        return FillText(Tr("多余的参数：%1"), {failing.remaining().empty() ? std::string(AfterColon(what))
                                                                           : Joined(failing.remaining())});
    if (dynamic_cast<const CLI::RequiredError*>(&error)) {
        if (what.starts_with("A subcommand") || what.find("subcommands") != std::string_view::npos)
            return Tr("缺少命令");
        if (!names.empty())
            return FillText(Tr("缺少必需的选项：%1"), {names});
        // A missing positional argument is named without dashes.
        std::string_view name = what.substr(0, what.find(' '));
        return FillText(Tr("缺少必需的参数：%1"), {name});
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error))
        return FillText(Tr("选项的值缺少或个数不对：%1"), {names});
    if (dynamic_cast<const CLI::ConversionError*>(&error) || dynamic_cast<const CLI::ValidationError*>(&error))
        return FillText(Tr("选项的值无效：%1"), {names.empty() ? std::string(what) : names});
    if (dynamic_cast<const CLI::ExcludesError*>(&error))
        return FillText(Tr("这些选项不能同时使用：%1"), {names});
    if (dynamic_cast<const CLI::RequiresError*>(&error))
        return FillText(Tr("这些选项须一起使用：%1"), {names});
    return FillText(Tr("命令行有误：%1"), {what});
}

std::string UsageLine(const CLI::App& app, const CLI::App& failing)
{
    std::string name(kProgramName);
    if (&failing != &app)
        name += " " + failing.get_name();
    std::string usage = CLI::Formatter().make_usage(&failing, name);
    constexpr std::string_view kPrefix = "Usage: ";
    std::size_t at = usage.find(kPrefix);
    if (at != std::string::npos)
        usage = usage.substr(at + kPrefix.size());
    while (!usage.empty() && (usage.back() == '\n' || usage.back() == ' '))
        usage.pop_back();
    return FillText(Tr("用法：%1"), {usage}) + "\n" + FillText(Tr("“%1 --help”列出全部选项"), {name});
}

} // namespace

int FinishParse(CLI::App& app, const CLI::ParseError& error, std::ostream& out, std::ostream& err)
{
    // Help and the version: CLI11 prints them itself.
    if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success))
        return app.exit(error, out, err);
    // A command's own refusal has said why already.
    if (dynamic_cast<const CLI::RuntimeError*>(&error))
        return error.get_exit_code();
    const CLI::App& failing = *FailingApp(app, dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr);
    err << kProgramName << ": " << UsageMessage(error, failing) << "\n" << UsageLine(app, failing) << std::endl;
    return kExitUsage;
}

} // namespace trelvik::cli
