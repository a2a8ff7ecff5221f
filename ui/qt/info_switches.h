#pragma once

#include <QStringList>

#include <optional>

namespace trelvik {

// Answers a command line of exactly "--version" or "--help" (or "-h") on standard
// output and returns the exit status; nothing for any other command line, which
// the application object then reads as before. Called before the QApplication
// exists, so neither answer opens a window or needs a display.
std::optional<int> AnswerInfoSwitch(const QStringList& commandLine);

} // namespace trelvik
