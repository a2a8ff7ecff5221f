// The window's look: the drawn resources, the background, the transparent
// labels, the title, the close button's pictures and the caption drag.
#include "ui/qt/dialog_skin.h"
#include "ui/qt/dialog_units.h"
#include "ui/qt/trelvik_dlg.h"
#include "ui/qt/controls/bit_button_nl.h"
#include "ui/qt/controls/color_static.h"
#include "ui/qt/controls/sort_list_ctrl.h"
#include "dialog_harness.h"
#include "gui_test_support.h"
#include "res/skin_resources.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QHeaderView>
#include <QLabel>
#include <QTest>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace trelvik {
namespace {

using test::Control;
using test::WaitUntil;
using namespace std::chrono_literals;

// Compared exactly, both in the bitmap itself and in the grabbed window: the first row of the
// upper band, its last row, and the grey below it.
const QColor kBandTop(116, 129, 167);
const QColor kBandBottom(32, 43, 76);
const QColor kBody(192, 192, 192);

std::string Describe(const QColor& c)
{
    return QStringLiteral("rgb(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue()).toStdString();
}

// ---- the drawn resources --------------------------------------------------

struct BitmapCase {
    // Also becomes the end of the test's name, so it has to be unique within the suite and made of
    // letters, digits and underscores.
    const char* name;
    int id;
    int width;
    int height;
    int bitsPerPixel;
};

// gtest finds this by argument-dependent lookup; without it a failing case would be shown as the
// raw bytes of the struct.
void PrintTo(const BitmapCase& c, std::ostream* os)
{
    *os << c.name;
}

class BitmapResourceTest : public ::testing::TestWithParam<BitmapCase> {};

// Builds the number from the highest byte down: 20 03 00 00 (hex) gives 0, 0, 3 and then 0x320 =
// 800. The cast to uint8_t keeps bytes above 0x7F from being sign-extended where char is signed.
// The caller must make sure that offset + size lies within the array; at most four bytes fit.
uint32_t LittleEndian(const QByteArray& bytes, int offset, int size)
{
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | static_cast<uint8_t>(bytes[offset + i]);
    return value;
}

TEST_P(BitmapResourceTest, IsAnUncompressedBitmapOfItsSizeAndDepth)
{
    const BitmapCase& c = GetParam();
    QFile file(ResourcePath(c.id));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << ResourcePath(c.id).toStdString();
    QByteArray bytes = file.readAll();
    // 14 bytes of file header and 40 of info header. The fixed offsets below are read without
    // further checks, so a shorter file must stop the test here.
    ASSERT_GE(bytes.size(), 54);
    EXPECT_EQ(bytes.left(2), QByteArray("BM"));
    EXPECT_EQ(LittleEndian(bytes, 18, 4), static_cast<uint32_t>(c.width));
    // The height field is signed in the format and negative for a bitmap stored top row first;
    // read as unsigned, such a file would fail here.
    EXPECT_EQ(LittleEndian(bytes, 22, 4), static_cast<uint32_t>(c.height));
    EXPECT_EQ(LittleEndian(bytes, 28, 2), static_cast<uint32_t>(c.bitsPerPixel));
    EXPECT_EQ(LittleEndian(bytes, 30, 4), 0u) << "uncompressed";
    // The checks above read the raw file; this one goes through the loader, which has to arrive at
    // the same size.
    EXPECT_EQ(LoadBitmapResource(c.id).size(), QSize(c.width, c.height));
}

INSTANTIATE_TEST_SUITE_P(Bitmaps, BitmapResourceTest,
                         ::testing::Values(BitmapCase{"background_141", IDB_BK, 800, 600, 24},
                                           BitmapCase{"close_pressed_142", IDB_CLOSE_DOWN, 20, 20, 8},
                                           BitmapCase{"close_hover_143", IDB_CLOSE_OVER, 20, 20, 4},
                                           BitmapCase{"close_144", IDB_CLOSE, 20, 20, 8}),
                         [](const ::testing::TestParamInfo<BitmapCase>& info) { return std::string(info.param.name); });

TEST(SkinResourceTest, BackgroundHasTheTwoBandsAndTheGreyBody)
{
    QImage background = LoadBitmapResource(IDB_BK);
    ASSERT_FALSE(background.isNull());
    // Left edge, middle and right edge, to show that the bands run across the full width.
    for (int x : {0, 400, 799}) {
        EXPECT_EQ(background.pixelColor(x, 0), kBandTop);
        // Rows 0 to 24 are the band, 25 to 586 the body and 587 to 599 the lower band; the pixel
        // checks sit on both sides of the first border.
        EXPECT_EQ(background.pixelColor(x, 24), kBandBottom);
        EXPECT_EQ(background.pixelColor(x, 25), kBody);
        EXPECT_EQ(background.pixelColor(x, 586), kBody);
        // Blue falls from 167 to 76 over the band. Equal neighbours are allowed, a rise is not, so
        // the exact steps of the gradient stay open.
        for (int y = 1; y < 25; ++y)
            ASSERT_LE(background.pixelColor(x, y).blue(), background.pixelColor(x, y - 1).blue()) << "row " << y;
        for (int y = 587; y < 600; ++y) {
            QColor c = background.pixelColor(x, y);
            // The grey body has a difference of 0 between blue and red, so a margin of 30 tells
            // the band from it without fixing its colours.
            ASSERT_GT(c.blue(), c.red() + 30) << "blue at row " << y << ": " << Describe(c);
        }
    }
}

TEST(SkinResourceTest, CloseButtonPicturesShowTheirCrosses)
{
    // Middle of the cross, and the corner of the ground.
    QImage normal = LoadBitmapResource(IDB_CLOSE);
    QImage pressed = LoadBitmapResource(IDB_CLOSE_DOWN);
    QImage hover = LoadBitmapResource(IDB_CLOSE_OVER);
    // Margins rather than exact colours: the pictures may be redrawn as long as the cross stays
    // red and the ground blue. A grey pixel meets neither.
    auto reddish = [](QColor c) { return c.red() > c.green() + 60 && c.red() > c.blue() + 60; };
    auto bluish = [](QColor c) { return c.blue() > c.red() + 20; };
    EXPECT_TRUE(reddish(normal.pixelColor(10, 10))) << Describe(normal.pixelColor(10, 10));
    EXPECT_TRUE(bluish(normal.pixelColor(0, 0)));
    EXPECT_TRUE(reddish(pressed.pixelColor(10, 10)));
    // Compared with the resting picture at the same pixel, so what is tested is the visible change
    // on pressing, not a particular shade.
    EXPECT_LT(pressed.pixelColor(10, 10).red(), normal.pixelColor(10, 10).red()) << "a darker red";
    EXPECT_TRUE(bluish(pressed.pixelColor(10, 3))) << "the disc";
    EXPECT_LT(pressed.pixelColor(10, 3).lightness(), normal.pixelColor(10, 3).lightness()) << "a darker blue";
    QColor pink = hover.pixelColor(10, 10);
    // The high floors for green and blue separate this pale tone from the full red of the resting
    // cross, and red above green rules out white.
    EXPECT_TRUE(pink.red() > 230 && pink.green() > 150 && pink.blue() > 150 && pink.red() > pink.green())
        << "pale pink: " << Describe(pink);
    EXPECT_TRUE(bluish(hover.pixelColor(0, 0)));
}

TEST(SkinResourceTest, IconIsOne32PixelImageWithAlpha)
{
    QImage icon(ResourcePath(IDR_MAINFRAME));
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.size(), QSize(32, 32));
    EXPECT_TRUE(icon.hasAlphaChannel());
    // Transparent at the corner and opaque in the middle: an alpha channel that is present but
    // unused would fail one of the two.
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0) << "rounded corners";
    EXPECT_EQ(qAlpha(icon.pixel(16, 16)), 255);
}

