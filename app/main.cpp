#include "app/DesktopJobs.h"
#include "app/HighDpi.h"
#include "app/KeptWindowTrace.h"
#include "app/MainWindow.h"
#include "app/MainWindowUi.h"
#include "app/PackageIntake.h"
#include "app/RunningMark.h"
#include "app/SingleWindow.h"
#include "app/TraceFailureNotice.h"
#include "app/TraceOption.h"
#include "app/WindowPlacement.h"
#include "i18n/LanguageConfig.h"
#include "link/Worker.h"
#include "port/TraceFolder.h"
#include "port/TraceSink.h"

#include "VantrelVersion.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

namespace {

// A trace that cannot be written.
constexpr int ExitTraceRefused = 2;

} // namespace

int main(int argc, char *argv[])
{
    // The library's debug lines carry a category, so that vantrel-cli can
    // silence them; the tool's debug log shows each line as written.
    qSetMessagePattern(QStringLiteral("%{message}"));
    enableHighDpiScaling();
    const std::unique_ptr<QApplication> app = makeFittedApplication(
        argc, argv, QSize(MainWindowUi::WindowWidth, MainWindowUi::WindowHeight));
    QCoreApplication::setApplicationVersion(QStringLiteral(VANTREL_VERSION));
    // A second start brings this user's window forward and ends.
    SingleWindow single;
    // A package named as this start sees it: the running window has a
    // working folder of its own.
    QStringList handed = QCoreApplication::arguments().mid(1);
    const QStringList paths = PackageIntake::pathArguments(QCoreApplication::arguments());
    for (QString &word : handed) {
        if (paths.contains(word))
            word = QFileInfo(word).absoluteFilePath();
    }
    if (single.handOver(handed))
        return 0;
    // Open with starts the window in the package's folder: the language is
    // then the user's, not a file left beside a package.
    if (!paths.isEmpty())
        setLanguageFolder(userLanguageFolder());
    // Only the start that shows the window needs them; a thread left running
    // at the second start's exit would meet Qt's teardown.
    startDecodingBanners();
    const RunningMark running;

    // Asked for, a trace is kept or the window does not start: a user who
    // reproduces a failure for a report must not find the file missing after.
    bool missing = false;
    const QString traceFile = TraceOption::file(QCoreApplication::arguments(), &missing);
    std::shared_ptr<TraceSink> trace;
    QString problem;
    if (missing)
        problem = QStringLiteral("--trace needs the name of the file to write.\n"
                                 "--trace 需要写入的文件名。");
    else if (!traceFile.isEmpty() &&
             !(trace = TraceSink::start(traceFile, QCoreApplication::arguments(), &problem)))
        // Windows ends its system messages with a full stop already.
        problem = QStringLiteral("Cannot write the trace %1: %2%3\n无法写入跟踪文件 %1。")
                      .arg(traceFile, problem,
                           problem.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral("."));
    if (!problem.isEmpty()) {
        QMessageBox::critical(nullptr, QStringLiteral("Vantrel_Tool"), problem);
        return ExitTraceRefused;
    }
    if (trace)
        trace->event(QStringLiteral("mode window: one gimbal, on the port the scan opens"));
    Worker::setTraceForNewWorkers(trace);

    int code;
    {
        MainWindow window;
        // The window owns it: it outlives the window's Workers.
        auto *desktop = new DesktopJobs(&window);
        desktop->setTrace(trace);
        auto *intake = new PackageIntake(&window);
        // "Vantrel_Tool PATH.bin", as "Open with" starts it.
        const QString package =
            PackageIntake::pick(PackageIntake::pathArguments(QCoreApplication::arguments()));
        if (!package.isEmpty())
            window.choosePackage(package);
        // Without --trace, every connection's trace is kept all the same.
        if (!trace)
            new KeptWindowTrace(&window, desktop, QCoreApplication::arguments(),
                                TraceFolder::path());
        window.setWindowFlags(Qt::FramelessWindowHint);
        placeOnScreen(&window);
        TraceFailureNotice *notice = trace ? new TraceFailureNotice(trace, &window) : nullptr;
        window.show();
        // "Open with" while the window runs: the second start hands the path here.
        QObject::connect(&single, &SingleWindow::argumentsReceived, intake,
                         &PackageIntake::takeArguments);
        single.serve(&window);
        code = QApplication::exec();
        // A failure no job's end has told yet is told before the window goes.
        if (notice)
            notice->tellNow();
    }
    if (trace)
        trace->event(QStringLiteral("exit %1").arg(code));
    return code;
}
