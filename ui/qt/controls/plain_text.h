#pragma once
// Texts from outside the program (a device's type, model or address, a file name,
// a system's error) shown exactly as they are. Wherever Qt is left to guess a text's
// format (tooltips always, labels and message boxes by default) it takes one that
// looks like markup for rich text, and rich text loads what an <img> names: a
// device calling itself `<img src=/dev/zero>` would have the window read that file
// without end. Every tooltip, label, message box and status line goes through these.
// Table cells need none: the item views' delegates draw their text as plain text.
#include <QMessageBox>
#include <QString>

#include <memory>

class QLabel;
class QWidget;

namespace trelvik {

// A tooltip that shows `text` literally: escaped, in a paragraph that Qt always
// takes for rich text (an escaped text alone could be taken for plain and show its
// escapes). Empty stays empty: no tooltip.
QString PlainToolTip(const QString& text);
void SetPlainToolTip(QWidget& widget, const QString& text);

// Sets the label's text as plain text, whatever its format was.
void SetPlainText(QLabel& label, const QString& text);

// A message box that shows `text` as plain text, with `caption`, not yet shown.
std::unique_ptr<QMessageBox> MakePlainMessageBox(QWidget* parent, const QString& caption, const QString& text,
                                                 QMessageBox::Icon icon, QMessageBox::StandardButtons buttons);

} // namespace trelvik
