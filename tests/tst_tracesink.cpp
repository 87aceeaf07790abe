// The trace of a link: its records as written, under several threads, and
// the file name per port.

#include "TraceRecords.h"
#include "port/TraceSink.h"
#include "port/TraceTarget.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>
#include <QtTest>
#include <thread>
#include <vector>

#if defined(Q_OS_UNIX)
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using tracetest::Record;

namespace {

// Reads the file without text mode, so line ends stay as they are on disk. A file that cannot be
// opened gives an empty array, just as an empty one does, and the caller's check of the content
// then fails.
QByteArray fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Most tests write through a TraceSink or a TraceTarget and then read the file back, either as raw
// bytes or through the parser in tracetest, often while the sink is still open. They share only
// the folder in dir, which init() renews.
class tst_TraceSink : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void records_data();
    void records();
    void startEvents();
    void unwritable_data();
    void unwritable();
    void writeFails();
    void threads();
    void filesForPorts_data();
    void filesForPorts();
    void target_data();
    void target();

private:
    QScopedPointer<QTemporaryDir> dir;
};

// Qt Test calls this before each test function and again for each row of its table. Replacing the
// QTemporaryDir deletes the old folder with its files, so no row finds what another one left
// behind.
void tst_TraceSink::init()
{
    dir.reset(new QTemporaryDir);
    QVERIFY(dir->isValid());
}

