// The guard a running command holds over the window's controls.
#include "ui/qt/command_running_guard.h"
#include "ui/qt/controls/dlg_ctrl_id.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace trelvik {
namespace {

using Command = CommandRunningGuard::Command;

// Buttons 1 to 4 and label 5; button 2 is disabled before any command runs.
class CommandRunningGuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int id = 1; id <= 4; ++id) {
            auto* button = new QPushButton(QString::number(id), &window);
            button->setGeometry(0, id * 30, 80, 25);
            SetDlgCtrlID(button, id);
        }
        SetDlgCtrlID(new QLabel(QStringLiteral("5"), &window), 5);
        Control(2)->setEnabled(false);
        window.resize(100, 200);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    QWidget* Control(int id) { return GetDlgItem(&window, id); }

    QWidget window;
};

// Each control it disabled comes back; one disabled before stays so; one deleted
// meanwhile is skipped; controls it does not name are left alone.
TEST_F(CommandRunningGuardTest, GivesBackWhatItTookAndNothingElse)
{
    std::optional<CommandRunningGuard> guard;
    guard.emplace(window, Command::kDeviceCommand, std::vector<int>{1, 2, 3, 5}, CommandRunningGuard::Rest{});
    EXPECT_EQ(guard->Running(), Command::kDeviceCommand);
    for (int id : {1, 2, 3, 5})
        EXPECT_FALSE(Control(id)->isEnabled()) << id;
    EXPECT_TRUE(Control(4)->isEnabled());
    for (int id : {1, 2, 3, 5})
        EXPECT_TRUE(guard->Rests(id)) << id;
    EXPECT_FALSE(guard->Rests(4));

    delete Control(3);
    guard.reset();
    EXPECT_TRUE(Control(1)->isEnabled());
    EXPECT_FALSE(Control(2)->isEnabled()) << "disabled before the command, so not the guard's to give back";
    EXPECT_EQ(Control(3), nullptr);
    EXPECT_TRUE(Control(4)->isEnabled());
    EXPECT_TRUE(Control(5)->isEnabled());
}

struct RestCase {
    const char* name;
    CommandRunningGuard::Rest rest;
};

class CommandRunningRestTest : public CommandRunningGuardTest, public ::testing::WithParamInterface<RestCase> {};

// The busy cursor shows only while the command runs; with keepFocus the focus
// returns to the control that had it, which resting has taken it from.
TEST_P(CommandRunningRestTest, CursorAndFocusAsAsked)
{
    const CommandRunningGuard::Rest rest = GetParam().rest;
    Control(1)->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Control(1)->hasFocus(); }));
    {
        CommandRunningGuard guard(window, Command::kUpgrade, {1, 3}, rest);
        EXPECT_EQ(window.cursor().shape() == Qt::BusyCursor, rest.busyCursor);
        EXPECT_FALSE(Control(1)->hasFocus());
    }
    EXPECT_NE(window.cursor().shape(), Qt::BusyCursor);
    EXPECT_EQ(Control(1)->hasFocus(), rest.keepFocus);
}

INSTANTIATE_TEST_SUITE_P(Rests, CommandRunningRestTest,
                         ::testing::Values(RestCase{"plain", {}}, RestCase{"busyCursor", {true, false}},
                                           RestCase{"keepFocus", {false, true}}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace trelvik