// ---- the dialog -----------------------------------------------------------

class SkinDialogTest : public test::DialogHarness {
protected:
    void SetUp() override
    {
        CreateDialog();
        dlg->move(100, 80);
        // The name before :: is looked up among types and namespaces only, so this is the
        // harness's enumeration and not the Shown() method below. The pixel and mouse tests need
        // the window exposed before they start.
        ShowDialog(Shown::kActivatedAndExposed);
    }

    // Paints the window anew at each call. An image taken earlier does not follow later changes,
    // so grab again after driving a control.
    QImage Shown() { return dlg->grab().toImage(); }
    QWidget* Item(int id) { return GetDlgItem(dlg.get(), id); }

    // Where the dialog template puts a control, converted to pixels with the dialog's own base
    // units, so the expectation follows the font in use. An id that the template lacks gives an
    // empty rectangle, which no visible control's geometry equals.
    QRect TemplatePlace(int id)
    {
        for (const ControlTemplate& control : kDialog102Controls)
            if (control.id == id)
                return ToPixels(control, dlg->BaseUnits());
        return {};
    }
};

TEST_F(SkinDialogTest, IsAFramelessWindowWithItsIcon)
{
    Qt::WindowFlags flags = dlg->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowTitleHint));
    // windowType() takes the type bits as a whole, which testing a single flag would not do, since
    // Qt::Window's bit is also part of types such as Qt::Dialog and Qt::Popup.
    EXPECT_EQ(dlg->windowType(), Qt::Window) << "a window of its own keeps its taskbar entry";
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Quarnis"));
    ASSERT_FALSE(dlg->windowIcon().isNull());
    EXPECT_TRUE(dlg->windowIcon().availableSizes().contains(QSize(32, 32)));
}