// The line column holds what must follow the time stamp and its space. In the row with the forged
// record the line feed turns into \x0a and the carriage return into \x0d, while the backslash at
// the end stays single.
void tst_TraceSink::records_data()
{
    QTest::addColumn<char>("kind");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("words");
    QTest::addColumn<QByteArray>("line");

    // Holds the values 0 to 255 once each, so bytes that would end a line or a string in plain
    // text, such as 0x0A and 0, must come out as two hex digits too.
    QByteArray all(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    QTest::newRow("one write") << '>' << QByteArray("\xBB\x66\x41", 3) << QString()
                               << QByteArray("> BB 66 41");
    QTest::newRow("every byte value read")
        << '<' << all << QString() << ("< " + all.toHex(' ').toUpper());
    QTest::newRow("event") << '#' << QByteArray() << QStringLiteral("x: block 3 (512 bytes)")
                           << QByteArray("# x: block 3 (512 bytes)");
    // A gimbal's text must not forge a record of its own, nor end the line.
    QTest::newRow("forged record in an event")
        << '#' << QByteArray() << QStringLiteral("identity serial number: A\n1.000000 < 12 10\r\\")
        << QByteArray("# identity serial number: A\\x0a1.000000 < 12 10\\x0d\\");
    QTest::newRow("Chinese stays UTF-8") << '#' << QByteArray() << QStringLiteral("升级完成")
                                         << QByteArray("# ") + QStringLiteral("升级完成").toUtf8();
}

void tst_TraceSink::records()
{
    QFETCH(char, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, words);
    QFETCH(QByteArray, line);

    const QString path = dir->filePath("t.txt");
    {
        TraceSink trace;
        QVERIFY(trace.open(path));
        // Gives the clock time to move on, so the check of the seconds below can tell a clock
        // started by open() from one started by the first record.
        QThread::msleep(20);
        if (kind == '>')
            trace.sent(bytes.constData(), bytes.size());
        else if (kind == '<')
            trace.received(bytes.constData(), bytes.size());
        else
            trace.event(words);
        // Nothing for an empty write or read.
        trace.sent("", 0);
        trace.received("", 0);
        // On disk at once, without a close.
        const QByteArray text = fileText(path);
        QVERIFY2(text.endsWith(" " + line + "\n"), text.constData());
        // One line break in all: the two empty calls added no record, and an event with a line
        // feed in it did not become two lines.
        QCOMPARE(text.count('\n'), 1);
        const QRegularExpression stamp(QStringLiteral("^\\d+\\.\\d{6} "));
        QVERIFY2(stamp.match(QString::fromUtf8(text)).hasMatch(), text.constData());
        // The clock started at open: 20 ms later, neither 0 nor whole seconds.
        const double seconds = text.left(text.indexOf(' ')).toDouble();
        // The lower bound leaves 5 ms of slack under the 20 ms sleep for coarse timers; the upper
        // one leaves room for a slow machine.
        QVERIFY2(seconds >= 0.015 && seconds < 5, text.constData());
    }
}

void tst_TraceSink::startEvents()
{
    // The second event carries the application's version, so it is set to a known value before
    // start() runs.
    QCoreApplication::setApplicationVersion(QStringLiteral("9.8.7"));
    const QString path = dir->filePath("start.txt");
    QString error;
    // One millisecond of slack, as the start event holds its time in whole milliseconds.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    // The arguments include a plain word, one with a space and an empty one, which are the cases
    // the command line event has to keep apart.
    const std::shared_ptr<TraceSink> trace = TraceSink::start(
        path, {"vantrel-cli", "--trace", path, "upgrade", "my package.bin", ""}, &error);
    const QDateTime after = QDateTime::currentDateTimeUtc();
    QVERIFY2(trace, qPrintable(error));
    QVector<Record> records;
    QString why;
    // The sink is still open here, so this also relies on each record reaching the disk at once.
    QVERIFY2(tracetest::readFile(path, &records, &why), qPrintable(why));
    const QStringList events = tracetest::eventsOf(records);
    QCOMPARE(events.size(), 5);
    // The wall clock in UTC, for lining the trace up with other logs.
    QVERIFY2(events.at(0).startsWith("start ") && events.at(0).endsWith('Z'),
             qPrintable(events.at(0)));
    // Skips the six characters of "start ", which leaves the ISO time with its Z.
    const QDateTime started = QDateTime::fromString(events.at(0).mid(6), Qt::ISODateWithMs);
    QVERIFY2(started.isValid() && started.timeSpec() == Qt::UTC, qPrintable(events.at(0)));
    QVERIFY2(started >= before && started <= after, qPrintable(events.at(0)));
    QCOMPARE(events.at(1), QCoreApplication::applicationName() + " 9.8.7");
    QVERIFY2(events.at(2).startsWith("system ") && events.at(2).contains(QSysInfo::kernelType()),
             qPrintable(events.at(2)));
    // qVersion() is the library loaded at run time and QT_VERSION_STR the one compiled against;
    // the two can differ.
    QCOMPARE(events.at(3), QStringLiteral("Qt %1 (built with %2)").arg(qVersion(), QT_VERSION_STR));
    // Only the words that would otherwise be unclear get quotes: the one with a space, and the
    // empty one, which would vanish without them.
    QCOMPARE(events.at(4),
             QStringLiteral("command line vantrel-cli --trace %1 upgrade \"my package.bin\" \"\"")
                 .arg(path));
}

// The kind column picks a branch in unwritable(), or is itself the path if no branch matches. The
// mark {folder} stands for the temporary path, which is known only when the row runs.
void tst_TraceSink::unwritable_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");

    // One sentence on every system, not the system's own words.
    QTest::newRow("folder that does not exist") << "missing"
                                                << "the folder {folder} does not exist";
    QTest::newRow("a folder")
        << "folder"
        << "it is not a regular file (a FIFO, a device, a socket or a folder)";
#if defined(Q_OS_UNIX)
    // Opened as a file, a FIFO without a reader would hold the run for ever.
    QTest::newRow("FIFO without a reader")
        << "fifo"
        << "it is not a regular file (a FIFO, a device, a socket or a folder)";
    QTest::newRow("device") << "/dev/null"
                            << "it is not a regular file (a FIFO, a device, a socket or a folder)";
#endif
}

void tst_TraceSink::unwritable()
{
    QFETCH(QString, kind);
    QFETCH(QString, error);

    // Stays as it is for /dev/null; each other kind is replaced by a path in the temporary folder.
    QString path = kind;
    if (kind == "missing") {
        path = dir->filePath("no such folder/t.txt");
    } else if (kind == "folder") {
        path = dir->filePath("folder");
        QVERIFY(QDir().mkpath(path));
    } else if (kind == "fifo") {
        path = dir->filePath("fifo");
#if defined(Q_OS_UNIX)
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#endif
    }
    // Does nothing in rows without the mark. Where it is present, the folder is expected as an
    // absolute path with the system's own separators.
    error.replace("{folder}", QDir::toNativeSeparators(QFileInfo(path).absolutePath()));
    TraceSink trace;
    QVERIFY(!trace.open(path));
    QCOMPARE(trace.errorString(), error);
    QString why;
    // start() must fail for the same reason and in the same words as open(), and hand back a null
    // pointer.
    QVERIFY(!TraceSink::start(path, {"vantrel-cli"}, &why));
    QCOMPARE(why, error);
    // The failed calls must not have made a regular file at the path.
    QVERIFY(QFileInfo(path).isFile() == false);
}

