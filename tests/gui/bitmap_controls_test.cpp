// The bitmap button and the colour label, drawn over a parent with a known
// background and read back pixel by pixel.
#include "ui/qt/controls/bit_button_nl.h"
#include "ui/qt/controls/color_static.h"
#include "gui_test_support.h"

#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace trelvik {
namespace {

using test::WaitUntil;
using namespace std::chrono_literals;

// The six colours differ from one another, so a single pixel tells which picture is showing, or
// that the button left the host's background bare.
const QColor kParent(255, 0, 255);
const QColor kNormal(255, 0, 0);
const QColor kMark(255, 255, 0); // the normal picture's top-left pixel
const QColor kPressed(0, 0, 255);
const QColor kHover(0, 255, 0);
const QColor kDisabled(0, 128, 128);

// The default side of 20 is smaller than the fixture's 30 by 30 button, which leaves a strip where
// stretching or stray drawing would show.
QImage Solid(const QColor& color, int size = 20)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// The one odd pixel makes position testable: a picture of a single colour would look the same at
// (0, 0) and (1, 1) after a one-pixel shift.
QImage NormalPicture()
{
    QImage image = Solid(kNormal);
    image.setPixelColor(0, 0, kMark);
    return image;
}

std::string Describe(const QColor& c)
{
    return QStringLiteral("rgb(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue()).toStdString();
}

// Moves the pointer onto `widget` at `pos` through the window system, from a
// point outside its window: a pointer already there would send no move at all.
void PointTo(QWidget* widget, const QPoint& pos)
{
    QCursor::setPos(widget->window()->geometry().bottomRight() + QPoint(50, 50));
    QTest::mouseMove(widget, pos);
}

// A top-level window filled with one colour, holding the widget under test.
class HostFixture : public ::testing::Test {
protected:
    // The background comes from the palette's Window colour and needs autofill on. At 200 by 100
    // the host leaves room beside the control for points that are clearly off it.
    void SetUp() override
    {
        host.resize(200, 100);
        QPalette palette = host.palette();
        palette.setColor(QPalette::Window, kParent);
        host.setPalette(palette);
        host.setAutoFillBackground(true);
    }

    // Tests call this themselves once the pictures and state are set. A failed ASSERT here leaves
    // only this helper; the calling test carries on.
    void Show()
    {
        host.show();
        // A widget reports focus only in the active window, so the focus tests depend on this line
        // as well as on the window being exposed.
        QApplication::setActiveWindow(&host);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }

    // What the host shows in `area` (host coordinates), children included.
    QImage Snapshot(const QRect& area) { return host.grab(area).toImage(); }

    // What is on the screen, as the window system last received it.
    QImage OnScreen()
    {
        // This reads pixels already on the screen, whereas Snapshot's grab() renders the widgets
        // anew and so could not show leftovers of an earlier drawing.
        return host.screen()->grabWindow(host.winId()).toImage();
    }

    QWidget host;
};

// ---- CBitButtonNL ---------------------------------------------------------

class BitButtonTest : public HostFixture {
protected:
    // The button covers 10 to 39 in both host directions. It is not shown yet, so that a test can
    // choose its pictures first.
    void SetUp() override
    {
        HostFixture::SetUp();
        button = new CBitButtonNL(QStringLiteral("X"), &host);
        button->setGeometry(10, 10, 30, 30);
    }

    // Grabbing through the host, not the button, lets the parent's colour appear wherever the
    // button paints nothing. Coordinates in the result start at the button's top-left corner.
    QImage Button() { return Snapshot(button->geometry()); }

    QColor At(int x, int y) { return Button().pixelColor(x, y); }

    // Waits until the button shows `color` at (x, y).
    ::testing::AssertionResult Shows(int x, int y, const QColor& color)
    {
        // State changes reach the picture through later events, hence a wait and not a single
        // look. The failure message takes a new snapshot, so its colour is the one found after the
        // wait ended.
        if (WaitUntil([&] { return At(x, y) == color; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "at " << x << "," << y << " expected " << Describe(color) << ", got "
                                             << Describe(At(x, y));
    }

    // Owned by the host as its Qt parent, so the fixture does not delete it.
    CBitButtonNL* button = nullptr;
};

// With a 20-pixel picture on a 30-pixel button, (19, 19) is the picture's last pixel and (20, 20)
// the first one beyond it. The test then walks through hover, press, release and leaving in that
// order, each step starting from the state before.
TEST_F(BitButtonTest, ShowsThePictureOfEachStateAtItsOwnSize)
{
    ASSERT_TRUE(button->SetBitmaps(NormalPicture(), Solid(kPressed), Solid(kHover)));
    Show();
    EXPECT_TRUE(Shows(0, 0, kMark));
    EXPECT_TRUE(Shows(19, 19, kNormal));
    EXPECT_TRUE(Shows(20, 20, kParent)) << "no stretching: the rest of the button shows the parent";
    EXPECT_TRUE(Shows(29, 5, kParent));

    PointTo(button, QPoint(5, 5));
    EXPECT_TRUE(Shows(5, 5, kHover)) << "the pointer over the button";
    EXPECT_TRUE(button->IsMouseOnButton());

    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
    // Looked for at (0, 0) because the normal picture has its mark there: the pressed colour on
    // that pixel proves the picture was swapped, not moved.
    EXPECT_TRUE(Shows(0, 0, kPressed)) << "pressed, over the button";
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(Shows(5, 5, kHover)) << "released, still over it";

    // The point (160, 90) is off the button but still inside the host.
    PointTo(&host, QPoint(160, 90));
    EXPECT_TRUE(Shows(5, 5, kNormal)) << "the pointer left the button";
    EXPECT_FALSE(button->IsMouseOnButton());
}

TEST_F(BitButtonTest, PressedPictureShowsWhereverThePointerIs)
{
    ASSERT_TRUE(button->SetBitmaps(NormalPicture(), Solid(kPressed), Solid(kHover)));
    Show();
    // Held down by the keyboard: the pointer is nowhere near.
    button->setDown(true);
    button->update();
    EXPECT_TRUE(Shows(5, 5, kPressed));
}

TEST_F(BitButtonTest, ADragFromOutsideDoesNotLightTheButton)
{
    ASSERT_TRUE(button->SetBitmaps(NormalPicture(), Solid(kPressed), Solid(kHover)));
    Show();
    // The press starts on the host at (150, 50), outside the button, so the move that follows
    // reaches the button in the middle of someone else's press.
    QTest::mousePress(&host, Qt::LeftButton, {}, QPoint(150, 50));
    QTest::mouseMove(button, QPoint(5, 5));
    EXPECT_FALSE(button->IsMouseOnButton());
    EXPECT_TRUE(Shows(5, 5, kNormal));
    // Ends the press so that no mouse button stays held when the next test starts.
    QTest::mouseRelease(&host, Qt::LeftButton, {}, QPoint(150, 50));
}

TEST_F(BitButtonTest, LosingTheFocusEndsTheHover)
{
    ASSERT_TRUE(button->SetBitmaps(NormalPicture(), Solid(kPressed), Solid(kHover)));
    // Has no pictures; it exists to take the focus away from the button under test.
    auto* other = new CBitButtonNL(&host);
    other->setGeometry(100, 10, 30, 30);
    Show();
    // The button must hold the focus first, or giving it to the other one would take nothing from
    // it. The pointer stays at (5, 5) to the end, so only the focus change can explain the normal
    // picture.
    button->setFocus();
    PointTo(button, QPoint(5, 5));
    ASSERT_TRUE(Shows(5, 5, kHover));
    other->setFocus();
    EXPECT_TRUE(Shows(5, 5, kNormal));
}

// The normal picture is drawn from (1, 1): its mark moves there, (0, 0) is uncovered, its last
// pixel moves from 19 to 20 and 21 shows the parent. The hover picture is supplied to show that it
// does not stand in for the missing pressed one.
TEST_F(BitButtonTest, PressedWithoutPressedPictureMovesTheNormalOneByAPixel)
{
    ASSERT_TRUE(button->SetBitmaps(NormalPicture(), {}, Solid(kHover)));
    Show();
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(Shows(1, 1, kMark));
    EXPECT_TRUE(Shows(0, 0, kParent));
    EXPECT_TRUE(Shows(20, 20, kNormal));
    EXPECT_TRUE(Shows(21, 21, kParent));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(Shows(0, 0, kMark)) << "back in place once released";
}

TEST_F(BitButtonTest, DisabledWithoutItsPictureShowsTheNormalOneGreyedInPlace)
{
    ASSERT_TRUE(button->SetBitmaps(NormalPicture(), Solid(kPressed), Solid(kHover)));
    button->setEnabled(false);
    Show();
    // Waits for the mark to change before taking the one snapshot that all the pixel checks below
    // share.
    ASSERT_TRUE(WaitUntil([&] { return At(0, 0) != kMark; }));
    QImage shown = Button();
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            QColor c = shown.pixelColor(x, y);
            // The sum is 0 for a pure grey, and 12 leaves room for rounding. An ungreyed picture
            // fails clearly: red (255, 0, 0) gives 255, and so does the yellow mark.
            ASSERT_LE(std::abs(c.red() - c.green()) + std::abs(c.green() - c.blue()), 12)
                << "not grey at " << x << "," << y << ": " << Describe(c);
        }
    // Red and yellow differ in brightness, so their greys differ too. Had the picture moved by a
    // pixel, (0, 0) would show the parent's magenta and fail the loop above.
    EXPECT_NE(shown.pixelColor(0, 0), shown.pixelColor(1, 1)) << "the mark stays at the top-left corner";
    EXPECT_EQ(shown.pixelColor(20, 20), kParent);
}

TEST_F(BitButtonTest, DisabledPictureWhenHeld)
{
    ASSERT_TRUE(button->SetBitmaps(NormalPicture(), Solid(kPressed), Solid(kHover), Solid(kDisabled)));
    button->setEnabled(false);
    Show();
    EXPECT_TRUE(Shows(0, 0, kDisabled));
}

TEST_F(BitButtonTest, LargerPictureIsClippedAtTheRightAndBottom)
{
    // At 13 by 11 the button spans 10 to 22 across and 10 to 20 down in the host, so (23, 10) and
    // (10, 21), read below, are the first host pixels past its right and bottom edges.
    button->setGeometry(10, 10, 13, 11);
    ASSERT_TRUE(button->SetBitmaps(NormalPicture()));
    Show();
    EXPECT_TRUE(Shows(12, 10, kNormal));
    EXPECT_EQ(Snapshot(QRect(23, 10, 1, 1)).pixelColor(0, 0), kParent);
    EXPECT_EQ(Snapshot(QRect(10, 21, 1, 1)).pixelColor(0, 0), kParent);
}

TEST_F(BitButtonTest, WithoutANormalPictureItHoldsNoneAndDrawsNothing)
{
    // Gives the button pictures to lose; otherwise the empty slots below would prove nothing about
    // the second call.
    ASSERT_TRUE(button->SetBitmaps(NormalPicture(), Solid(kPressed)));
    // A null normal picture is accepted, not reported as a failure, yet it empties every slot,
    // including the pressed and hover pictures passed in the same call.
    EXPECT_TRUE(button->SetBitmaps(QImage(), Solid(kPressed), Solid(kHover)));
    for (auto slot : {CBitButtonNL::kNormal, CBitButtonNL::kPressed, CBitButtonNL::kHover, CBitButtonNL::kDisabled})
        EXPECT_TRUE(button->Bitmap(slot).isNull()) << "slot " << slot;
    Show();
    EXPECT_TRUE(Shows(0, 0, kParent));
    EXPECT_TRUE(Shows(15, 15, kParent)) << "no frame, no face, no text";
}

TEST_F(BitButtonTest, AFileThatIsNoPictureLeavesNoPictureAtAll)
{
    QTemporaryDir dir;
    QString good = dir.filePath(QStringLiteral("normal.bmp"));
    QString bad = dir.filePath(QStringLiteral("hover.bmp"));
    ASSERT_TRUE(NormalPicture().save(good, "BMP"));
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // This file exists and opens but cannot be decoded, a different failure from the missing file
    // tried further down.
    file.write("not a picture");
    // Closing flushes the text to disk before the button reads the file.
    file.close();

    ASSERT_TRUE(button->SetBitmaps(good));
    EXPECT_FALSE(button->Bitmap(CBitButtonNL::kNormal).isNull());
    // The normal picture is good and the pressed one is left out, so the hover file alone causes
    // the failure. The picture loaded just before must go as well, and a later good call must work
    // again.
    EXPECT_FALSE(button->SetBitmaps(good, QString(), bad));
    EXPECT_TRUE(button->Bitmap(CBitButtonNL::kNormal).isNull());
    EXPECT_FALSE(button->SetBitmaps(dir.filePath(QStringLiteral("missing.bmp"))));
    EXPECT_TRUE(button->SetBitmaps(good));
    EXPECT_EQ(button->Bitmap(CBitButtonNL::kNormal).size(), QSize(20, 20));
}

TEST_F(BitButtonTest, ClickFocusesTheButtonBeforeTheParentsHandler)
{
    auto* other = new QPushButton(&host);
    other->setGeometry(100, 10, 30, 30);
    Show();
    other->setFocus();
    bool focusedFirst = false;
    // The focus is sampled inside the handler, because by the time mouseClick returns it could no
    // longer tell which came first.
    QObject::connect(button, &QPushButton::clicked, &host, [&] { focusedFirst = button->hasFocus(); });
    button->setFocusPolicy(Qt::TabFocus); // a press alone does not focus it
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(focusedFirst);
}

// ---- text over the picture ------------------------------------------------

// Bounding box of the pixels of one colour.
QRect Extent(const QImage& image, const QColor& color)
{
    // Starts null, and uniting a null rectangle with a pixel gives that pixel, so no match returns
    // an empty box. Pixels at (2, 3) and (5, 4) give x 2 to 5 and y 3 to 4. The match is exact, so
    // blended edge pixels do not count.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == color.rgb())
                box |= QRect(x, y, 1, 1);
    return box;
}

class BitButtonTextTest : public BitButtonTest {
protected:
    void SetUp() override
    {
        BitButtonTest::SetUp();
        button->setGeometry(10, 10, 120, 60);
        button->setText(QStringLiteral("Ping"));
        QFont font = button->TextFont();
        font.setPixelSize(16);
        font.setStyleStrategy(QFont::NoAntialias); // pure colours to count
        // All three text colours are black, so a change of state cannot change the colour the
        // tests search for. No picture is set, which leaves the text alone on the parent's
        // background.
        button->SetLogFont(font).SetShowText(true).SetTextColors(Qt::black, Qt::black, Qt::black);
    }
};

TEST_F(BitButtonTextTest, TextIsCentredAndMovesWithThePress)
{
    Show();
    ASSERT_TRUE(WaitUntil([&] { return !Extent(Button(), Qt::black).isEmpty(); }));
    QRect resting = Extent(Button(), Qt::black);
    // The middle of a 120 by 60 button is (60, 30). The tolerance allows for the uneven ink of the
    // word, whose "g" reaches below the line.
    EXPECT_NEAR(resting.center().x(), 60, 3);
    EXPECT_NEAR(resting.center().y(), 30, 4);

    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(WaitUntil([&] { return Extent(Button(), Qt::black) != resting; }));
    // Exact, unlike the centring check: the same box one pixel right and down, with no change in
    // size.
    EXPECT_EQ(Extent(Button(), Qt::black), resting.translated(1, 1));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(5, 5));
}

TEST_F(BitButtonTextTest, ShadowFallsAtItsOffsetAndNotWhilePressed)
{
    button->SetTextShadow(true, 3, 2).SetShadowColor(QColor(0, 0, 200));
    Show();
    ASSERT_TRUE(WaitUntil([&] { return !Extent(Button(), QColor(0, 0, 200)).isEmpty(); }));
    QRect text = Extent(Button(), Qt::black);
    QRect shadow = Extent(Button(), QColor(0, 0, 200));
    // The bottom-right corners are compared because the text covers part of its shadow. The
    // shadow's last column and row lie 3 and 2 pixels beyond the text, where nothing can cover
    // them.
    EXPECT_EQ(shadow.bottomRight(), text.bottomRight() + QPoint(3, 2));

    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(WaitUntil([&] { return Extent(Button(), QColor(0, 0, 200)).isEmpty(); }));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(5, 5));
}

TEST_F(BitButtonTextTest, DisabledTextIsEmbossedUnlessTurnedOff)
{
    button->setEnabled(false);
    Show();
    QColor light = QApplication::palette(button).color(QPalette::Active, QPalette::Light);
    QColor dark = QApplication::palette(button).color(QPalette::Active, QPalette::Dark);
    ASSERT_TRUE(WaitUntil([&] { return !Extent(Button(), dark).isEmpty(); }));
    // The light copy lies one pixel right of and below the dark one. Corners are compared because
    // the copies overlap elsewhere.
    EXPECT_EQ(Extent(Button(), light).bottomRight(), Extent(Button(), dark).bottomRight() + QPoint(1, 1));
    EXPECT_TRUE(Extent(Button(), Qt::black).isEmpty());

    button->SetEmbossDisabled(false);
    EXPECT_TRUE(WaitUntil([&] { return !Extent(Button(), Qt::black).isEmpty(); }));
    EXPECT_TRUE(Extent(Button(), dark).isEmpty());
}

TEST_F(BitButtonTextTest, FontSettersChainAndChangeTheText)
{
    Show();
    ASSERT_TRUE(WaitUntil([&] { return !Extent(Button(), Qt::black).isEmpty(); }));
    QRect plain = Extent(Button(), Qt::black);
    CBitButtonNL& same = button->SetFontBold(true).SetFontItalic(true).SetFontUnderline(true);
    EXPECT_EQ(&same, button);
    EXPECT_TRUE(button->TextFont().bold());
    EXPECT_TRUE(button->TextFont().italic());
    EXPECT_TRUE(button->TextFont().underline());
    EXPECT_TRUE(WaitUntil([&] { return Extent(Button(), Qt::black) != plain; }));
    button->SetFontSize(20);
    // The fixture set the size in pixels, for which Qt reports a point size of -1, so reading 20
    // shows that the point size replaced it.
    EXPECT_EQ(button->TextFont().pointSize(), 20);
    EXPECT_TRUE(button->TextFont().bold()) << "the rest of the font stays";
}

// ---- CColorStatic ---------------------------------------------------------

class ColorStaticTest : public HostFixture {
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        // Twelve wide letters at 20 pixels fill most of the label, which leaves plenty of old ink
        // to find if a later change fails to erase it.
        label = new CColorStatic(QStringLiteral("WWWWWWWWWWWW"), &host);
        label->setGeometry(10, 10, 180, 40);
        QFont font = label->font();
        font.setPixelSize(20);
        font.setStyleStrategy(QFont::NoAntialias);
        label->setFont(font);
    }

    QImage LabelOnScreen() { return OnScreen().copy(label->geometry()); }

    CColorStatic* label = nullptr;
};

TEST_F(ColorStaticTest, DrawsInItsOwnColourWithNoBackground)
{
    EXPECT_EQ(label->TextColor(), QApplication::palette(label).color(QPalette::Active, QPalette::ButtonText))
        << "until set, the system's button text colour";
    label->SetTextColor(Qt::white);
    label->update();
    Show();
    ASSERT_TRUE(WaitUntil([&] { return !Extent(LabelOnScreen(), Qt::white).isEmpty(); }));
    QImage shown = LabelOnScreen();
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            QColor c = shown.pixelColor(x, y);
            // Only two colours may occur. A filled background would bring in a third, and so would
            // smoothed letter edges, which is why the fixture turns antialiasing off.
            ASSERT_TRUE(c == Qt::white || c == kParent) << "at " << x << "," << y << ": " << Describe(c);
        }
}

