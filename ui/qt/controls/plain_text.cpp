#include "ui/qt/controls/plain_text.h"

#include <QLabel>
#include <QTextDocument>
#include <QWidget>

namespace trelvik {

QString PlainToolTip(const QString& text)
{
    if (text.isEmpty())
        return {};
    // convertFromPlainText escapes <, > and & and keeps the line breaks; its <p> makes
    // the result rich text for certain.
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

void SetPlainToolTip(QWidget& widget, const QString& text)
{
    widget.setToolTip(PlainToolTip(text));
}

void SetPlainText(QLabel& label, const QString& text)
{
    label.setTextFormat(Qt::PlainText);
    label.setText(text);
}

std::unique_ptr<QMessageBox> MakePlainMessageBox(QWidget* parent, const QString& caption, const QString& text,
                                                 QMessageBox::Icon icon, QMessageBox::StandardButtons buttons)
{
    auto box = std::make_unique<QMessageBox>(icon, caption, QString(), buttons, parent);
    box->setTextFormat(Qt::PlainText); // before the text: the box's label takes its format from here
    box->setText(text);
    return box;
}

} // namespace trelvik
