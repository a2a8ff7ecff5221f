// Device web commands: firmware version, P2P settings, the device's web page.
#include "ui/qt/dialog_text.h"
#include "ui/qt/trelvik_dlg_command.h"
#include "ui/qt/controls/sort_list_ctrl.h"
#include "discovery/device_record.h"
#include "frontend/command_targets.h"
#include "platform/debug_trace.h"
#include "platform/ipv4.h"
#include "platform/settings.h"
#include "web/device_commands.h"
#include "web/web_page.h"

#include <QAction>
#include <QProcess>
#include <QProcessEnvironment>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>

namespace trelvik {

namespace {

// An eye, struck through while the text is hidden.
QIcon RevealIcon(bool shown, const QColor& colour)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1.4));
    painter.drawEllipse(QRectF(1.5, 4.5, 13, 7));
    // The brush is set only now, so the outer ellipse stays an outline while the pupil, centred on
    // the same point (8, 8), is filled.
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(6, 6, 4, 4));
    if (!shown)
        painter.drawLine(QPointF(2.5, 13.5), QPointF(13.5, 2.5));
    return QIcon(pixmap);
}

// The desktop's opener, started without waiting for it and without the device
// login in its environment (the browser it starts inherits that environment).
void StartOpener(const QUrl& page)
{
    QProcessEnvironment environment;
    for (const std::string& entry : EnvironmentForChildren()) {
        // Splitting at the first equals sign keeps later ones in the value: A=b=c becomes name A
        // and value b=c. Entries without a sign or with an empty name are left out.
        std::size_t equals = entry.find('=');
        if (equals != std::string::npos && equals > 0)
            environment.insert(QString::fromLocal8Bit(entry.substr(0, equals)),
                               QString::fromLocal8Bit(entry.substr(equals + 1)));
    }
    QProcess opener;
    opener.setProgram(QStringLiteral("xdg-open"));
    opener.setArguments({page.toString(QUrl::FullyEncoded)});
    opener.setProcessEnvironment(environment);
    // The opener reads end of file instead of sharing this program's standard input.
    opener.setStandardInputFile(QProcess::nullDevice());
    if (!opener.startDetached())
        DebugTrace("cannot start xdg-open: %s\n", opener.errorString().toUtf8().constData());
}

} // namespace

// Adds a checkable eye at the field's trailing edge. The action starts unchecked with the
// struck-through icon, which has to match the masked echo mode the template sets; from then on the
// toggled signal changes echo mode, icon and tooltip together.
void CTrelvikDlg::InitP2pPasswordField()
{
    // The P2P password is a secret (the template masks it) until the installer asks to read it.
    QColor colour = palette().color(QPalette::Text);
    QAction* reveal = m_edP2pPassword->addAction(RevealIcon(false, colour), QLineEdit::TrailingPosition);
    reveal->setObjectName(QStringLiteral("revealP2pPassword"));
    reveal->setCheckable(true);
    reveal->setToolTip(TrText("显示密码"));
    connect(reveal, &QAction::toggled, this, [this, reveal, colour](bool shown) {
        m_edP2pPassword->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        reveal->setIcon(RevealIcon(shown, colour));
        reveal->setToolTip(shown ? TrText("隐藏密码") : TrText("显示密码"));
    });
}

// Returns true when the caller must stop. The refusal has then already been shown, so the caller
// needs no message of its own.
bool CTrelvikDlg::RefuseTarget(uint32_t address, TargetOrigin origin)
{
    TargetRefusal refusal = CheckDeviceTarget(address, origin);
    if (refusal == TargetRefusal::kNone)
        return false;
    ShowMessage(Text(DeviceTargetMessage(refusal, FormatDottedIp(address))), QMessageBox::Warning);
    return true;
}

// Comes back empty while a command runs or when no row is selected, both without a message, and
// when ChooseWebTarget gives no target. Callers only have to return, since a refusal has been
// shown by then.
std::optional<WebTarget> CTrelvikDlg::IdleTarget()
{
    if (IsCommandRunning())
        return std::nullopt;
    return FirstSelectedTarget();
}

std::optional<WebTarget> CTrelvikDlg::FirstSelectedTarget()
{
    std::optional<int> row = FirstSelectedRow();
    if (!row)
        return std::nullopt;
    WebTargetChoice choice = ChooseWebTarget({RowRecord(*row)});
    if (!choice.refusal.empty())
        ShowMessage(Text(choice.refusal), QMessageBox::Warning);
    return choice.target;
}