TEST_F(SkinDialogTest, BackgroundIsStretchedOverTheWholeClientArea)
{
    QImage shown = Shown();
    const int w = shown.width(), h = shown.height();
    const int x = w / 2; // between the title and the close button, above the list
    EXPECT_EQ(shown.pixelColor(x, 0), kBandTop);
    EXPECT_EQ(shown.pixelColor(0, 0), kBandTop);

    // Stays -1 if no grey row is found in the top quarter. Until then each row must be no bluer
    // than the one above, so stretching may repeat or blend rows but not reorder them.
    int firstBody = -1;
    for (int y = 1; y < h / 4 && firstBody < 0; ++y) {
        if (shown.pixelColor(x, y) == kBody)
            firstBody = y;
        else
            ASSERT_LE(shown.pixelColor(x, y).blue(), shown.pixelColor(x, y - 1).blue()) << "row " << y;
    }
    ASSERT_GT(firstBody, 0) << "no grey body under the band";
    // For a window 450 pixels high, 25 * 450 / 600 = 18.75, so the body may begin at row 18 or 19,
    // depending on how the scaling rounds.
    EXPECT_NEAR(firstBody, 25.0 * h / 600, 1.0) << "rows 0 to 24 of 600, stretched to " << h;
    EXPECT_EQ(shown.pixelColor(x, firstBody - 1), kBandBottom);

    EXPECT_EQ(shown.pixelColor(w - 3, h / 2), kBody);
    EXPECT_EQ(shown.pixelColor(w - 1, h - 1), kBandBottom);
    // A little above the bottom edge, in proportion to the height: with 600 rows this is row 593,
    // inside the lower band that starts at 587.
    QColor lowBand = shown.pixelColor(x, h - 1 - h / 100);
    EXPECT_GT(lowBand.blue(), lowBand.red() + 30) << Describe(lowBand);
}

