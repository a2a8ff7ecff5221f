// The custom controls: the sortable list and its header, the column widths from
// the profile, the address-entry field.
#include "ui/qt/controls/dlg_ctrl_id.h"
#include "ui/qt/controls/ip_address_ctrl.h"
#include "ui/qt/controls/sort_list_ctrl.h"
#include "gui_test_support.h"
#include "platform/ipv4.h"
#include "tests/support/little_endian.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace trelvik {
namespace {

using test::LittleEndianInts;
using test::WaitUntil;

// ---- sortable list ----------------------------------------------------------

class SortListTest : public ::testing::Test {
protected:
    // The id and the columns come before LoadColumnInfo, which looks for stored widths under the
    // control's id; ProfileTest below shows this with the entry named 1000.
    void SetUp() override
    {
        SetDlgCtrlID(&list, 1000);
        list.SetExtendedStyle(CSortListCtrl::LVS_EX_FULLROWSELECT | CSortListCtrl::LVS_EX_GRIDLINES);
        for (int i = 0; i < 9; ++i)
            list.InsertColumn(i, QStringLiteral("c%1").arg(i), CSortListCtrl::LVCFMT_LEFT, 60);
        list.LoadColumnInfo();
    }

    // A row whose address is `ip`, column 2 `text` and column 4 `port`.
    int Add(const QString& ip, const QString& text = QStringLiteral("x"), const QString& port = QStringLiteral("80"))
    {
        // The count is read before the insertion, so the first row is numbered "1". The return
        // value is the new row's index, or -1 when the list refuses the row.
        int n = list.GetItemCount();
        return list.AddItem({QString::number(n + 1), QStringLiteral("IPCAMERA "), text, ip, port,
                             QStringLiteral("554"), QStringLiteral("00:00:00:00:00:00"), QStringLiteral("1"),
                             QStringLiteral("7")});
    }

    QStringList Column(int column) const
    {
        QStringList texts;
        for (int row = 0; row < list.GetItemCount(); ++row)
            texts << list.GetItemText(row, column);
        return texts;
    }

