// vantrel-cli with the system's port list replaced by one of the test's, as
// the demo replaces it: what the tool does with the ports present.
//
//   cli-with-ports [--cut-on-scan FILE BYTES] [--ports-file FILE] [NAME DESCRIPTION]...
//                  -- ARGUMENT...
//
// --cut-on-scan shortens FILE to BYTES when the list is first read, which
// the tool does after its own check of a package and before the upgrade
// reads it again: a file that changes in between. --ports-file adds the
// ports FILE lists, one "NAME<tab>DESCRIPTION" a line, read afresh at each
// look: a port the test unplugs and plugs in again while the tool runs.

#include "cli/CliApp.h"
#include "cli/CommandLine.h"
#include "cli/FleetRun.h"
#include "port/PortList.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <atomic>
#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
    QLoggingCategory::setFilterRules(QStringLiteral("vantrel.*.debug=false"));
    QCoreApplication app(argc, argv);

    QStringList arguments = QCoreApplication::arguments();
    const QString program = arguments.takeFirst();
    QString cutFile;
    qint64 cutTo = -1;
    if (arguments.value(0) == QLatin1String("--cut-on-scan") && arguments.size() >= 3) {
        cutFile = arguments.at(1);
        cutTo = arguments.at(2).toLongLong();
        arguments = arguments.mid(3);
    }
    QString portsFile;
    if (arguments.value(0) == QLatin1String("--ports-file") && arguments.size() >= 2) {
        portsFile = arguments.at(1);
        arguments = arguments.mid(2);
    }
    const int end = arguments.indexOf(QStringLiteral("--"));
    if (end < 0 || end % 2 != 0) {
        std::fputs("cli-with-ports: [--cut-on-scan FILE BYTES] [--ports-file FILE] "
                   "[NAME DESCRIPTION]... -- ARGUMENT...\n",
                   stderr);
        return 120;
    }
    QList<PortEntry> ports;
    for (int i = 0; i < end; i += 2)
        ports.append(PortEntry{arguments.at(i), arguments.at(i + 1)});
    auto cut = std::make_shared<std::atomic_bool>(!cutFile.isEmpty());
    PortList::setProvider([ports, cut, cutFile, cutTo, portsFile] {
        if (cut->exchange(false))
            QFile::resize(cutFile, cutTo);
        QList<PortEntry> present = ports;
        QFile listed(portsFile);
        if (!portsFile.isEmpty() && listed.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : listed.readAll().split('\n')) {
                const QList<QByteArray> fields = line.split('\t');
                if (fields.size() == 2)
                    present.append(PortEntry{QString::fromUtf8(fields.at(0)),
                                             QString::fromUtf8(fields.at(1))});
            }
        }
        return present;
    });

    CommandLine commandLine;
    commandLine.parse(QStringList{program} + arguments.mid(end + 1));
    if (commandLine.manyGimbals()) {
        FleetRun fleet;
        return fleet.run(commandLine);
    }
    CliApp cli;
    return cli.run(commandLine);
}
