// vantrel-cli: the gimbal's identity, IMU calibration and firmware upgrade
// from a terminal, on the same library and wire behaviour as the window.

#include "cli/CliApp.h"
#include "cli/CommandLine.h"

#include <QCoreApplication>
#include <QLoggingCategory>

int main(int argc, char *argv[])
{
    // The library's debug lines are for developers; QT_LOGGING_RULES, which
    // Qt applies after these rules, still turns them on.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vantrel-cli"));

    CommandLine commandLine;
    commandLine.parse(QCoreApplication::arguments());
    CliApp cli;
    return cli.run(commandLine);
}