void CTrelvikDlg::OnBnClickedBtGetFirmVer()
{
    std::optional<WebTarget> selected = IdleTarget();
    if (!selected)
        return;
    WebTarget target = *selected;
    // The command lambda holds copies and no pointer to the dialog; only the result lambda touches
    // the window. Later changes to the settings or the selection therefore do not reach a command
    // already started.
    RunDeviceCommand([target, settings = m_settings,
                      timeouts = m_httpTimeouts] { return GetFirmwareVersion(target, settings, timeouts); },
                     [this](const FirmwareVersionResult& result) { m_edFirmVer->setText(Text(result.version)); });
}

void CTrelvikDlg::OnBnClickedGetP2p()
{
    std::optional<WebTarget> selected = IdleTarget();
    if (!selected)
        return;
    WebTarget target = *selected;
    RunDeviceCommand([target, settings = m_settings,
                      timeouts = m_httpTimeouts] { return GetP2pSettings(target, settings, timeouts); },
                     [this](const P2pGetResult& result) {
                         // All three fields are overwritten, so text typed but not yet sent is
                         // lost. Setting the password leaves the echo mode alone: a masked field
                         // stays masked.
                         m_edP2pId->setText(Text(result.fields.deviceId));
                         m_edP2pPassword->setText(Text(result.fields.password));
                         m_edP2pServer->setText(Text(result.fields.server));
                     });
}

void CTrelvikDlg::OnBnClickedSetP2p()
{
    std::optional<WebTarget> selected = IdleTarget();
    if (!selected)
        return;
    WebTarget target = *selected;
    // The form is copied out of the fields before the command starts, so later typing does not
    // change what is sent.
    P2pFields form{m_edP2pId->text().toStdString(), m_edP2pPassword->text().toStdString(),
                   m_edP2pServer->text().toStdString()};
    RunDeviceCommand([target, form, settings = m_settings,
                      timeouts = m_httpTimeouts] { return SetP2pSettings(target, form, settings, timeouts); },
                     [this](const P2pSetResult& result) {
                         // The fields take the form the result carries, not the text typed,
                         // whatever the outcome, and they do so before the message is shown.
                         m_edP2pId->setText(Text(result.form.deviceId));
                         m_edP2pPassword->setText(Text(result.form.password));
                         m_edP2pServer->setText(Text(result.form.server));
                         // Fields the rules refuse are a warning; the device's verdict is plain news.
                         QMessageBox::Icon icon =
                             result.outcome == P2pSetOutcome::kRefused ? QMessageBox::Warning : QMessageBox::NoIcon;
                         ShowMessage(Text(result.message), icon, QMessageBox::Ok);
                     });
}

// Ends in one of three ways: a refusal is shown, a missing URL is only traced, or the page is
// opened. None of them stops a caller that goes through several rows.
void CTrelvikDlg::OpenDeviceWebPage(int row)
{
    WebPageChoice choice = ChooseWebPage(RowRecord(row));
    if (!choice.refusal.empty()) {
        ShowMessage(Text(choice.refusal), QMessageBox::Warning);
        return;
    }
    const std::optional<std::string>& url = choice.url;
    if (!url) {
        DebugTrace("row %d: not a dotted IPv4 address with a port from 1 to 65535, nothing opened\n", row);
        return;
    }
    QUrl page(Text(*url), QUrl::StrictMode);
    if (m_urlOpener)
        m_urlOpener(page);
    else
        StartOpener(page);
}

void CTrelvikDlg::OnBnClickedOpenWeb()
{
    if (CommandRests(IDC_BT_OPEN_WEB))
        return;
    // Each row is handled on its own: with three rows selected and the second refused, the third
    // still gets its turn.
    for (int row : SelectedDeviceRows())
        OpenDeviceWebPage(row);
}

void CTrelvikDlg::OnNMDblclkDeviceList(const QPoint& viewportPos)
{
    int row = m_listDevice->HitTest(viewportPos);
    if (row >= 0 && !CommandRests(IDC_LIST_DEVICE))
        OpenDeviceWebPage(row);
}

} // namespace trelvik
