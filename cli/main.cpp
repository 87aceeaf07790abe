// vantrel-cli: the gimbal's identity, IMU calibration and firmware upgrade
// from a terminal, on the same library and wire behaviour as the window.

#include "cli/CliApp.h"
#include "cli/CommandLine.h"
#include "cli/FleetRun.h"

#include "VantrelVersion.h"

#include <QCoreApplication>
#include <QLoggingCategory>

int main(int argc, char *argv[])
{
    // The library's debug lines (categories vantrel.link, vantrel.upgrade,
    // vantrel.package) are for developers; QT_LOGGING_RULES, which Qt applies
    // after these rules, still turns them on.
    QLoggingCategory::setFilterRules(QStringLiteral("vantrel.*.debug=false"));

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vantrel-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VANTREL_VERSION));

    CommandLine commandLine;
    commandLine.parse(QCoreApplication::arguments());
    // One gimbal without a record keeps to exactly what it always did.
    if (commandLine.manyGimbals()) {
        FleetRun fleet;
        return fleet.run(commandLine);
    }
    CliApp cli;
    return cli.run(commandLine);
}
