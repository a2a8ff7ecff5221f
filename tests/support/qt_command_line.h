#pragma once
// A command line from Qt strings, for the tests that speak Qt.
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace trelvik::test {

inline std::vector<std::string> CommandLine(const QString& program, const QStringList& arguments = {})
{
    std::vector<std::string> argv{program.toStdString()};
    for (const QString& argument : arguments)
        argv.push_back(argument.toStdString());
    return argv;
}

} // namespace trelvik::test