// Every pixel of a label is the body's grey or darker: no lighter box around
// the text.
TEST_F(SkinDialogTest, LabelsAndTheCheckBoxShowTheBackgroundThrough)
{
    QImage shown = Shown();
    for (int id : {IDC_ST_NEW_IP, IDC_ST_NETMASK, IDC_ST_GATEWAY, IDC_ST_ORIG_IP, IDC_ST_UPGRADE, IDC_ST_FIRM_VER,
                   IDC_ST_P2P, IDC_ST_P2P_ID, IDC_ST_P2P_PASSWORD, IDC_ST_P2P_SERVER}) {
        QRect r = Item(id)->geometry();
        int darkest = 255;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                QColor c = shown.pixelColor(x, y);
                // Black text blended over grey 192 can only get darker, so any channel above 192
                // would be a background the label painted itself.
                ASSERT_TRUE(c.red() <= 192 && c.green() <= 192 && c.blue() <= 192)
                    << "control " << id << " at " << x << "," << y << ": " << Describe(c);
                // Equal channels also mean that the text is smoothed in greys; colour fringes from
                // subpixel smoothing would fail here.
                ASSERT_TRUE(c.red() == c.green() && c.green() == c.blue()) << "black text on grey: " << Describe(c);
                darkest = std::min(darkest, c.red());
            }
        // An empty label would pass both checks above with a darkest value of 192; this one shows
        // that text was really drawn.
        EXPECT_LT(darkest, 60) << "control " << id << " shows its text in black";
    }
    QRect box = Item(IDC_CK_DHCP)->geometry();
    // Only the outermost rows are compared, because the box's indicator and text in between have
    // colours of their own.
    for (int x = box.left(); x <= box.right(); ++x) {
        EXPECT_EQ(shown.pixelColor(x, box.top()), kBody) << "DHCP box, top row, x " << x;
        EXPECT_EQ(shown.pixelColor(x, box.bottom()), kBody) << "DHCP box, bottom row, x " << x;
    }
}

TEST_F(SkinDialogTest, TitleIsWhiteOnTheBandInA14PixelSimSunCell)
{
    auto* title = Control<CColorStatic>(dlg.get(), IDC_ST_TITLE);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Belvane"));
    // Compared with the template's place, so a skin that moves or resizes the label to fit its
    // font is noticed.
    EXPECT_EQ(title->geometry(), TemplatePlace(IDC_ST_TITLE));
    EXPECT_EQ(title->TextColor(), QColor(Qt::white));

    QFontMetrics metrics(title->font());
    // Ascent plus descent is the height of the character cell. A font asked for 14 pixels of em
    // size would usually come out taller than that.
    EXPECT_NEAR(metrics.ascent() + metrics.descent(), 14, 1) << "cell height, not em";
    QString family = QFontInfo(title->font()).family();
    // The machine decides which branch runs: with SimSun installed nothing else is accepted,
    // otherwise the substitute must at least cover simplified Chinese.
    if (QFontDatabase::families().contains(QStringLiteral("SimSun")))
        EXPECT_EQ(family, QStringLiteral("SimSun"));
    else
        EXPECT_TRUE(QFontDatabase::writingSystems(family).contains(QFontDatabase::SimplifiedChinese))
            << "without SimSun, a CJK face, not " << family.toStdString();

    QImage shown = Shown();
    QRect r = title->geometry();
    int white = 0; // pixels of the text, nearly white where a stroke covers them
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            QColor c = shown.pixelColor(x, y);
            // The band's brightest blue is 167, so no background pixel can reach 220 and be
            // counted as text.
            if (std::min({c.red(), c.green(), c.blue()}) >= 220)
                ++white;
            // Between the band colour of this row and white: no box of another colour.
            QColor band = shown.pixelColor(shown.width() / 2, y);
            ASSERT_TRUE(c.red() >= band.red() - 1 && c.blue() >= band.blue() - 1)
                << "at " << x << "," << y << ": " << Describe(c) << " over " << Describe(band);
        }
    EXPECT_GT(white, 10);
    // No stroke reaches the label's top row, so there the band must show through unchanged over
    // the full width.
    for (int x = r.left(); x <= r.right(); ++x)
        EXPECT_EQ(shown.pixelColor(x, r.top()), shown.pixelColor(shown.width() / 2, r.top())) << "x " << x;
}

// Glyph 0 is the empty box a font draws for a character it does not have.
QString MissingCharacters(const QString& text, const QFont& font)
{
    // Works on the laid-out text, because the layout also applies font fallback: a run's raw font
    // is the one that would really draw it. The result is empty when every character has a glyph,
    // otherwise it has one entry for each missing one.
    QTextLayout layout(text, font);
    layout.beginLayout();
    // The layout has no glyph runs until its lines are created; createLine() returns an invalid
    // line once the text is used up.
    while (layout.createLine().isValid()) {
    }
    layout.endLayout();
    QString missing;
    int glyphs = 0;
    for (const QGlyphRun& run : layout.glyphRuns())
        for (quint32 glyph : run.glyphIndexes()) {
            ++glyphs;
            if (glyph == 0)
                missing += QStringLiteral(" (in %1)").arg(run.rawFont().familyName());
        }
    // Without this, a text that produced no runs would give an empty string and count as complete.
    return glyphs == 0 ? QStringLiteral("no glyphs at all") : missing;
}