struct LabelChange {
    const char* name;
    std::function<void(CColorStatic&)> change;
    int maxWidth; // of the white pixels afterwards; the old text spans the whole label
};

// Makes a failure print the case's name, where GoogleTest would otherwise dump the struct's bytes.
void PrintTo(const LabelChange& c, std::ostream* os)
{
    *os << c.name;
}

class ColorStaticChangeTest : public ColorStaticTest, public ::testing::WithParamInterface<LabelChange> {};

TEST_P(ColorStaticChangeTest, LeavesNoTraceOfTheLongerText)
{
    label->SetTextColor(Qt::white);
    Show();
    // The long text must really have been painted before the change, or there would be no old
    // pixels to leave behind and the test would pass for nothing.
    ASSERT_TRUE(WaitUntil([&] { return Extent(LabelOnScreen(), Qt::white).width() > 100; }))
        << "the long text is on the screen";
    GetParam().change(*label);
    // The window's own picture, not a fresh rendering: stale pixels would show here.
    EXPECT_TRUE(WaitUntil([&] {
        // An empty box also has a small width, so a label that vanished altogether has to be ruled
        // out separately.
        QRect text = Extent(LabelOnScreen(), Qt::white);
        return !text.isEmpty() && text.width() <= GetParam().maxWidth;
    })) << "white spans " << Extent(LabelOnScreen(), Qt::white).width() << " pixels";
}

// The limits leave slack: one "W" at 20 pixels fits well within 40, and twelve at 6 pixels take
// about 72 of the 120 allowed if a letter is about as wide as its font size.
INSTANTIATE_TEST_SUITE_P(
    Changes, ColorStaticChangeTest,
    ::testing::Values(LabelChange{"shorter_text", [](CColorStatic& l) { l.setText(QStringLiteral("W")); }, 40},
                      LabelChange{"smaller_font",
                                  [](CColorStatic& l) {
                                      QFont font = l.font();
                                      font.setPixelSize(6);
                                      l.setFont(font);
                                  },
                                  120}),
    [](const ::testing::TestParamInfo<LabelChange>& info) { return std::string(info.param.name); });

} // namespace
} // namespace trelvik
