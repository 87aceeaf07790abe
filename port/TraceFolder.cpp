/*
 * Opens a trace file for a run and port, and holds the folder to a number of runs and a total
 * size. open() builds the name, prunes older runs, picks a free name and starts the sink; a port
 * not yet known is settled later through a callback. File names are the only record of which run a
 * file belongs to: prune() groups by the prefix that runOf() reads back, so fileName() and
 * keptName() must change together.
 */
#include "port/TraceFolder.h"

#include "port/TraceSink.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMap>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(traceFolderLog, "vantrel.port")

const QString Suffix = QStringLiteral(".txt");
// Until the window's scan has opened a port.
const QString NoPortYet = QStringLiteral("scan");

// START-PID then the port's part, which may hold dashes itself.
const QRegularExpression &keptName()
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d{8}-\\d{6}-\\d+)-.+\\.txt$"));
    return pattern;
}

QString portPart(const QString &portName)
{
    // Borrows the sink's own naming, so characters a file name may not hold are replaced alike:
    // "/dev/ttyUSB1" gives "t-ttyUSB1", then "ttyUSB1".
    const QString name = TraceSink::filesForPorts(QStringLiteral("t"), {portName}).value(0);
    return name.mid(2); // "t-NAME"
}

// The first free name of the run for this port.
QString freeName(const QDir &dir, const QString &first)
{
    QString name = first;
    // Built from first each time, so "-3" replaces "-2" rather than following it.
    for (int n = 2; dir.exists(name); ++n)
        name = first.left(first.size() - Suffix.size()) + QLatin1Char('-') + QString::number(n) +
               Suffix;
    return name;
}

} // namespace

QString TraceFolder::path()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("traces"));
}

QString TraceFolder::fileName(const QDateTime &runStart, qint64 pid, const QString &portName)
{
    // UTC in fixed-width digits makes text order match time order, which prune() relies on.
    return runStart.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss")) + QLatin1Char('-') +
           QString::number(pid) + QLatin1Char('-') + portPart(portName) + Suffix;
}

QString TraceFolder::runOf(const QString &fileName)
{
    return keptName().match(fileName).captured(1);
}

std::shared_ptr<TraceSink> TraceFolder::open(const QDateTime &runStart, const QString &portName,
                                             const QStringList &arguments, const QString &folder)
{
    const qint64 pid = QCoreApplication::applicationPid();
    const QString named = fileName(runStart, pid, portName.isEmpty() ? NoPortYet : portName);
    QDir dir(folder);
    if (!dir.mkpath(QStringLiteral("."))) {
        qCDebug(traceFolderLog).noquote() << "no kept trace: cannot make the folder" << folder;
        return nullptr;
    }
    // Comes before the new file exists, so whatever this trace grows to counts only at a later
    // prune.
    prune(folder, runOf(named));
    const QString file = dir.filePath(freeName(dir, named));
    QString why;
    std::shared_ptr<TraceSink> trace = TraceSink::start(file, arguments, &why);
    if (!trace) {
        qCDebug(traceFolderLog).noquote() << "no kept trace:" << file << why;
        return nullptr;
    }
    trace->setFailureHandler([file](const QString &problem) {
        qCDebug(traceFolderLog).noquote() << "the kept trace" << file << "ends here:" << problem;
    });
    if (portName.isEmpty()) {
        // The sink calls this later and under its own lock: it captures copies, and must not call
        // back into the sink.
        trace->nameByPort([runStart, pid, folder](const QString &port) {
            const QDir there(folder);
            return there.filePath(freeName(there, fileName(runStart, pid, port)));
        });
    }
    return trace;
}

void TraceFolder::prune(const QString &folder, const QString &keepRun)
{
    struct Run
    {
        QStringList files;
        qint64 bytes = 0;
    };
    // Keys sort as the runs started: the time, then the process id.
    QMap<QString, Run> runs;
    const QDir dir(folder);
    for (const QFileInfo &info : dir.entryInfoList({QStringLiteral("*") + Suffix}, QDir::Files)) {
        const QString run = runOf(info.fileName());
        // Other text files in the folder are neither counted nor deleted.
        if (run.isEmpty())
            continue;
        runs[run].files << info.absoluteFilePath();
        runs[run].bytes += info.size();
    }
    // Enters the current run even without files, so it takes a place: with 20 older runs there are
    // 21, and the oldest goes.
    runs[keepRun];
    auto remove = [&runs](const QString &run) {
        for (const QString &file : runs.value(run).files) {
            // A file another run still writes may refuse (Windows).
            if (!QFile::remove(file))
                qCDebug(traceFolderLog).noquote() << "kept trace not removed:" << file;
        }
        runs.remove(run);
    };
    QStringList order = runs.keys();
    order.removeAll(keepRun);
    while (runs.size() > KeptRuns && !order.isEmpty())
        remove(order.takeFirst());
    qint64 total = 0;
    for (const Run &run : qAsConst(runs))
        total += run.bytes;
    while (total > KeptBytes && !order.isEmpty()) {
        // Subtracted first, since remove() erases the entry that holds the size.
        total -= runs.value(order.first()).bytes;
        remove(order.takeFirst());
    }
}
