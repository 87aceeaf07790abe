// The window's one message box for a trace that could not be written: not
// before the job has ended, once only, in the window's language.

#include "app/MainWindow.h"
#include "app/TraceFailureNotice.h"
#include "port/TraceSink.h"

#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

#if defined(Q_OS_UNIX)
#include <csignal>
#include <sys/resource.h>
#endif

// One test makes a real write fail in a TraceSink, then emits the window's jobEnded signal itself
// while a timer records and closes message boxes. Its expected text comes from
// TraceFailureNotice::text(), so the literal wording is pinned only by the other test, which needs
// no window or sink.
class tst_TraceFailureNotice : public QObject
{
    Q_OBJECT

private slots:
    void oneBoxAfterTheJob();
    void texts();
};

void tst_TraceFailureNotice::oneBoxAfterTheJob()
{
#if !defined(Q_OS_UNIX)
    QSKIP("a file size limit stands in for a full disk on POSIX only");
#else
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("t.txt");
    auto trace = std::make_shared<TraceSink>();
    QVERIFY(trace->open(path));
    MainWindow window;
    TraceFailureNotice notice(trace, &window);
    QStringList shown;
    // Looks only at the active modal widget and stores the text before closing, so the size of
    // shown is the number of boxes seen.
    auto closeBoxes = [&shown] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shown << box->text();
            box->close();
        }
    };
    // A timer still fires inside a modal box's own event loop, where the test body could not go on
    // to close it.
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, closeBoxes);
    watcher.start(10);

    // A file size limit fails the write as a full disk does.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limited = old;
    // Only the soft limit drops; with the hard limit untouched, an unprivileged process may raise
    // it again. SIGXFSZ is ignored meanwhile because its default action would end the process
    // instead of letting the write return an error.
    limited.rlim_cur = 0;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    trace->event(QStringLiteral("x: block 1 (512 bytes)"));
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    QCOMPARE(trace->failure(), QStringLiteral("File too large"));

    // The job is still running: nothing yet.
    QTest::qWait(100);
    QVERIFY(shown.isEmpty());
    emit window.jobEnded(true, false);
    QTRY_COMPARE(shown.size(), 1);
    QCOMPARE(shown.first(), TraceFailureNotice::text(window.currentLanguage(), path,
                                                     QStringLiteral("File too large")));
    // Neither a second job end nor a direct tellNow() may add a box; the 100 ms wait spans about
    // ten watcher ticks, enough to catch one.
    emit window.jobEnded(true, false);
    notice.tellNow();
    QTest::qWait(100);
    QCOMPARE(shown.size(), 1);
#endif
}

void tst_TraceFailureNotice::texts()
{
    QCOMPARE(TraceFailureNotice::text("English", "t.txt", "No space left on device"),
             QStringLiteral("The trace t.txt could not be written to its end: No space left on "
                            "device\nThe job itself was not affected."));
    // The system's reason is inserted as given, so it stays English within the Chinese sentence.
    QCOMPARE(
        TraceFailureNotice::text(QStringLiteral("中文"), "t.txt", "No space left on device"),
        QStringLiteral("无法完整写入跟踪文件 t.txt：No space left on device\n操作本身不受影响。"));
}

QTEST_MAIN(tst_TraceFailureNotice)
#include "tst_tracefailurenotice.moc"
