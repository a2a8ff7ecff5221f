// The main dialog driven as a user would: its controls, the form, the list rules,
// the keys and the ways it closes. Nothing here sends a datagram.
#include "ui/qt/dialog_units.h"
#include "ui/qt/trelvik_app.h"
#include "ui/qt/trelvik_dlg.h"
#include "ui/qt/controls/ip_address_ctrl.h"
#include "ui/qt/controls/sort_list_ctrl.h"
#include "discovery/device_record.h"
#include "platform/language.h"
#include "dialog_harness.h"
#include "gui_test_support.h"

#include <QApplication>
#include <QFontInfo>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace trelvik {
namespace {

using test::Control;
using test::MakeReply;
using test::WaitUntil;

// Opens a fresh dialog for each test, so rows, form values and focus left by one test do not reach
// the next. Tests that need a dialog built in another way use plain TEST and make their own.
class DialogTest : public test::DialogHarness {
protected:
    void SetUp() override { OpenDialog(); }

    // The ids of the controls that Tab visits from the search button on.
    std::vector<int> TabCycle()
    {
        std::vector<int> ids;
        // The walk ends when the first id comes round again. The limit of 64 stops it if focus
        // never returns there, for instance when it is caught between two later controls.
        for (int i = 0; i < 64; ++i) {
            QWidget* focus = QApplication::focusWidget();
            // Focus may sit on an inner widget without an id, such as one box of an address
            // control, so the search climbs to the nearest ancestor that has one.
            while (focus && !focus->property(kCtrlIdProperty).isValid())
                focus = focus->parentWidget();
            if (!focus)
                break;
            int id = GetDlgCtrlID(focus);
            if (!ids.empty() && id == ids.front())
                break;
            ids.push_back(id);
            // The key goes to the widget that really has focus, not to the ancestor found above,
            // because that is where a user's Tab would arrive.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        return ids;
    }
};

// A text in kRuntimeTexts wins over the template's own, since the dialog replaces some captions
// when it runs. Controls without such an entry must show the template text unchanged.
QString ExpectedText(const ControlTemplate& control)
{
    for (const RuntimeText& text : kRuntimeTexts)
        if (text.id == control.id)
            return QString::fromUtf8(text.text);
    return QString::fromUtf8(control.text);
}

// Both push button kinds are the same Qt class and differ only in isFlat. The qobject_cast on the
// left of each && must succeed before the static_cast on the right is evaluated, so a widget of
// another class gives false.
bool HasKind(QWidget* widget, ControlKind kind)
{
    switch (kind) {
    case ControlKind::kPushButton:
        return qobject_cast<QPushButton*>(widget) && !static_cast<QPushButton*>(widget)->isFlat();
    case ControlKind::kFlatPushButton:
        return qobject_cast<QPushButton*>(widget) && static_cast<QPushButton*>(widget)->isFlat();
    case ControlKind::kIpAddress:
        return qobject_cast<CIPAddressCtrl*>(widget) != nullptr;
    case ControlKind::kListView:
        return qobject_cast<CSortListCtrl*>(widget) != nullptr;
    case ControlKind::kLabel:
        return qobject_cast<QLabel*>(widget) != nullptr;
    case ControlKind::kCheckBox:
        return qobject_cast<QCheckBox*>(widget) != nullptr;
    case ControlKind::kEdit:
        return qobject_cast<QLineEdit*>(widget) != nullptr;
    }
    // Reached only for a value outside the cases above, which then counts as a mismatch.
    return false;
}

QString TextOf(QWidget* widget)
{
    // QAbstractButton covers push buttons and check boxes alike. A widget that is none of the
    // three classes gives a null string, which is why callers leave out address and list controls.
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    return {};
}

// Where the template's font is missing (as on this machine), a substitute's own
// base units would stretch every width: the window keeps the template's units.
TEST_F(DialogTest, KeepsTheTemplatesSizeWhateverFontStandsIn)
{
    // QFontInfo reports the font actually in use, while dlg->font() only holds the one asked for.
    // With the real font installed there is no substitute to test, so the test is skipped.
    const QString family = QFontInfo(dlg->font()).family();
    if (family == QStringLiteral("MS Sans Serif") || family == QStringLiteral("Microsoft Sans Serif"))
        GTEST_SKIP() << "the template's font is installed here";
    EXPECT_EQ(dlg->BaseUnits().cx, 6);
    EXPECT_EQ(dlg->BaseUnits().cy, 13);
    EXPECT_EQ(dlg->size(), QSize(704, 613)) << family.toStdString();
    // The substitute is no wider than the units it is laid out in.
    DialogBaseUnits own = BaseUnitsOf(dlg->font());
    EXPECT_LE(own.cx, 6) << family.toStdString();
    EXPECT_LE(own.cy, 13) << family.toStdString();
}

TEST_F(DialogTest, HoldsEveryControlOfTheTemplate)
{
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Quarnis"));
    DialogBaseUnits base = dlg->BaseUnits();
    ASSERT_GT(base.cx, 0);
    // The expected client size comes from the same dialog units and base units as the controls'
    // rectangles, so a changed base scales both sides of these comparisons. Fixed pixel numbers
    // are checked in the test before this one.
    PixelRect client = MapDialogRect(0, 0, kDialogWidthDlu, kDialogHeightDlu, base);
    EXPECT_EQ(dlg->size(), QSize(client.width, client.height));
    for (const ControlTemplate& control : kDialog102Controls) {
        SCOPED_TRACE(control.id);
        QWidget* widget = GetDlgItem(dlg.get(), control.id);
        // Stops at the first control that is missing, because the checks after it dereference the
        // widget.
        ASSERT_NE(widget, nullptr);
        EXPECT_TRUE(HasKind(widget, control.kind));
        EXPECT_EQ(widget->geometry(), ToPixels(control, base));
        // isHidden tells whether the control itself was hidden, whatever the state of its parent,
        // so it can be compared directly with the template's flag.
        EXPECT_EQ(widget->isHidden(), control.hidden);
        if (control.kind != ControlKind::kIpAddress && control.kind != ControlKind::kListView) {
            EXPECT_EQ(TextOf(widget), ExpectedText(control));
        }
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    }
    // These two captions are written out here because the loop takes its expected texts from the
    // tables and would accept a wrong entry in them.
    EXPECT_EQ(Control<QLabel>(dlg.get(), IDC_ST_P2P_ID)->text(), QStringLiteral("设备ID"));
    EXPECT_EQ(Control<QPushButton>(dlg.get(), IDC_BT_SET_P2P)->text(), QStringLiteral("设置"));
}

// The texts a language puts on buttons, labels and check boxes that are wider
// than the control, each as "text: needs N, has M".
QStringList ClippedTexts(QWidget& dialog)
{
    QStringList clipped;
    // Hidden widgets and blank texts are passed over, since neither can be seen cut off. A text
    // exactly as wide as its room still fits.
    auto check = [&](QWidget* widget, const QString& text, int needed, int available) {
        if (widget->isVisible() && !text.trimmed().isEmpty() && needed > available)
            clipped << QStringLiteral("%1 (%2): needs %3, has %4")
                           .arg(text, widget->objectName())
                           .arg(needed)
                           .arg(available);
    };
    // Four pixels are added for the button's edges: a caption 60 pixels wide needs a button of at
    // least 64.
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        check(button, button->text(), button->fontMetrics().horizontalAdvance(button->text()) + 4, button->width());
    for (QCheckBox* box : dialog.findChildren<QCheckBox*>()) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        // Only the contents rectangle counts for a check box, because the indicator takes part of
        // the widget's width. The style needs a filled option to work that rectangle out.
        check(box, box->text(), box->fontMetrics().horizontalAdvance(box->text()),
              box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width());
    }
    for (QLabel* label : dialog.findChildren<QLabel*>())
        if (!label->wordWrap())
            check(label, label->text(), label->fontMetrics().horizontalAdvance(label->text()),
                  label->contentsRect().width());
    return clipped;
}

TEST_F(DialogTest, EveryTextFitsItsControlInEitherLanguage)
{
    for (Language language : {Language::kChinese, Language::kEnglish}) {
        ASSERT_TRUE(UseLanguage(language));
        // The dialog is opened again after the switch so that its texts are set in the language
        // being measured.
        OpenDialog();
        // Shows that the switch took effect; without this the loop could measure the same language
        // twice and still pass.
        EXPECT_EQ(Button(IDC_BT_SEARCH)->text(),
                  language == Language::kEnglish ? QStringLiteral("Search") : QStringLiteral("搜索"));
        QStringList clipped = ClippedTexts(*dlg);
        EXPECT_TRUE(clipped.isEmpty()) << (language == Language::kEnglish ? "English:\n" : "Chinese:\n")
                                       << clipped.join(u'\n').toStdString();
    }
    // The language is set outside the dialog and would outlast this test, while other tests here
    // expect Chinese captions.
    UseLanguage(Language::kChinese);
}

TEST_F(DialogTest, HoldsExactlyTheTemplatesControlsAndNoneWithoutAnId)
{
    // Counted from the template by hand: 37 controls, 21 of them visible and not labels.
    int controls = 0;
    // Only direct children are counted, so the inner widgets of address and list controls stay out
    // of the total.
    for (QWidget* child : dlg->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        QVariant id = child->property(kCtrlIdProperty);
        // Children without the id property are not template controls and are skipped. One that has
        // the property must have a value other than 0.
        if (!id.isValid())
            continue;
        ++controls;
        EXPECT_NE(id.toInt(), 0) << child->metaObject()->className();
    }
    EXPECT_EQ(controls, 37);
    EXPECT_EQ(TabCycle().size(), 21u);
}

TEST_F(DialogTest, TabVisitsTheControlsInTemplateOrderFromSearch)
{
    std::vector<int> expected;
    for (const ControlTemplate& control : kDialog102Controls)
        if (!control.hidden && control.kind != ControlKind::kLabel)
            expected.push_back(control.id);
    // TabCycle starts at whatever has focus, so its order can only be compared with the template's
    // once focus is known to be on the search button.
    EXPECT_EQ(GetDlgCtrlID(QApplication::focusWidget()), IDC_BT_SEARCH);
    EXPECT_EQ(TabCycle(), expected);
}

TEST_F(DialogTest, StartsWithTheDefaultForm)
{
    for (int id : {IDC_IP_ORIG, IDC_IP_NEW, IDC_IP_GATEWAY, IDC_IP_DNS}) {
        EXPECT_EQ(Ip(id)->GetText(), QStringLiteral("0.0.0.0")) << id;
        EXPECT_TRUE(Ip(id)->isEnabled()) << id;
    }
    EXPECT_EQ(Ip(IDC_IP_NETMASK)->GetText(), QStringLiteral("255.255.255.0"));
    EXPECT_FALSE(Control<QCheckBox>(dlg.get(), IDC_CK_DHCP)->isChecked());
    EXPECT_EQ(dlg->m_dwNetMask, 0xFFFFFF00u);
    EXPECT_EQ(dlg->m_dwMacCrcValue, 0);

    // The count is asserted first because the loop indexes both the model and kDeviceColumns up to
    // it.
    ASSERT_EQ(List().model()->columnCount(), kDeviceColumnCount);
    for (int column = 0; column < kDeviceColumnCount; ++column) {
        const DeviceColumnSpec& spec = kDeviceColumns[static_cast<std::size_t>(column)];
        EXPECT_EQ(List().model()->headerData(column, Qt::Horizontal).toString(), QString::fromUtf8(spec.heading));
        EXPECT_EQ(List().columnWidth(column), spec.width);
    }
    EXPECT_EQ(List().GetExtendedStyle(), CSortListCtrl::LVS_EX_FULLROWSELECT | CSortListCtrl::LVS_EX_GRIDLINES);
    EXPECT_TRUE(dlg->Transport().LiveSockets().empty()) << "nothing is opened before the first search";
}

// A plain TEST, because the profile has to be on disk before the dialog is constructed, and the
// fixture would already have opened one in SetUp.
TEST(DialogProfileTest, DeviceListTakesItsStoredWidths)
{
    QString path = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/trelvik/") +
                   QApplication::applicationName() + QStringLiteral(".INI");
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Count 9, then widths 10, 20, ... 90, each 32-bit little-endian in letters.
    QByteArray letters = "JAAAAAAA";
    for (int width = 10; width <= 90; width += 10)
        letters += QByteArray(1, static_cast<char>('A' + (width & 0xF))) +
                   QByteArray(1, static_cast<char>('A' + (width >> 4))) + "AAAAAA";
    file.write("[ListCtrls]\n1000=" + letters + "\n");
    // Closing writes out what is still buffered; the dialog constructed next would otherwise find
    // a short or empty file.
    file.close();
    CTrelvikDlg dlg;
    // The widths are already loaded, so the file is removed before the checks, and dialogs opened
    // by later tests do not pick it up.
    QFile::remove(path);
    for (int column = 0; column < kDeviceColumnCount; ++column)
        EXPECT_EQ(dlg.DeviceList().columnWidth(column), 10 * (column + 1)) << column;
}

TEST_F(DialogTest, DataExchangeMovesTheWholeFormEachWay)
{
    dlg->m_dwOrigIp = 0x0A000001;
    dlg->m_dwNewIp = 0x0A000002;
    dlg->m_dwNetMask = 0xFFFF0000;
    dlg->m_dwGateway = 0x0A0000FE;
    dlg->m_dwDns = 0x08080808;
    dlg->m_bUseDHCP = 1;
    // False copies the members to the controls, true further down copies the controls to the
    // members. Each direction starts from values that differ from what the other side holds, so a
    // field left out shows up.
    dlg->UpdateData(false);
    EXPECT_EQ(Ip(IDC_IP_ORIG)->GetText(), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(Ip(IDC_IP_NEW)->GetText(), QStringLiteral("10.0.0.2"));
    EXPECT_EQ(Ip(IDC_IP_NETMASK)->GetText(), QStringLiteral("255.255.0.0"));
    EXPECT_EQ(Ip(IDC_IP_GATEWAY)->GetText(), QStringLiteral("10.0.0.254"));
    EXPECT_EQ(Ip(IDC_IP_DNS)->GetText(), QStringLiteral("8.8.8.8"));
    EXPECT_TRUE(Control<QCheckBox>(dlg.get(), IDC_CK_DHCP)->isChecked());

    Ip(IDC_IP_ORIG)->SetAddress(0xC0A80101);
    Ip(IDC_IP_NEW)->ClearAddress();
    Ip(IDC_IP_NETMASK)->SetAddress(0xFFFFFF00);
    Ip(IDC_IP_GATEWAY)->SetAddress(0xC0A801FE);
    Ip(IDC_IP_DNS)->SetAddress(0xC0A80102);
    Control<QCheckBox>(dlg.get(), IDC_CK_DHCP)->setChecked(false);
    dlg->UpdateData(true);
    EXPECT_EQ(dlg->m_dwOrigIp, 0xC0A80101u);
    EXPECT_EQ(dlg->m_dwNewIp, 0u) << "a blank field reads 0";
    EXPECT_EQ(dlg->m_dwNetMask, 0xFFFFFF00u);
    EXPECT_EQ(dlg->m_dwGateway, 0xC0A801FEu);
    EXPECT_EQ(dlg->m_dwDns, 0xC0A80102u);
    EXPECT_EQ(dlg->m_bUseDHCP, 0);
}

TEST_F(DialogTest, RepliesBecomeRowsUnderTheListRules)
{
    struct Step {
        const char* name;
        ReplyBlock reply;
        bool listed;
    };
    // A reply is dropped only when address and MAC both match a row; one of the two may repeat.
    // The type must contain a known name in capitals, at any position, which is why XNVRX is
    // listed and ipcamera is not.
    const Step steps[] = {
        {"first", MakeReply("IPCAMERA", "10.0.0.1", 1, 11), true},
        {"same address and MAC, other model", MakeReply("IPCAMERA", "10.0.0.1", 1, 11, "OTHER"), false},
        {"same MAC, other address", MakeReply("IPCAMERA", "10.0.0.2", 1, 11), true},
        {"same address, other MAC", MakeReply("IPCAMERA", "10.0.0.1", 2, 12), true},
        {"unlisted type", MakeReply("ENCODER", "10.0.0.9", 9), false},
        {"lower case type", MakeReply("ipcamera", "10.0.0.8", 8), false},
        {"DVS with type byte", MakeReply("DVS", "10.0.0.3", 3, 13, "M", 554, 4), true},
        {"DVS and NVR: a DVS", MakeReply("DVSNVR", "10.0.0.4", 4, 14, "M", 554, 0x25), true},
        {"NVR between letters", MakeReply("XNVRX", "10.0.0.5", 5), true},
    };
    int listed = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        dlg->AddDeviceReply(step.reply);
        // The running total is compared after each step, so a wrong decision is reported under
        // that step's name and not just in the final count.
        listed += step.listed ? 1 : 0;
        EXPECT_EQ(List().GetItemCount(), listed);
    }
    ASSERT_EQ(List().GetItemCount(), 6);
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(List().GetItemText(row, kColIndex), QString::number(row + 1));
    EXPECT_EQ(List().GetItemText(0, kColType), QStringLiteral("IPCAMERA "));
    EXPECT_EQ(List().GetItemText(0, kColMac), QStringLiteral("00:1A:2B:00:00:01"));
    EXPECT_EQ(List().GetItemText(0, kColMacCrc), QStringLiteral("11"));
    EXPECT_EQ(List().GetItemData(0)->dwData, 0x22A30u);
    // For a DVS the row's value fits 0x22A10 plus the type byte: 4 gives 0x22A14 and 0x25 gives
    // 0x22A35. The DVSNVR row would hold 0x22A50, like the last row, if NVR were matched first.
    EXPECT_EQ(List().GetItemData(3)->dwData, 0x22A14u);
    EXPECT_EQ(List().GetItemData(4)->dwData, 0x22A35u);
    EXPECT_EQ(List().GetItemData(5)->dwData, 0x22A50u);
    // Refused replies are dropped silently, without a message box.
    EXPECT_TRUE(messages.empty());
}

TEST_F(DialogTest, RowsAfterASortAreNumberedOnFromTheBottom)
{
    // Added out of order, so that the click on the heading has something to sort.
    for (int i : {3, 1, 2})
        dlg->AddDeviceReply(MakeReply("NVR", "10.0.0." + std::to_string(i), static_cast<uint8_t>(i)));
    // Clicks the real header a few pixels inside the address column. The position is taken from
    // the header, so it holds for other column widths too.
    QTest::mouseClick(List().Header().viewport(), Qt::LeftButton, {},
                      QPoint(List().Header().sectionViewportPosition(kColIp) + 5, List().Header().height() / 2));
    EXPECT_EQ(List().GetItemText(0, kColIp), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(List().Header().SortArrowColumn(), kColIp);
    // This address would sort to the top, yet its row goes to the bottom: the sort is not applied
    // again, and the number is the new row count, 4.
    dlg->AddDeviceReply(MakeReply("NVR", "10.0.0.0", 9));
    EXPECT_EQ(List().GetItemText(3, kColIp), QStringLiteral("10.0.0.0"));
    EXPECT_EQ(List().GetItemText(3, kColIndex), QStringLiteral("4"));
}

TEST(DialogBadInputTest, DeviceTextsShowWithinTheirFieldsAndLiterally)
{
    // Builds its own dialog because the code page for device texts has to be in the settings
    // before construction.
    CTrelvikDlg::Options options;
    options.settings = LoadSettings();
    options.settings->deviceCodePage = "GBK";
    CTrelvikDlg dlg(std::move(options));

    ReplyBlock reply = MakeReply("IPCAMERA", "10.0.0.1", 1, 5, "<b>x</b>");
    dlg.AddDeviceReply(reply);

    ReplyBlock bad = MakeReply("IPCAMERA", "10.0.0.2", 2);
    // 0xFF starts no GBK character, and 0x81 is a lead byte followed only by the terminator. Each
    // of the three bad bytes becomes one replacement character, and the readable AB before them is
    // kept.
    const uint8_t invalidModel[] = {'A', 'B', 0xFF, 0xFF, 0x81, 0};
    std::copy(std::begin(invalidModel), std::end(invalidModel), bad.begin() + kOffModel);
    dlg.AddDeviceReply(bad);

    ReplyBlock full = MakeReply("IPCAMERA", "10.0.0.3", 3);
    std::fill_n(full.begin() + kOffModel, kLenModel, 'M'); // no terminating NUL
    std::fill_n(full.begin() + kOffIpAddr, kLenIpAddr, '1');
    // The field is filled to its end first and the known name is then copied over its start; in
    // the other order the name would be lost and the reply not listed.
    std::fill_n(full.begin() + kOffDevType, kLenDevType, 'V');
    std::copy_n("IPCAMERA", 8, full.begin() + kOffDevType);
    dlg.AddDeviceReply(full);

    CSortListCtrl& list = dlg.DeviceList();
    ASSERT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(list.GetItemText(0, kColModel), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(list.model()->data(list.model()->index(0, kColModel)).toString(), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(list.GetItemText(1, kColModel), QStringLiteral("AB\uFFFD\uFFFD\uFFFD"));
    // With no NUL in the field, the text stops one character short of the field's length and does
    // not run on into the next field.
    EXPECT_EQ(list.GetItemText(2, kColModel), QString(kLenModel - 1, u'M'));
    EXPECT_EQ(list.GetItemText(2, kColIp), QString(kLenIpAddr - 1, u'1'));
    EXPECT_EQ(list.GetItemText(2, kColType), QStringLiteral("IPCAMERAV "));
    EXPECT_EQ(list.GetItemText(2, kColHttpPort), QStringLiteral("80"));
}

TEST_F(DialogTest, ARowClickTakesTheAddressAndCheckValueOnly)
{
    dlg->AddDeviceReply(MakeReply("IPCAMERA", "192.168.1.64", 1, 200));
    dlg->AddDeviceReply(MakeReply("NVR", "192.168.1.65", 2, 17));
    // The cell is changed after the reply was listed, so the later click shows that the check
    // value is read from the row's text.
    List().SetItemText(1, kColMacCrc, QStringLiteral("300"));
    QWidget* newIpBox = Ip(IDC_IP_NEW)->Field(0);
    newIpBox->setFocus();
    // Typed but not yet taken into the members. The row click must read the form before writing it
    // back, or this entry would be overwritten with the old value.
    QTest::keyClicks(newIpBox, QStringLiteral("10"));
    EXPECT_EQ(dlg->m_dwMacCrcValue, 0);

    ClickRow(0);
    EXPECT_EQ(dlg->m_dwOrigIp, 0xC0A80140u);
    EXPECT_EQ(Ip(IDC_IP_ORIG)->GetText(), QStringLiteral("192.168.1.64"));
    EXPECT_EQ(dlg->m_dwMacCrcValue, 200);
    EXPECT_EQ(Ip(IDC_IP_NEW)->GetText(), QStringLiteral("10.0.0.0")) << "typed value kept";
    EXPECT_EQ(dlg->m_dwNewIp, 0x0A000000u);
    EXPECT_EQ(Ip(IDC_IP_NETMASK)->GetText(), QStringLiteral("255.255.255.0"));

    ClickRow(1);
    EXPECT_EQ(dlg->m_dwOrigIp, 0xC0A80141u);
    // The check value holds one byte: 300 is 0x12C, and 0x2C is 44.
    EXPECT_EQ(dlg->m_dwMacCrcValue, 44) << "low 8 bits of 300";

    // Twenty pixels under the last row lies empty list area. A click there selects no device, so
    // the address and check value of the earlier click must stay.
    QPoint belowRows(10, List().visualRect(List().model()->index(1, 0)).bottom() + 20);
    QTest::mouseClick(List().viewport(), Qt::LeftButton, {}, belowRows);
    EXPECT_EQ(dlg->m_dwOrigIp, 0xC0A80141u);
    EXPECT_EQ(dlg->m_dwMacCrcValue, 44);
}

TEST_F(DialogTest, DhcpDisablesTheNewSettingsAndKeepsTheirValues)
{
    dlg->m_dwNewIp = 0x0A000005;
    dlg->m_dwGateway = 0x0A0000FE;
    dlg->UpdateData(false);
    auto* dhcp = Control<QCheckBox>(dlg.get(), IDC_CK_DHCP);
    struct State {
        bool ticked;
        bool fieldsEnabled;
    };
    // The box starts unticked, so the first click ticks it and the second unticks it. The values
    // are compared in both states, because disabling a field must not clear it.
    for (State state : {State{true, false}, State{false, true}}) {
        QTest::mouseClick(dhcp, Qt::LeftButton);
        EXPECT_EQ(dlg->m_bUseDHCP, state.ticked ? 1 : 0);
        for (int id : {IDC_IP_NEW, IDC_IP_NETMASK, IDC_IP_GATEWAY})
            EXPECT_EQ(Ip(id)->isEnabled(), state.fieldsEnabled) << id;
        EXPECT_TRUE(Ip(IDC_IP_DNS)->isEnabled());
        EXPECT_TRUE(Ip(IDC_IP_ORIG)->isEnabled());
        EXPECT_EQ(Ip(IDC_IP_NEW)->GetText(), QStringLiteral("10.0.0.5"));
        EXPECT_EQ(Ip(IDC_IP_GATEWAY)->GetText(), QStringLiteral("10.0.0.254"));
        EXPECT_EQ(Ip(IDC_IP_NETMASK)->GetText(), QStringLiteral("255.255.255.0"));
    }
}

TEST_F(DialogTest, EscapeLeavesTheDialogAsItIs)
{
    dlg->AddDeviceReply(MakeReply("IPCAMERA", "10.0.0.1", 1));
    // One target for each sort of focus: a button, an inner address box, an edit field and the
    // list. Each might handle the key differently, and a plain QDialog would close on Escape.
    const std::vector<QWidget*> targets{GetDlgItem(dlg.get(), IDC_BT_SEARCH), Ip(IDC_IP_NEW)->Field(0),
                                        GetDlgItem(dlg.get(), IDC_ED_FILE_PATH), &List()};
    for (QWidget* target : targets) {
        target->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    }
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(dlg->HasShutDown());
    EXPECT_EQ(List().GetItemCount(), 1);
    EXPECT_TRUE(dlg->Transport().LiveSockets().empty());
}

TEST_F(DialogTest, CloseButtonSavesTheFormAndShutsDown)
{
    Ip(IDC_IP_NEW)->SetAddress(0x0A000007);
    QTest::mouseClick(Control<QPushButton>(dlg.get(), IDC_BT_CLOSE), Qt::LeftButton);
    // The button ends the dialog as accepted, while closing the window gives Rejected. Both must
    // stop the receiving, and the dialog object still exists afterwards, so its state can be read.
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_TRUE(dlg->HasShutDown());
    EXPECT_FALSE(dlg->Transport().IsReceiving());
    // Nothing here calls UpdateData, so the new address can only have reached the member through
    // the close button's own handling.
    EXPECT_EQ(dlg->m_dwNewIp, 0x0A000007u);
}

TEST_F(DialogTest, WindowCloseShutsDownOnceAndListsNothingAfter)
{
    ASSERT_TRUE(dlg->Transport().IsReceiving());
    EXPECT_TRUE(dlg->close());
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    EXPECT_TRUE(dlg->HasShutDown());
    EXPECT_FALSE(dlg->Transport().IsReceiving());
    // What reaches the window after the shutdown changes nothing, and a second
    // close (the window's destruction) runs no second shutdown.
    dlg->ProcessDeviceReply();
    dlg->done(QDialog::Accepted);
    EXPECT_EQ(List().GetItemCount(), 0);
    // Destroying the dialog inside the test makes a failure during destruction show up here. It
    // comes last because List() and the other checks need the object.
    dlg.reset();
}

TEST_F(DialogTest, MessageBoxesShowTextLiterallyUnderTheProgramName)
{
    // Takes away the harness's handler so that a real message box appears.
    dlg->SetMessageBoxHandler(nullptr);
    QString title;
    Qt::TextFormat format = Qt::AutoText;
    QString text;
    // Queued before ShowMessage, which does not return until the box is closed. The timer runs in
    // the box's own event loop, reads its properties and then closes it.
    QTimer::singleShot(0, [&] {
        WaitUntil([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; });
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        format = box->textFormat();
        text = box->text();
        box->done(QMessageBox::Cancel);
    });
    QMessageBox::StandardButton answer = dlg->ShowMessage(QStringLiteral("<b>x</b>"), QMessageBox::Question,
                                                          QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(answer, QMessageBox::Cancel);
    EXPECT_EQ(title, QApplication::applicationName());
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(text, QStringLiteral("<b>x</b>"));
}

// ---- the application object ---------------------------------------------------

struct CommandLineCase {
    // Also becomes the end of the test's name through the generator below, so it may hold only
    // letters, digits and underscores, and must differ between cases.
    const char* name;
    QStringList arguments;
    bool softMode;
};

// GoogleTest finds this by argument lookup and prints the case's name in its messages instead of
// the raw bytes of the struct.
void PrintTo(const CommandLineCase& c, std::ostream* os)
{
    *os << c.name;
}

class SoftModeTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(SoftModeTest, OnlyExactlyDashSoftSetsSoftMode)
{
    const CommandLineCase& c = GetParam();
    // The program's name is put in front because the check takes the whole argument list. Soft
    // mode needs exactly one further argument, so even an empty one after -Soft turns it off.
    EXPECT_EQ(CTrelvikApp::IsSoftModeCommandLine(QStringList{"trelvik"} + c.arguments), c.softMode);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, SoftModeTest,
    ::testing::Values(CommandLineCase{"soft", {"-Soft"}, true}, CommandLineCase{"none", {}, false},
                      CommandLineCase{"lower_case", {"-soft"}, false},
                      CommandLineCase{"trailing_blank", {"-Soft "}, false},
                      CommandLineCase{"further_argument", {"-Soft", "x"}, false},
                      CommandLineCase{"empty_argument_after", {"-Soft", ""}, false},
                      CommandLineCase{"double_dash", {"--Soft"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ApplicationTest, RunsTheDialogModallyInSoftModeAndEndsWhenItCloses)
{
    CTrelvikApp app(QStringList{"trelvik", "-Soft"});
    bool dialogSoftMode = false;
    bool wasModal = false;
    app.m_onDialogReady = [&](CTrelvikDlg& dlg) {
        dialogSoftMode = dlg.IsSoftMode();
        // The hook runs before the modal loop, so the check is put off with a zero timer that
        // fires once the loop is running. Closing the dialog there is what lets InitInstance
        // return.
        QTimer::singleShot(0, &dlg, [&dlg, &wasModal] {
            wasModal = dlg.isModal() && dlg.isVisible();
            dlg.close();
        });
    };
    EXPECT_FALSE(app.InitInstance());
    EXPECT_TRUE(app.m_bSoftMode);
    EXPECT_TRUE(dialogSoftMode);
    EXPECT_TRUE(wasModal);
}

} // namespace
} // namespace trelvik