TEST_F(SkinDialogTest, ChineseTextsHaveTheirGlyphs)
{
    // Each text is paired with the font of the widget that shows it, since a glyph missing from
    // one font may exist in another.
    std::vector<std::pair<QString, QFont>> texts;
    for (const ControlTemplate& control : kDialog102Controls) {
        QWidget* widget = Item(control.id);
        // IDC_STATIC is shared by controls that need no id of their own, so looking it up would
        // not lead to a particular widget.
        if (control.id == IDC_STATIC || !widget)
            continue;
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            texts.emplace_back(button->text(), button->font());
        else if (auto* label = qobject_cast<QLabel*>(widget))
            texts.emplace_back(label->text(), label->font());
    }
    CSortListCtrl& list = dlg->DeviceList();
    for (int column = 0; column < list.model()->columnCount(); ++column)
        texts.emplace_back(list.model()->headerData(column, Qt::Horizontal).toString(), list.horizontalHeader()->font());
    // The title shown is Latin text, so the title font gets a Chinese sample of its own.
    texts.emplace_back(QStringLiteral("搜索固件升级"), TitleFont());

    int chinese = 0;
    for (const auto& [text, font] : texts) {
        if (text.trimmed().isEmpty())
            continue;
        // 4E00 to 9FFF is the main block of Chinese characters; one of them is enough for the text
        // to count.
        if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; }))
            ++chinese;
        EXPECT_EQ(MissingCharacters(text, font), QString()) << text.toStdString();
    }
    // Guards against a collection that came out empty or all Latin, for which the loop above would
    // pass without testing anything.
    EXPECT_GT(chinese, 10);
}

struct CloseState {
    const char* name;
    int bitmapId;
    // Brings the button into the state with simulated mouse input. The pressed case leaves the
    // button held down, and the test has to release it.
    std::function<void(CBitButtonNL*)> drive;
};

void PrintTo(const CloseState& c, std::ostream* os)
{
    *os << c.name;
}

// Takes only the parameter interface: TestWithParam would bring in a second testing::Test base
// beside the one of the dialog fixture.
class CloseButtonTest : public SkinDialogTest, public ::testing::WithParamInterface<CloseState> {};

TEST_P(CloseButtonTest, ShowsItsPictureClippedToTheButton)
{
    auto* close = Control<CBitButtonNL>(dlg.get(), IDC_BT_CLOSE);
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->geometry(), TemplatePlace(IDC_BT_CLOSE));
    EXPECT_EQ(close->text(), QStringLiteral("X"));
    GetParam().drive(close);

    // The pictures are stored with palettes of 4 or 8 bits. Both sides are converted to one format
    // so that the comparison is about colours only.
    QImage expected = LoadBitmapResource(GetParam().bitmapId).convertToFormat(QImage::Format_RGB32);
    QRect r = close->geometry();
    // The button may be smaller than the picture. With a button of 17 by 15, only the top left 17
    // by 15 of the 20 by 20 pixels are compared.
    int w = std::min(r.width(), expected.width()), h = std::min(r.height(), expected.height());
    auto matches = [&] {
        QImage shown = dlg->grab(QRect(r.topLeft(), QSize(w, h))).toImage().convertToFormat(QImage::Format_RGB32);
        return shown == expected.copy(0, 0, w, h);
    };
    // Grabs again at every poll, since the change of picture may come with a later event than the
    // mouse input that causes it.
    EXPECT_TRUE(WaitUntil(matches));
    // True for the pressed case only. The release outside the button ends the press without
    // closing the dialog while the fixture still uses it.
    if (close->isDown()) {
        // Let go away from it: no click, the dialog stays.
        QTest::mouseMove(close, QPoint(-50, 50));
        QTest::mouseRelease(close, Qt::LeftButton, {}, QPoint(-50, 50));
        EXPECT_FALSE(dlg->HasShutDown());
    }
}

