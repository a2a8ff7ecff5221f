// The main window's layout as every front end takes it: dialog units to pixels,
// the font's base units, the template's places and what the dialog adds to them.
#include "frontend/dialog_template.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

namespace trelvik {
namespace {

TEST(DialogUnitsTest, MapsWithTheBaseUnitsRoundingToNearest)
{
    struct Case {
        DluRect place;
        DialogBaseUnits base;
        PixelRect expected;
    };
    const Case cases[] = {
        {{0, 0, kDialogWidthDlu, kDialogHeightDlu}, {6, 13}, {0, 0, 704, 613}},
        {{15, 194, 50, 14}, {6, 13}, {23, 315, 75, 23}},
        {{454, 1, 13, 11}, {6, 13}, {681, 2, 20, 18}},
        // Halves round away from zero: 1 * 6 / 4 = 1.5 and 1 * 12 / 8 = 1.5.
        {{1, 1, 1, 1}, {6, 12}, {2, 2, 2, 2}},
        {{-1, -1, 2, 2}, {6, 12}, {-2, -2, 3, 3}},
        // Larger units (a larger system font) stretch every place alike.
        {{15, 194, 50, 14}, {8, 16}, {30, 388, 100, 28}},
    };
    for (const Case& c : cases) {
        PixelRect r = MapDialogRect(c.place, c.base);
        EXPECT_EQ(std::tie(r.x, r.y, r.width, r.height),
                  std::tie(c.expected.x, c.expected.y, c.expected.width, c.expected.height))
            << c.place.x << "," << c.place.y << " at " << c.base.cx << "x" << c.base.cy;
    }
}

TEST(DialogUnitsTest, BaseUnitsAndTheSubstituteFontsFit)
{
    struct Case {
        int lettersWidth; // the 52 letters' whole advance
        int lineHeight;
        int cx;           // the horizontal base unit they give
        bool fits;        // a substitute this size keeps the template's units
    };
    const Case cases[] = {
        {312, 13, 6, true},   // exactly 6 on average
        {285, 13, 5, true},   // 5.48 rounds to 5
        {286, 13, 6, true},   // 5.5 rounds up
        {313, 13, 6, false},  // rounds to 6 but is wider on average
        {312, 14, 6, false},  // a line too high
        {364, 13, 7, false},
    };
    for (const Case& c : cases) {
        DialogBaseUnits units = BaseUnitsFromLetters(c.lettersWidth, c.lineHeight);
        EXPECT_EQ(units.cx, c.cx) << c.lettersWidth;
        EXPECT_EQ(units.cy, c.lineHeight) << c.lettersWidth;
        EXPECT_EQ(FitsTemplateUnits(c.lettersWidth, c.lineHeight), c.fits) << c.lettersWidth << " " << c.lineHeight;
    }
    EXPECT_EQ(std::string(kBaseUnitLetters).size(), static_cast<std::size_t>(kBaseUnitLetterCount));
}

bool Overlap(const DluRect& a, const DluRect& b)
{
    return a.x < b.x + b.cx && b.x < a.x + a.cx && a.y < b.y + b.cy && b.y < a.y + a.cy;
}

bool Inside(const DluRect& place)
{
    return place.x >= 0 && place.y >= 0 && place.x + place.cx <= kDialogWidthDlu &&
           place.y + place.cy <= kDialogHeightDlu;
}

TEST(DialogTemplateTest, ControlsHaveDistinctIdsAndLieInTheWindow)
{
    std::set<int> ids;
    for (const ControlTemplate& control : kDialog102Controls) {
        if (control.id != IDC_STATIC) {
            EXPECT_TRUE(ids.insert(control.id).second) << "id " << control.id << " twice";
        }
        EXPECT_TRUE(Inside({control.x, control.y, control.cx, control.cy})) << control.id;
    }
    for (const RuntimeText& text : kRuntimeTexts)
        EXPECT_TRUE(ids.contains(text.id)) << "a runtime text for no control: " << text.id;
}

TEST(DialogTemplateTest, AddedLinesAndFieldsCoverNoShownControl)
{
    struct Added {
        const char* name;
        DluRect place;
    };
    const Added added[] = {
        {"count line", kCountLineDlu},     {"loss line", kShortfallLineDlu},
        {"filter label", kFilterLabelDlu}, {"filter field", kFilterFieldDlu},
        {"automatic search", kAutoRefreshBoxDlu},
    };
    for (std::size_t i = 0; i < std::size(added); ++i) {
        EXPECT_TRUE(Inside(added[i].place)) << added[i].name;
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_FALSE(Overlap(added[i].place, added[j].place)) << added[i].name << " on " << added[j].name;
        // The line under the list has always crossed the hidden 获取, which never shows.
        for (const ControlTemplate& control : kDialog102Controls) {
            if (!control.hidden) {
                EXPECT_FALSE(Overlap(added[i].place, {control.x, control.y, control.cx, control.cy}))
                    << added[i].name << " on " << control.id;
            }
        }
    }
}

TEST(CaptionDragTest, OnlyTheTopBandMovesTheWindow)
{
    struct Case {
        const char* name;
        int y;
        bool moves;
    };
    const Case cases[] = {
        {"top", 0, true}, {"last band row", 25, true}, {"first body row", 26, false}, {"body", 300, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsCaptionDragY(c.y), c.moves) << c.name;
}

} // namespace
} // namespace trelvik
