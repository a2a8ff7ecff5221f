#include "platform/mo_catalogue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using trelvik::MoCatalogue;

namespace {

// Writes a .mo file as msgfmt lays it out: header, table of originals, table of
// translations, then the texts, each followed by a NUL.
std::string BuildMo(const std::vector<std::pair<std::string, std::string>>& entries, bool bigEndian)
{
    auto word = [bigEndian](std::string& out, uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            int shift = bigEndian ? 24 - 8 * i : 8 * i;
            out += static_cast<char>((value >> shift) & 0xFF);
        }
    };
    const uint32_t count = static_cast<uint32_t>(entries.size());
    const uint32_t originals = 28;
    const uint32_t translations = originals + 8 * count;
    uint32_t textAt = translations + 8 * count;
    std::string header, tables, texts;
    word(header, 0x950412de);
    word(header, 0);
    word(header, count);
    word(header, originals);
    word(header, translations);
    word(header, 0);
    word(header, 0);
    std::string originalTable, translationTable;
    for (const auto& [original, translation] : entries) {
        word(originalTable, static_cast<uint32_t>(original.size()));
        word(originalTable, textAt + static_cast<uint32_t>(texts.size()));
        texts += original + '\0';
    }
    for (const auto& [original, translation] : entries) {
        word(translationTable, static_cast<uint32_t>(translation.size()));
        word(translationTable, textAt + static_cast<uint32_t>(texts.size()));
        texts += translation + '\0';
    }
    return header + originalTable + translationTable + texts;
}

const std::vector<std::pair<std::string, std::string>> kEntries = {
    {"", "Content-Type: text/plain; charset=UTF-8\n"},
    {"已修改", "Changed"},
    {"丢失 %1 个回复", "%1 replies lost"},
    {std::string("个设备") + '\0' + "个设备们", std::string("device") + '\0' + "devices"},
    {"未译", ""},
};

} // namespace

TEST(MoCatalogue, ReadsEitherByteOrder)
{
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        std::optional<MoCatalogue> catalogue = MoCatalogue::Parse(BuildMo(kEntries, bigEndian));
        ASSERT_TRUE(catalogue);
        struct Case {
            std::string original;
            const char* translation; // nullptr: none
        };
        const Case cases[] = {
            {"已修改", "Changed"},
            {"丢失 %1 个回复", "%1 replies lost"},
            {"个设备", "device"}, // a plural answers with its first form
            {"未译", nullptr},     // an empty translation is none
            {"", nullptr},         // the header is not a translation
            {"已修", nullptr},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.original);
            const std::string* found = catalogue->Find(c.original);
            if (c.translation) {
                ASSERT_NE(found, nullptr);
                EXPECT_EQ(*found, c.translation);
            } else {
                EXPECT_EQ(found, nullptr);
            }
        }
    }
}

TEST(MoCatalogue, RefusesWhatIsNotACatalogue)
{
    const std::string good = BuildMo(kEntries, false);
    std::string badMagic = good;
    badMagic[0] = 0;
    std::string laterRevision = good;
    laterRevision[6] = 1; // major revision 1
    std::string textOutside = good;
    textOutside[28 + 8 + 7] = 0x7F; // second original's offset far past the end
    std::string countTooLarge = good;
    countTooLarge[9] = 0x10;
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"shorter than a header", good.substr(0, 12)},
        {"bad magic", badMagic},
        {"later major revision", laterRevision},
        {"text outside the file", textOutside},
        {"count past the tables", countTooLarge},
        {"cut in the texts", good.substr(0, good.size() - 5)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(MoCatalogue::Parse(bytes));
    }
}

// The catalogue this build compiled from po/en.po, as the programs read it.
TEST(MoCatalogue, ReadsTheBuildsCatalogue)
{
    std::optional<MoCatalogue> catalogue = MoCatalogue::Load(TRELVIK_TEST_CATALOGUE_FILE);
    ASSERT_TRUE(catalogue);
    const std::string* changed = catalogue->Find("已修改");
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(*changed, "Changed");
    EXPECT_GT(catalogue->Size(), 50u);
    EXPECT_FALSE(MoCatalogue::Load(TRELVIK_TEST_CATALOGUE_FILE + std::string(".missing")));
}