INSTANTIATE_TEST_SUITE_P(
    States, CloseButtonTest,
    ::testing::Values(CloseState{"resting", IDB_CLOSE, [](CBitButtonNL*) {}},
                      CloseState{"pointer_over", IDB_CLOSE_OVER,
                                 [](CBitButtonNL* b) {
                                     // From outside the window: a pointer already there sends no move.
                                     QCursor::setPos(b->window()->geometry().bottomRight() + QPoint(50, 50));
                                     QTest::mouseMove(b, QPoint(3, 3));
                                 }},
                      CloseState{"pressed", IDB_CLOSE_DOWN,
                                 [](CBitButtonNL* b) { QTest::mousePress(b, Qt::LeftButton, {}, QPoint(3, 3)); }}),
    [](const ::testing::TestParamInfo<CloseState>& info) { return std::string(info.param.name); });

TEST_F(SkinDialogTest, CloseButtonStillEndsTheProgram)
{
    // A full press and release inside the button, the counterpart of the release outside it in the
    // test above.
    QTest::mouseClick(Control<CBitButtonNL>(dlg.get(), IDC_BT_CLOSE), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_FALSE(dlg->isVisible());
    // The dialog object is still there after closing, merely hidden and shut down, so it can be
    // asked.
    EXPECT_TRUE(dlg->HasShutDown());
}

// ---- caption drag ---------------------------------------------------------

struct PressCase {
    const char* name;
    int controlId; // 0: the dialog itself
    int y;         // dialog client y of the press
    bool moves;
};

void PrintTo(const PressCase& c, std::ostream* os)
{
    *os << c.name;
}

// Combines the dialog fixture with a parameter in the same way as CloseButtonTest.
class DialogDragTest : public SkinDialogTest, public ::testing::WithParamInterface<PressCase> {};

// Offscreen there is no window system move: the dialog follows the pointer itself.
TEST_P(DialogDragTest, PressInTheBandDragsTheWindow)
{
    const PressCase& c = GetParam();
    // For a control the press is sent to the control itself, so the case passes only if the press
    // still reaches the dialog's drag handling.
    QWidget* target = c.controlId ? Item(c.controlId) : dlg.get();
    QPoint atDialog(c.controlId ? target->geometry().center().x() : dlg->width() / 2, c.y);
    // Cases give y in dialog coordinates, while mouse events want those of the target: with a
    // title starting at y 4, a press at 12 becomes 8.
    QPoint at = target->mapFrom(dlg.get(), atDialog);
    QPoint start = dlg->pos();
    const QPoint step(40, 30);

    QTest::mousePress(target, Qt::LeftButton, {}, at);
    QTest::mouseMove(target, at + step);
    QTest::mouseRelease(target, Qt::LeftButton, {}, at + step);
    if (c.moves) {
        EXPECT_TRUE(WaitUntil([&] { return dlg->pos() == start + step; }))
            << "at " << dlg->pos().x() << "," << dlg->pos().y();
    } else {
        // There is no change to wait for, so pending events are handled first; a move that was
        // merely delayed would then show.
        QCoreApplication::processEvents();
        EXPECT_EQ(dlg->pos(), start);
    }
    // The drag ends with the release: a later move does nothing.
    QPoint after = dlg->pos();
    // Sent without a button held, so it would move the window only if the drag state had outlived
    // the release.
    QTest::mouseMove(dlg.get(), QPoint(5, 5));
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg->pos(), after);
}

// Rows 25 and 26 pin the border exactly: the last row that drags the window and the first that
// does not. The title case lies within the band, where a label covers the dialog.
INSTANTIATE_TEST_SUITE_P(Presses, DialogDragTest,
                         ::testing::Values(PressCase{"band", 0, 10, true}, PressCase{"last_band_row", 0, 25, true},
                                           PressCase{"first_body_row", 0, 26, false},
                                           PressCase{"through_the_title", IDC_ST_TITLE, 12, true}),
                         [](const ::testing::TestParamInfo<PressCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace trelvik