void tst_TraceSink::writeFails()
{
#if !defined(Q_OS_UNIX)
    QSKIP("a file size limit stands in for a full disk on POSIX only");
#else
    // A file size limit fails writes as a full disk does, in this process only.
    constexpr rlim_t Limit = 300;
    const QString path = dir->filePath("full.txt");
    TraceSink trace;
    QVERIFY(trace.open(path));
    QStringList heard;
    trace.setFailureHandler([&heard](const QString &why) { heard << why; });
    // By default SIGXFSZ ends the process. Once it is ignored, a write beyond the limit fails with
    // EFBIG instead, which is where the text "File too large" comes from.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limited = old;
    // Only the soft limit is lowered. The hard one stays, so the process may raise the soft one
    // again afterwards.
    limited.rlim_cur = Limit;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The limit holds for every file this process writes. Until it is lifted after the loop there
    // must be no QVERIFY or QCOMPARE, since a failing one returns at once and would leave the
    // limit on for the tests that follow.
    const QByteArray block(40, '\x5A');
    for (int i = 0; i < 20; ++i)
        trace.sent(block.constData(), block.size());
    ::setrlimit(RLIMIT_FSIZE, &old);
    // Space again, but the trace stays ended where it failed: no hole.
    trace.event(QStringLiteral("after"));
    std::signal(SIGXFSZ, previous);

    // One entry although the loop goes on writing after the failure: the handler is called for the
    // first failed write only.
    QCOMPARE(heard, QStringList{QStringLiteral("File too large")});
    QCOMPARE(trace.failure(), QStringLiteral("File too large"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The write that hit the limit was cut, not undone, so the file is filled up to exactly 300
    // bytes.
    QCOMPARE(text.size(), qint64(Limit));
    // Whole records up to the last one, which the limit cut.
    const QByteArray whole = text.left(text.lastIndexOf('\n') + 1);
    QVector<Record> records;
    QString why;
    QVERIFY2(tracetest::parse(whole, &records, &why), qPrintable(why));
    // Whole division: 300 / (9 + 3 + 120) is 300 / 132, so two records fit and the third is the
    // cut one.
    QCOMPARE(records.size(), int(Limit) / (9 + 3 + 40 * 3));
    QVERIFY(!text.contains("after"));
#endif
}

// Four threads write to one sink at the same time. Every record must come out whole, and each
// thread's own records in the order it wrote them; how the threads mix is left open.
void tst_TraceSink::threads()
{
    const QString path = dir->filePath("threads.txt");
    TraceSink trace;
    QVERIFY(trace.open(path));
    constexpr int Threads = 4;
    constexpr int Each = 400;
    // Makes a line of more than 900 characters, so records written into each other would show up
    // in the parser or in the comparison of the bytes.
    const QByteArray block(300, '\x5A');
    std::vector<std::thread> writers;
    for (int t = 0; t < Threads; ++t) {
        // t is captured by value because the loop changes it while the threads run. The sink and
        // the block are captured by reference and must outlive the threads, which the joins below
        // see to.
        writers.emplace_back([&trace, &block, t] {
            for (int i = 0; i < Each; ++i) {
                trace.event(QStringLiteral("writer %1 record %2").arg(t).arg(i));
                trace.sent(block.constData(), block.size());
            }
        });
    }
    // Must come before any check: a failing check returns, and destroying a thread that has not
    // been joined ends the program.
    for (std::thread &w : writers)
        w.join();

    QVector<Record> records;
    QString why;
    QVERIFY2(tracetest::readFile(path, &records, &why), qPrintable(why));
    // 2 * 4 * 400 = 3200 records, an event and a write for each round.
    QCOMPARE(records.size(), 2 * Threads * Each);
    // The record number expected next from each writer. A lost, doubled or swapped event makes the
    // comparison below fail.
    int nextOf[Threads] = {};
    for (const QString &words : tracetest::eventsOf(records)) {
        // "writer 2 record 17" gives four parts, with the writer at index 1 and its record number
        // at index 3.
        const QStringList parts = words.split(' ');
        QCOMPARE(parts.size(), 4);
        const int t = parts.at(1).toInt();
        QCOMPARE(parts.at(3).toInt(), nextOf[t]++);
    }
    for (const Record &r : records) {
        if (r.kind == '>')
            QCOMPARE(r.bytes, block);
    }
}

void tst_TraceSink::filesForPorts_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("extension") << "t.txt" << QStringList{"COM5"} << QStringList{"t-COM5.txt"};
    // The port goes in before the last dot only; the one in "run.2026" belongs to the name.
    QTest::newRow("last extension only")
        << "run.2026.log" << QStringList{"ttyACM0"} << QStringList{"run.2026-ttyACM0.log"};
    QTest::newRow("no extension") << "trace" << QStringList{"COM12"} << QStringList{"trace-COM12"};
    QTest::newRow("device paths, last part enough")
        << "/home/u/t.txt" << QStringList{"/dev/ttyUSB1", "/dev/ttyUSB2"}
        << QStringList{"/home/u/t-ttyUSB1.txt", "/home/u/t-ttyUSB2.txt"};
    QTest::newRow("Windows device name") << "C:\\traces\\t.txt" << QStringList{"\\\\.\\COM10"}
                                         << QStringList{"C:\\traces\\t-COM10.txt"};
    // A dot counts only in the file's own name, so the port is added at the end here.
    QTest::newRow("dot in a folder only")
        << "/tmp/a.b/trace" << QStringList{"COM3"} << QStringList{"/tmp/a.b/trace-COM3"};
    // A dot at the very start does not begin an extension either.
    QTest::newRow("hidden file") << ".trace" << QStringList{"COM3"} << QStringList{".trace-COM3"};
    // Each character that is not allowed becomes one underscore: the colon gives the first, the *
    // and the ? the two at the end.
    QTest::newRow("characters no file name takes")
        << "t.txt" << QStringList{"odd:name*?"} << QStringList{"t-odd_name__.txt"};
    // Station slots as udev links name them: the same last part in two folders.
    QTest::newRow("one name in two folders")
        << "t.txt"
        << QStringList{"/dev/serial/by-path/a/slot", "/dev/serial/by-path/b/slot", "/dev/ttyACM0"}
        << QStringList{"t-a-slot.txt", "t-b-slot.txt", "t-ttyACM0.txt"};
    // The first two ports share "1/slot" as well, so they need two folders more to differ. The
    // third keeps just its last part, as no other result is "slot".
    QTest::newRow("deeper only where needed")
        << "t.txt" << QStringList{"/x/1/slot", "/y/1/slot", "/z/2/slot"}
        << QStringList{"t-x-1-slot.txt", "t-y-1-slot.txt", "t-slot.txt"};
    // All three turn into "odd_name" and have no folder to tell them apart. The first keeps the
    // name, the later ones get -2 and -3.
    QTest::newRow("still one name: numbered")
        << "t.txt" << QStringList{"odd:name", "odd*name", "odd?name"}
        << QStringList{"t-odd_name.txt", "t-odd_name-2.txt", "t-odd_name-3.txt"};
    // Windows file systems usually ignore case, so both ports would end up in one file without the
    // number.
    QTest::newRow("names apart only by case")
        << "t.txt" << QStringList{"COM5", "com5"} << QStringList{"t-COM5.txt", "t-com5-2.txt"};
}

void tst_TraceSink::filesForPorts()
{
    QFETCH(QString, file);
    QFETCH(QStringList, ports);
    QFETCH(QStringList, expected);
    // The order matters: each name stands at the index of its port.
    QCOMPARE(TraceSink::filesForPorts(file, ports), expected);
}

// An empty refusal means that the trace may be written there. The files that the rows name are
// made by target() before it asks.
void tst_TraceSink::target_data()
{
    QTest::addColumn<QString>("trace"); // relative to the folder
    QTest::addColumn<QString>("refusal");

    QTest::newRow("the package") << "fw.bin"
                                 << "it is the firmware package of this run";
    // Differs from the package's path as text, so the comparison has to be of the files and not of
    // the words given.
    QTest::newRow("the package by another path") << "sub/../fw.bin"
                                                 << "it is the firmware package of this run";
#if defined(Q_OS_UNIX)
    QTest::newRow("a link to the package") << "link.bin"
                                           << "it is the firmware package of this run";
    // A hard link is a full name of the same file with no link to follow, so resolving paths does
    // not reveal it; the file's identity has to be compared.
    QTest::newRow("a hard link to the package") << "hard.bin"
                                                << "it is the firmware package of this run";
    QTest::newRow("FIFO") << "fifo"
                          << "it is not a regular file (a FIFO, a device or a socket)";
#endif
    // Neither path exists yet, so here the names alone must be enough to tell that they are the
    // same.
    QTest::newRow("the report, not there yet") << "report.jsonl"
                                               << "it is the report of this run";
    QTest::newRow("a folder") << "sub"
                              << "it is a folder";
    QTest::newRow("a file that is no trace")
        << "notes.txt"
        << "it exists and is not a trace, so it is left as it is";
    // An existing file is replaced only if it holds a trace or, as in the next row, nothing at
    // all.
    QTest::newRow("an earlier trace is replaced") << "old.trace" << QString();
    QTest::newRow("an empty file") << "empty.txt" << QString();
    QTest::newRow("a new file") << "new.txt" << QString();
}

void tst_TraceSink::target()
{
    QFETCH(QString, trace);
    QFETCH(QString, refusal);

    const QDir d(dir->path());
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end.
    const QByteArray package("\x00\x00\x00\x04\x01\x02\x03\x04", 8);
    QVERIFY(d.mkpath("sub"));
    // Reports a short write as a failure too. The file is closed when f goes out of scope, so its
    // bytes are on disk before the next step.
    auto put = [&d](const QString &name, const QByteArray &bytes) {
        QFile f(d.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    QVERIFY(put("fw.bin", package));
    QVERIFY(put("notes.txt", "Keep these notes.\n"));
    QVERIFY(put("old.trace", "0.000010 # start 2026-01-01T00:00:00.000Z\n0.000020 > BB 66 41\n"));
    QVERIFY(put("empty.txt", QByteArray()));
#if defined(Q_OS_UNIX)
    QVERIFY(QFile::link(d.filePath("fw.bin"), d.filePath("link.bin")));
    QCOMPARE(::link(QFile::encodeName(d.filePath("fw.bin")).constData(),
                    QFile::encodeName(d.filePath("hard.bin")).constData()),
             0);
    QCOMPARE(::mkfifo(QFile::encodeName(d.filePath("fifo")).constData(), 0600), 0);
#endif
    // Pairs a path with the words for it; a refusal puts "it is" before them and "of this run"
    // after.
    const TraceTarget target({{d.filePath("fw.bin"), "the firmware package"},
                              {d.filePath("report.jsonl"), "the report"},
                              {"/dev/ttyACM0", "a port"}});
    const QString path = d.filePath(trace);
    QFile before(path);
    // isFile() has to come first: opening the FIFO for reading would block, as nothing writes to
    // it.
    const QByteArray was = QFileInfo(path).isFile() && before.open(QIODevice::ReadOnly)
                               ? before.readAll()
                               : QByteArray();
    before.close();
    // Asked before start(), so it sees the files as they were laid out. start() must then come to
    // the same decision.
    QCOMPARE(target.refusal(path), refusal);

    QString error;
    const std::shared_ptr<TraceSink> sink = target.start(path, {"vantrel-cli"}, &error);
    QCOMPARE(bool(sink), refusal.isEmpty());
    QFile after(path);
    if (refusal.isEmpty()) {
        // Replaced: the new head only.
        QVector<Record> records;
        QString why;
        QVERIFY2(tracetest::readFile(path, &records, &why), qPrintable(why));
        QVERIFY(tracetest::eventsOf(records).first().startsWith("start "));
        // The earlier trace held a write, so finding none shows that its records are gone and were
        // not added to.
        QCOMPARE(tracetest::bytesOf(records, '>'), QByteArray());
    } else {
        QCOMPARE(error, refusal);
        // Left exactly as it was.
        if (QFileInfo(path).isFile()) {
            QVERIFY(after.open(QIODevice::ReadOnly));
            QCOMPARE(after.readAll(), was);
        }
        // What was refused is still there, apart from the report: it did not exist before and must
        // not have been created.
        QCOMPARE(QFileInfo(path).exists(), trace != "report.jsonl");
    }
    QFile pkg(d.filePath("fw.bin"));
    QVERIFY(pkg.open(QIODevice::ReadOnly));
    // Holds in every row, accepted or refused: the package keeps its bytes.
    QCOMPARE(pkg.readAll(), package);
}

QTEST_GUILESS_MAIN(tst_TraceSink)
#include "tst_tracesink.moc"