    // The rows keep their address in column 3, as the device list does.
    CSortListCtrl list{3};
};

TEST_F(SortListTest, RowsKeepNineTextsAndOwnerValue)
{
    EXPECT_EQ(list.GetNumCols(), 9);
    // Two texts do not fill nine columns, so the row is refused. The next one gets index 0, which
    // shows that the refused row left nothing behind.
    EXPECT_EQ(list.AddItem({QStringLiteral("too"), QStringLiteral("few")}), -1);
    int row = Add(QStringLiteral("10.0.0.1"));
    ASSERT_EQ(row, 0);
    ASSERT_NE(list.GetItemData(row), nullptr);
    EXPECT_EQ(list.GetItemData(row)->dwData, 0u);
    EXPECT_EQ(list.GetItemData(row)->ppszTexts.size(), 9u);
    EXPECT_EQ(list.GetItemText(row, 3), QStringLiteral("10.0.0.1"));
    // The fixture's two extended styles seen through Qt: full-row select becomes row selection,
    // and grid lines become the view's grid.
    EXPECT_EQ(list.selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(list.selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_TRUE(list.showGrid());
}

TEST_F(SortListTest, AddressColumnSortsByValue)
{
    for (const char* ip : {"192.168.1.10", "192.168.1.9", "10.0.0.5", "192.168.0.1", "10.0.0.5"})
        Add(QString::fromLatin1(ip));
    list.OnColumnClick(3);
    EXPECT_EQ(Column(3), (QStringList{"10.0.0.5", "10.0.0.5", "192.168.0.1", "192.168.1.9", "192.168.1.10"}));
    list.OnColumnClick(3);
    EXPECT_EQ(Column(3), (QStringList{"192.168.1.10", "192.168.1.9", "192.168.0.1", "10.0.0.5", "10.0.0.5"}));
}

// The owner decides the shape: three columns with the address in column 1 take
// rows of three texts and sort column 1 by address, column 2 as text.
TEST(SortListShapeTest, ColumnsAndAddressColumnComeFromTheOwner)
{
    CSortListCtrl list{1};
    for (int i = 0; i < 3; ++i)
        list.InsertColumn(i, QString::number(i), CSortListCtrl::LVCFMT_LEFT, 60);
    list.LoadColumnInfo();
    EXPECT_EQ(list.GetNumCols(), 3);
    // Nine texts, right for the other fixture's list, are refused here: the number wanted follows
    // the columns inserted, not a fixed nine.
    EXPECT_EQ(list.AddItem({QStringLiteral("1"), QStringLiteral("10.0.0.1"), QStringLiteral("x"),
                            QStringLiteral("9"), QStringLiteral("9"), QStringLiteral("9"), QStringLiteral("9"),
                            QStringLiteral("9"), QStringLiteral("9")}),
              -1);
    for (const char* address : {"10.0.0.10", "10.0.0.9", "9.0.0.1"})
        ASSERT_GE(list.AddItem({QString(), QString::fromLatin1(address), QString::fromLatin1(address)}), 0);
    auto column = [&](int c) {
        QStringList texts;
        for (int row = 0; row < list.GetItemCount(); ++row)
            texts << list.GetItemText(row, c);
        return texts;
    };
    list.OnColumnClick(1);
    EXPECT_EQ(column(1), (QStringList{"9.0.0.1", "10.0.0.9", "10.0.0.10"}));
    list.OnColumnClick(2);
    EXPECT_EQ(column(2), (QStringList{"10.0.0.10", "10.0.0.9", "9.0.0.1"}));
}

// Compared character by character, "10" comes first and "9" last, while "8000" precedes "81"
// because '0' is less than '1'. By value the order would be 9, 10, 81, 8000.
TEST_F(SortListTest, OtherColumnsSortAsTextEvenWhenNumeric)
{
    for (const char* port : {"81", "8000", "9", "10"})
        Add(QStringLiteral("1.1.1.1"), QStringLiteral("x"), QString::fromLatin1(port));
    list.OnColumnClick(4);
    EXPECT_EQ(Column(4), (QStringList{"10", "8000", "81", "9"}));
    list.OnColumnClick(4);
    EXPECT_EQ(Column(4), (QStringList{"9", "81", "8000", "10"}));
}

TEST_F(SortListTest, TextComparisonIsLocaleAwareAndCaseSensitive)
{
    for (const char* text : {"b", "B", "a", "A", "a"})
        Add(QStringLiteral("1.1.1.1"), QString::fromLatin1(text));
    list.OnColumnClick(2);
    QStringList sorted = Column(2);
    // Letters group by letter, not by case as a byte comparison would; the
    // two cases of a letter stay apart.
    EXPECT_LT(sorted.indexOf("A"), sorted.indexOf("b"));
    // This is the check that tells the two orders apart: in bytes 'B' (0x42) comes before 'a'
    // (0x61), whereas "A" before "b" holds either way.
    EXPECT_LT(sorted.indexOf("a"), sorted.indexOf("B"));
    EXPECT_NE(sorted.indexOf("a"), sorted.indexOf("A"));
    EXPECT_EQ(sorted.count("a"), 2);
}

TEST_F(SortListTest, ClicksToggleDirectionAndMoveTheArrow)
{
    Add(QStringLiteral("1.1.1.2"));
    Add(QStringLiteral("1.1.1.1"));
    // One click and the state expected after it; the steps run in sequence on the same list, so
    // each starts from what the last one left.
    struct Step {
        int column;
        int sortColumn;
        bool ascending;
    };
    // Repeated clicks on 4 alternate the direction, and a new column starts ascending again, as 2,
    // 3 and 5 do. The click on 0 changes nothing: the sort stays on column 3, descending.
    const Step steps[] = {{4, 4, true}, {4, 4, false}, {4, 4, true}, {2, 2, true}, {3, 3, true}, {3, 3, false},
                          {0, 3, false}, {5, 5, true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.column);
        list.OnColumnClick(step.column);
        EXPECT_EQ(list.GetSortColumn(), step.sortColumn);
        EXPECT_EQ(list.IsSortAscending(), step.ascending);
        EXPECT_EQ(list.Header().SortArrowColumn(), step.sortColumn);
        EXPECT_EQ(list.Header().SortArrowAscending(), step.ascending);
    }
}

// What the window system delivers for two quick clicks: press, release, double
// click (in place of the second press), release.
void DoubleClickAsDelivered(QWidget* target, QPoint pos)
{
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease}) {
        // A release names the left button as its cause but reports none still held; the other
        // events report it as held.
        Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, pos, target->mapToGlobal(pos), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
}

TEST_F(SortListTest, TwoQuickClicksOnAHeadingSortTwice)
{
    // Nine columns of 60 pixels need 540, so at 800 the heading of column 3 is visible without
    // scrolling.
    list.resize(800, 200);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    Add(QStringLiteral("1.1.1.1"));
    Add(QStringLiteral("1.1.1.2"));
    // 20 pixels into a 60-pixel heading keeps clear of its edges, where a press would start a
    // resize and not a click.
    QPoint heading(list.Header().sectionViewportPosition(3) + 20, list.Header().height() / 2);
    // The events go to the header's viewport, the widget that receives the mouse in a Qt item
    // view. If the header took the double click for no click at all, one sort would be lost and
    // the order would end ascending.
    DoubleClickAsDelivered(list.Header().viewport(), heading);
    EXPECT_EQ(list.GetSortColumn(), 3);
    EXPECT_FALSE(list.IsSortAscending()) << "ascending, then descending";
    EXPECT_EQ(Column(3), (QStringList{"1.1.1.2", "1.1.1.1"}));
}

TEST_F(SortListTest, RowNumberColumnClickChangesNothing)
{
    Add(QStringLiteral("1.1.1.3"));
    Add(QStringLiteral("1.1.1.1"));
    list.GetItemData(0)->ppszTexts[0] = QStringLiteral("7"); // a number a sort would rewrite
    list.OnColumnClick(0);
    EXPECT_EQ(Column(3), (QStringList{"1.1.1.3", "1.1.1.1"}));
    EXPECT_EQ(Column(0), (QStringList{"7", "2"}));
    // Column -1 stands for "not sorted yet", in the list and in its header's arrow alike.
    EXPECT_EQ(list.GetSortColumn(), -1);
    EXPECT_EQ(list.Header().SortArrowColumn(), -1);
}

TEST_F(SortListTest, SortRenumbersAndRowsKeepTheirDataAndSelection)
{
    const char* ips[] = {"10.0.0.5", "10.0.0.3", "10.0.0.1", "10.0.0.4", "10.0.0.2"};
    for (int i = 0; i < 5; ++i) {
        Add(QString::fromLatin1(ips[i]));
        // Nothing is sorted yet, so the loop index is still the row. The marks 500 to 504 follow
        // the addresses, not the positions.
        list.GetItemData(i)->dwData = 500u + static_cast<uint32_t>(i);
    }
    list.selectRow(0); // 10.0.0.5
    list.OnColumnClick(3);
    EXPECT_EQ(Column(0), (QStringList{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(Column(3), (QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5"}));
    // The numbers kept with each row are rewritten along with the displayed ones, so that the two
    // agree after the sort.
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(list.GetItemData(row)->ppszTexts[0], QString::number(row + 1));
    EXPECT_EQ(list.GetItemData(4)->dwData, 500u);
    EXPECT_EQ(list.GetItemData(0)->dwData, 502u);
    EXPECT_EQ(list.GetSelectedItems(), std::vector<int>{4});
}

TEST_F(SortListTest, RowsAfterASortGoToTheBottomAndClearingKeepsTheSortState)
{
    Add(QStringLiteral("10.0.0.9"));
    Add(QStringLiteral("10.0.0.1"));
    list.OnColumnClick(3);
    // Adding does not sort again: .5 lands below .9 although the arrow still marks column 3.
    // Another click would be needed to put it in order.
    Add(QStringLiteral("10.0.0.5"));
    EXPECT_EQ(Column(3), (QStringList{"10.0.0.1", "10.0.0.9", "10.0.0.5"}));
    EXPECT_EQ(list.Header().SortArrowColumn(), 3);

    list.DeleteAllItems();
    list.DeleteAllItems(); // on an empty list too
    EXPECT_EQ(list.GetItemCount(), 0);
    // Clearing removes the rows but not the chosen column or direction.
    EXPECT_EQ(list.GetSortColumn(), 3);
    EXPECT_TRUE(list.IsSortAscending());
    EXPECT_EQ(list.Header().SortArrowColumn(), 3);
}

// Rows of the arrow's pixels from the top: how many dark pixels each holds.
std::vector<int> ArrowRows(CSortHeaderCtrl& header, int column)
{
    QImage image = header.grab().toImage();
    // The arrow is looked for at the right end of the heading. The scan covers 14 pixels, from 16
    // to 3 before the section's edge, leaving out the last two so that anything drawn at the edge
    // itself is not counted.
    int right = header.sectionViewportPosition(column) + header.sectionSize(column);
    std::vector<int> counts;
    for (int y = 0; y < image.height(); ++y) {
        int dark = 0;
        for (int x = right - 16; x < right - 2; ++x)
            if (qGray(image.pixel(x, y)) < 110)
                ++dark;
        // Rows without dark pixels are left out, so the first and last entries are the arrow's own
        // top and bottom, and no arrow gives an empty result.
        if (dark > 0)
            counts.push_back(dark);
    }
    return counts;
}

TEST_F(SortListTest, ArrowPointsUpForAscendingAndDownForDescending)
{
    list.resize(800, 200);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    Add(QStringLiteral("1.1.1.1"));
    EXPECT_TRUE(ArrowRows(list.Header(), 4).empty());
    list.OnColumnClick(4);
    std::vector<int> up = ArrowRows(list.Header(), 4);
    // Guards the next line: front() and back() need a vector that is not empty, and a shape needs
    // two rows before one can be narrower.
    ASSERT_GE(up.size(), 2u);
    EXPECT_LT(up.front(), up.back()) << "narrow end on top";
    list.OnColumnClick(4);
    std::vector<int> down = ArrowRows(list.Header(), 4);
    ASSERT_GE(down.size(), 2u);
    EXPECT_GT(down.front(), down.back()) << "narrow end at the bottom";
    EXPECT_TRUE(ArrowRows(list.Header(), 5).empty());
}

// ---- column widths from the profile ------------------------------------------

std::string EncodeProfileBinary(const std::vector<uint8_t>& bytes)
{
    // Two letters for each byte, the low half first, with 'A' for 0 up to 'P' for 15. The width 61
    // is 0x3D and becomes "ND": 13 gives 'N', then 3 gives 'D'.
    std::string letters;
    for (uint8_t b : bytes) {
        letters.push_back(static_cast<char>('A' + (b & 0x0F)));
        letters.push_back(static_cast<char>('A' + (b >> 4)));
    }
    return letters;
}

// Every stored width differs from the inserted one in the same place, so a single column that was
// missed, or wrongly changed, breaks the comparison.
const std::vector<int> kStoredWidths{61, 151, 101, 121, 81, 82, 152, 83, 91};
const std::vector<int> kInsertedWidths{50, 150, 100, 100, 80, 80, 150, 80, 90};

std::string NineWidths(std::initializer_list<int32_t> tail = {})
{
    // The count 9 stands first, then the widths, which must match kStoredWidths. Ten 32-bit
    // numbers make 40 bytes and so 80 letters; the tail adds numbers after those the count covers.
    std::vector<uint8_t> value = LittleEndianInts({9, 61, 151, 101, 121, 81, 82, 152, 83, 91});
    std::vector<uint8_t> extra = LittleEndianInts(tail);
    value.insert(value.end(), extra.begin(), extra.end());
    return EncodeProfileBinary(value);
}

// One profile file and whether the list should take its widths from it.
struct ProfileCase {
    const char* name;
    std::optional<std::string> file; // none: no profile file at all
    bool applied;
};

void PrintTo(const ProfileCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProfileTest : public ::testing::TestWithParam<ProfileCase> {
protected:
    // All cases share one path, so a file left behind would be found by a later case such as
    // "no_file". TearDown also runs when a case has failed.
    void TearDown() override { QFile::remove(ProfilePath()); }

    static QString ProfilePath()
    {
        // Built from the environment on each call; XDG_CONFIG_HOME has to be set, or the path
        // would start at the root directory. The file is named after the running application.
        return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/trelvik/") +
               QApplication::applicationName() + QStringLiteral(".INI");
    }
};

TEST_P(ProfileTest, AppliesStoredWidthsOnlyWhenValid)
{
    const ProfileCase& c = GetParam();
    if (c.file) {
        QDir().mkpath(QFileInfo(ProfilePath()).path());
        // The file object lives only in this block, and its destructor flushes and closes it
        // before the list reads the profile below.
        QFile file(ProfilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(*c.file));
    }
    CSortListCtrl list{CSortListCtrl::kNoAddressColumn};
    SetDlgCtrlID(&list, 1000);
    for (int i = 0; i < 9; ++i)
        list.InsertColumn(i, QString::number(i), CSortListCtrl::LVCFMT_LEFT, kInsertedWidths[static_cast<std::size_t>(i)]);
    list.LoadColumnInfo();
    std::vector<int> widths;
    for (int i = 0; i < 9; ++i)
        widths.push_back(list.columnWidth(i));
    // All or nothing: a rejected value must leave all nine inserted widths in place, not a mixture
    // of both sets.
    EXPECT_EQ(widths, c.applied ? kStoredWidths : kInsertedWidths);
}

// The second case also holds a "1000" in another section, which must not be picked up. Numbers
// beyond the nine are ignored. Refused are a count of eight for nine columns, a value cut to 40
// letters, which is 20 bytes and holds the count and four widths, the letter 'z', outside 'A' to
// 'P', and 81 letters, which do not pair up into bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileTest,
    ::testing::Values(
        ProfileCase{"nine_widths", "[ListCtrls]\n1000=" + NineWidths() + "\n", true},
        ProfileCase{"names_ignore_case_and_blanks", "[Other]\n1000=AAAA\r\n[ listctrls ]\r\n 1000 = " + NineWidths() + " \r\n", true},
        ProfileCase{"bytes_after_the_widths", "[ListCtrls]\n1000=" + NineWidths({7, 7}) + "\n", true},
        ProfileCase{"no_file", std::nullopt, false},
        ProfileCase{"no_section", "[Other]\n1000=" + NineWidths() + "\n", false},
        ProfileCase{"other_entry", "[ListCtrls]\n1001=" + NineWidths() + "\n", false},
        ProfileCase{"empty_value", "[ListCtrls]\n1000=\n", false},
        ProfileCase{"count_eight", "[ListCtrls]\n1000=" + EncodeProfileBinary(LittleEndianInts({8, 1, 2, 3, 4, 5, 6, 7, 8})) + "\n", false},
        ProfileCase{"shorter_than_its_count", "[ListCtrls]\n1000=" + NineWidths().substr(0, 40) + "\n", false},
        ProfileCase{"not_letters", "[ListCtrls]\n1000=" + NineWidths().replace(10, 2, "zz") + "\n", false},
        ProfileCase{"odd_length", "[ListCtrls]\n1000=" + NineWidths() + "A\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- address-entry field -----------------------------------------------------

class IpAddressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        field.resize(160, 24);
        field.show();
        // Without an active window there is no focus widget, and Type would have no box to send
        // its keys to.
        QApplication::setActiveWindow(&field);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
        field.Field(0)->setFocus();
    }

    // Types into whichever box has the focus, as a person would.
    void Type(const QString& keys)
    {
        for (QChar c : keys) {
            // Looked up again for every key, because a full stop or a third digit moves the focus
            // to the next box in the middle of the text.
            QWidget* target = QApplication::focusWidget();
            ASSERT_NE(target, nullptr);
            QTest::keyClick(target, c.toLatin1());
        }
    }

    CIPAddressCtrl field;
};

TEST_F(IpAddressTest, BlankReadsZeroAndValuesShowDotted)
{
    EXPECT_TRUE(field.IsBlank());
    EXPECT_EQ(field.GetAddress(), 0u);
    field.SetAddress(0xFFFFFF00);
    EXPECT_EQ(field.GetText(), QStringLiteral("255.255.255.0"));
    field.SetAddress(0);
    EXPECT_EQ(field.GetText(), QStringLiteral("0.0.0.0"));
    field.ClearAddress();
    // One box filled and three blank: the blank ones count as 0, and the first box is the highest
    // byte, so 10 gives 0x0A000000.
    field.Field(0)->setText(QStringLiteral("10"));
    EXPECT_EQ(field.GetAddress(), 0x0A000000u);
}

// The keys typed into a blank control, with the text and the number expected afterwards.
struct TypingCase {
    const char* name;
    const char* keys;
    const char* text;
    uint32_t address;
};

void PrintTo(const TypingCase& c, std::ostream* os)
{
    *os << c.name;
}

class IpTypingTest : public IpAddressTest, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(IpTypingTest, TypedKeysGiveTheAddress)
{
    const TypingCase& c = GetParam();
    Type(QString::fromLatin1(c.keys));
    EXPECT_EQ(field.GetText(), QString::fromLatin1(c.text));
    EXPECT_EQ(field.GetAddress(), c.address);
}

// After "192" the focus has already moved on, so the full stop that follows must not skip the next
// box. In "256" the 6 would make a value over 255 and is dropped, leaving 25, or 0x19. "1921681"
// splits into 192, 168 and 1 with the last box blank, which the number reads as 0.
INSTANTIATE_TEST_SUITE_P(
    Keys, IpTypingTest,
    ::testing::Values(TypingCase{"full_stops_move_on", "192.168.1.10", "192.168.1.10", 0xC0A8010A},
                      TypingCase{"third_digit_moves_on", "1921681", "192.168.1.", 0xC0A80100},
                      TypingCase{"over_255_refused", "256", "25...", 0x19000000},
                      TypingCase{"three_digits_then_more", "999", "99...", 0x63000000},
                      TypingCase{"letters_refused", "1a2", "12...", 0x0C000000},
                      TypingCase{"full_stop_in_a_blank_box_stays", ".5", "5...", 0x05000000}),
    [](const auto& info) { return std::string(info.param.name); });

// How the person gets into the control before typing.
enum class Entry {
    kClickBeforeText, // a click at the left edge of the box, before what it holds
    kClickAfterText,  // a click at the right edge of the box
    kTab,             // Tab from the field before the control
    kCursorBeforeText // in the box already, the cursor put before its text, nothing selected
};

// A case runs in the order of its fields: the control shows `before`, the person enters, the keys
// are typed, and the text, the clipboard and the change signal are then checked.
struct EditCase {
    const char* name;
    const char* before;    // what the control shows at first; "" is blank
    Entry entry;
    int box;               // the box clicked into
    const char* clipboard; // the clipboard's text before the keys, or nothing
    // Typed one key at a time into whichever box has the focus; 'V' is Ctrl+V and
    // 'C' is Ctrl+C, every other character is its own key.
    const char* keys;
    const char* text;      // what the control shows after
    const char* copied;    // the clipboard after, or nothing to leave it unchecked
    bool changed;          // whether the control reported a change after the entry
};

void PrintTo(const EditCase& c, std::ostream* os)
{
    *os << c.name;
}

// The control in a window with a field before it, as the dialog has it.
class IpEditTest : public ::testing::TestWithParam<EditCase> {
protected:
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&window);
        // Created before the control, so that Tab leads from this field into it. It also takes the
        // focus at first, which makes each entry start from outside the control.
        previous = new QLineEdit(&window);
        control = new CIPAddressCtrl(&window);
        layout->addWidget(previous);
        layout->addWidget(control);
        window.resize(200, 80);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        previous->setFocus();
    }

    void Enter(Entry entry, int box)
    {
        QLineEdit* target = control->Field(box);
        // Two pixels inside the left or right edge, at half height, so a click falls before or
        // after a short text but still in the box.
        QPoint left(2, target->height() / 2);
        QPoint right(target->width() - 2, target->height() / 2);
        switch (entry) {
        case Entry::kClickBeforeText:
            QTest::mouseClick(target, Qt::LeftButton, {}, left);
            break;
        case Entry::kClickAfterText:
            QTest::mouseClick(target, Qt::LeftButton, {}, right);
            break;
        // Tab is sent to the field before the control, so `box` plays no part in this entry.
        case Entry::kTab:
            QTest::keyClick(previous, Qt::Key_Tab);
            break;
        // A click selects what the box holds, as the case copying "168" shows. Setting the cursor
        // afterwards drops that selection, which is what separates this entry from
        // kClickBeforeText.
        case Entry::kCursorBeforeText:
            QTest::mouseClick(target, Qt::LeftButton, {}, left);
            target->setCursorPosition(0);
            break;
        }
    }

    void Type(const QString& keys)
    {
        for (QChar c : keys) {
            QWidget* target = QApplication::focusWidget();
            ASSERT_NE(target, nullptr);
            // Capital V and C are taken as the shortcuts, so a case cannot type those two letters
            // themselves.
            if (c == u'V')
                QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
            else if (c == u'C')
                QTest::keyClick(target, Qt::Key_C, Qt::ControlModifier);
            else
                QTest::keyClick(target, c.toLatin1());
        }
    }

    QWidget window;
    QLineEdit* previous = nullptr;
    CIPAddressCtrl* control = nullptr;
};

TEST_P(IpEditTest, KeysAndClipboardGiveTheAddress)
{
    const EditCase& c = GetParam();
    QClipboard* clipboard = QApplication::clipboard();
    // The clipboard outlasts a test, so it gets a known text even when the case names none; a
    // paste or copy from an earlier case cannot leak in.
    clipboard->setText(c.clipboard ? QString::fromUtf8(c.clipboard) : QStringLiteral("untouched"));
    // A blank `before` does not parse as an address, and this is how a case asks for the cleared
    // control instead of 0.0.0.0.
    std::optional<uint32_t> before = ParseIpv4Strict(c.before);
    if (before)
        control->SetAddress(*before);
    else
        control->ClearAddress();

    Enter(c.entry, c.box);
    // If the entry had missed, the keys would go to the field before the control and the checks
    // below would blame the wrong thing.
    ASSERT_TRUE(control->isAncestorOf(QApplication::focusWidget())) << "the entry did not reach the control";
    // Created after the address is set and the box entered, so that changes made by the setup are
    // not counted, only those caused by the keys.
    QSignalSpy changes(control, &CIPAddressCtrl::AddressChanged);
    Type(QString::fromLatin1(c.keys));

    EXPECT_EQ(control->GetText().toStdString(), c.text);
    // Applies when the expected text is a complete address.
    if (std::optional<uint32_t> shown = ParseIpv4Strict(c.text)) {
        EXPECT_EQ(control->GetAddress(), *shown) << "what the form reads is what the control shows";
    }
    if (c.copied) {
        EXPECT_EQ(clipboard->text().toStdString(), c.copied);
    }
    // Whether a change was reported matters here, not how often, since typing several digits may
    // report several.
    EXPECT_EQ(changes.count() > 0, c.changed);
}

// With the cursor before a zero, "5" must give 5 and not 50. A paste is taken whole from any box,
// blanks around it allowed, and anything but one full address leaves the control unchanged with no
// signal. Copying takes the selected box if there is one, otherwise the whole address. In the last
// case the 0 alters the address and the paste restores it, so changes are reported although the
// text ends as it began.
INSTANTIATE_TEST_SUITE_P(
    Table, IpEditTest,
    ::testing::Values(
        EditCase{"click_before_a_zero", "0.0.0.0", Entry::kClickBeforeText, 0, nullptr, "127.0.1.22", "127.0.1.22",
                 nullptr, true},
        EditCase{"click_after_a_zero", "0.0.0.0", Entry::kClickAfterText, 0, nullptr, "127.0.1.22", "127.0.1.22",
                 nullptr, true},
        EditCase{"click_over_an_address", "192.168.100.254", Entry::kClickBeforeText, 0, nullptr, "127.0.1.22",
                 "127.0.1.22", nullptr, true},
        EditCase{"click_into_a_blank_control", "", Entry::kClickBeforeText, 0, nullptr, "127.0.1.22", "127.0.1.22",
                 nullptr, true},
        EditCase{"tab_into_an_address", "10.1.2.3", Entry::kTab, 0, nullptr, "127.0.1.22", "127.0.1.22", nullptr,
                 true},
        EditCase{"cursor_before_a_zero", "0.0.0.0", Entry::kCursorBeforeText, 0, nullptr, "5", "5.0.0.0", nullptr,
                 true},
        EditCase{"click_into_a_middle_box", "192.168.0.64", Entry::kClickBeforeText, 2, nullptr, "1",
                 "192.168.1.64", nullptr, true},
        EditCase{"short_octets_over_zeros", "0.0.0.0", Entry::kClickBeforeText, 0, nullptr, "1.2.3.4", "1.2.3.4",
                 nullptr, true},
        EditCase{"over_255_still_refused", "0.0.0.0", Entry::kClickBeforeText, 0, nullptr, "256", "25.0.0.0",
                 nullptr, true},
        EditCase{"paste_into_any_box", "0.0.0.0", Entry::kClickBeforeText, 2, "127.0.1.22", "V", "127.0.1.22",
                 nullptr, true},
        EditCase{"paste_with_blanks_around", "", Entry::kClickBeforeText, 3, " \t10.20.30.40\r\n", "V",
                 "10.20.30.40", nullptr, true},
        EditCase{"paste_of_three_octets", "192.168.1.64", Entry::kClickBeforeText, 0, "127.0.1", "V",
                 "192.168.1.64", nullptr, false},
        EditCase{"paste_of_an_octet_over_255", "192.168.1.64", Entry::kClickBeforeText, 1, "127.0.1.256", "V",
                 "192.168.1.64", nullptr, false},
        EditCase{"paste_of_a_name", "192.168.1.64", Entry::kClickBeforeText, 0, "camera-12", "V", "192.168.1.64",
                 nullptr, false},
        EditCase{"paste_of_two_addresses", "192.168.1.64", Entry::kCursorBeforeText, 0, "10.0.0.1 10.0.0.2", "V",
                 "192.168.1.64", nullptr, false},
        EditCase{"copy_without_selection", "192.168.1.64", Entry::kCursorBeforeText, 0, nullptr, "C",
                 "192.168.1.64", "192.168.1.64", false},
        EditCase{"copy_of_a_selected_box", "192.168.1.64", Entry::kClickBeforeText, 1, nullptr, "C", "192.168.1.64",
                 "168", false},
        EditCase{"copy_then_paste_elsewhere", "192.168.1.64", Entry::kCursorBeforeText, 3, nullptr, "C0V",
                 "192.168.1.64", "192.168.1.64", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IpAddressTest, MenuPasteAndCopyTakeTheWholeAddress)
{
    QClipboard* clipboard = QApplication::clipboard();
    // The entries as a person finds them: by the shortcut shown beside them.
    auto trigger = [&](int box, QKeySequence::StandardKey key) {
        std::unique_ptr<QMenu> menu = field.CreateFieldMenu(box);
        // Qt puts the shortcut after a tab in the entry's text. Matching on that part finds the
        // entry whatever its label says in the current language.
        QString shortcut = u'\t' + QKeySequence(key).toString(QKeySequence::NativeText);
        for (QAction* action : menu->actions())
            if (action->text().endsWith(shortcut)) {
                // Triggering a disabled action does nothing, so a greyed entry would otherwise
                // look like a paste that was refused.
                EXPECT_TRUE(action->isEnabled()) << shortcut.toStdString();
                action->trigger();
                return true;
            }
        // No such entry in the menu; the ASSERT_TRUE around each call turns this into a failure.
        return false;
    };
    field.SetAddress(0xC0A80140); // 192.168.1.64
    clipboard->setText(QStringLiteral("12"));
    ASSERT_TRUE(trigger(1, QKeySequence::Paste)) << "the box's menu has a paste entry";
    EXPECT_EQ(field.GetText(), QStringLiteral("192.168.1.64")) << "a number alone is no address";
    clipboard->setText(QStringLiteral(" 10.20.30.40 "));
    ASSERT_TRUE(trigger(2, QKeySequence::Paste));
    EXPECT_EQ(field.GetText(), QStringLiteral("10.20.30.40"));
    // Emptied first, so that the address found at the end can only come from the copy and not from
    // the text pasted above.
    clipboard->clear();
    // With nothing selected in the box, copying takes the whole address and not just "40".
    field.Field(3)->deselect();
    ASSERT_TRUE(trigger(3, QKeySequence::Copy)) << "the box's menu has a copy entry";
    EXPECT_EQ(clipboard->text(), QStringLiteral("10.20.30.40"));
}

} // namespace
} // namespace trelvik
