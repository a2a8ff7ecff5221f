#pragma once
// Dialog units: how a template's places become pixels, whatever draws the window.

namespace trelvik {

// Dialog units to pixels: x and widths by a quarter of the horizontal base unit,
// y and heights by an eighth of the vertical one, each rounded to nearest.
struct DialogBaseUnits {
    int cx;
    int cy;
};

// A place in dialog units: left, top, width, height.
struct DluRect {
    int x, y, cx, cy;
};

struct PixelRect {
    int x, y, width, height;
};

constexpr int MulDivRound(int value, int numerator, int denominator)
{
    long long product = static_cast<long long>(value) * numerator;
    long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator : -((-product + half) / denominator));
}

constexpr PixelRect MapDialogRect(int x, int y, int cx, int cy, DialogBaseUnits base)
{
    return {MulDivRound(x, base.cx, 4), MulDivRound(y, base.cy, 8), MulDivRound(cx, base.cx, 4),
            MulDivRound(cy, base.cy, 8)};
}

// The base units of the template's font (8-point MS Sans Serif), 6 by 13.
inline constexpr DialogBaseUnits kTemplateBaseUnits{6, 13};

// The 52 Latin letters whose average width gives the horizontal base unit.
inline constexpr const char* kBaseUnitLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
inline constexpr int kBaseUnitLetterCount = 52;

// Base units of a font the way dialogs compute them: the average width of the 52
// letters (`lettersWidth`, their whole advance in pixels), rounded, and the line height.
constexpr DialogBaseUnits BaseUnitsFromLetters(int lettersWidth, int lineHeight)
{
    return {(lettersWidth / 26 + 1) / 2, lineHeight};
}

// Whether a substitute font fits the template: its letters on average no wider
// than the template's (not merely rounded to it) and its line no higher. The
// texts were fitted to the template's font.
constexpr bool FitsTemplateUnits(int lettersWidth, int lineHeight)
{
    return lettersWidth <= kBaseUnitLetterCount * kTemplateBaseUnits.cx && lineHeight <= kTemplateBaseUnits.cy;
}

// A substitute font is shrunk by this step, down to this size, until it fits.
inline constexpr double kSubstitutePointStep = 0.5;
inline constexpr double kSmallestSubstitutePoints = 5.0;

// A place in dialog units as pixels.
constexpr PixelRect MapDialogRect(const DluRect& place, DialogBaseUnits base)
{
    return MapDialogRect(place.x, place.y, place.cx, place.cy, base);
}

} // namespace trelvik
