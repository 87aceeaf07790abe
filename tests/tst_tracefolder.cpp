// The traces kept without --trace: their names, the newest runs and the
// size cap, a trace named by the port it opens, and a folder that cannot
// be written.

#include "port/TraceFolder.h"
#include "port/TraceSink.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QDateTime Start(QDate(2027, 1, 3), QTime(7, 15, 0), Qt::UTC);

bool makeFile(const QString &path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

// A run's name: the same second, process ids counting up.
QString run(int n)
{
    return QStringLiteral("20270103-0715%1-%2").arg(n % 60, 2, 10, QLatin1Char('0')).arg(1000 + n);
}

QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestTraceFolder : public QObject
{
    Q_OBJECT

private slots:
    void fileName_data();
    void fileName();
    void newestRunsKept();
    void sizeCapped();
    void namedByTheOpenedPort();
    void unwritableFolder();
};

void TestTraceFolder::fileName_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("name");
    QTest::newRow("device path") << Start << "/dev/ttyACM0"
                                 << "20270103-071500-4242-ttyACM0.txt";
    QTest::newRow("COM port") << Start << "COM5"
                              << "20270103-071500-4242-COM5.txt";
    QTest::newRow("Windows device path") << Start << "\\\\.\\COM10"
                                         << "20270103-071500-4242-COM10.txt";
    // A clock eight hours ahead of UTC names the same moment.
    QTest::newRow("local time") << QDateTime(QDate(2027, 1, 3), QTime(15, 15, 0), Qt::OffsetFromUTC,
                                             8 * 3600)
                                << "COM5"
                                << "20270103-071500-4242-COM5.txt";
    QTest::newRow("no file-name characters") << Start << "a:b*c"
                                             << "20270103-071500-4242-a_b_c.txt";
}

void TestTraceFolder::fileName()
{
    QFETCH(QDateTime, start);
    QFETCH(QString, port);
    QFETCH(QString, name);
    QCOMPARE(TraceFolder::fileName(start, 4242, port), name);
    QCOMPARE(TraceFolder::runOf(name), QStringLiteral("20270103-071500-4242"));
}

void TestTraceFolder::newestRunsKept()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // 25 runs of the past, two gimbals each in every fifth; and files that
    // are not kept traces.
    for (int n = 0; n < 25; ++n) {
        QVERIFY(makeFile(dir.filePath(run(n) + "-ttyACM0.txt"), 100));
        if (n % 5 == 0)
            QVERIFY(makeFile(dir.filePath(run(n) + "-ttyACM1.txt"), 100));
    }
    QVERIFY(makeFile(dir.filePath("notes.txt"), 10));
    QVERIFY(makeFile(dir.filePath("20270103-071500-4242-COM5.log"), 10));

    const QString current = QStringLiteral("20270103-080000-77");
    TraceFolder::prune(dir.path(), current);

    QSet<QString> runs;
    for (const QString &name : QDir(dir.path()).entryList({"*.txt"}, QDir::Files))
        runs << TraceFolder::runOf(name);
    runs.remove(QString());
    // The current run counts among the newest 20.
    QSet<QString> expected;
    for (int n = 6; n < 25; ++n)
        expected << run(n);
    QCOMPARE(runs, expected);
    QVERIFY(QFile::exists(dir.filePath(run(10) + "-ttyACM1.txt")));
    QVERIFY(!QFile::exists(dir.filePath(run(5) + "-ttyACM1.txt")));
    QVERIFY(QFile::exists(dir.filePath("notes.txt")));
    QVERIFY(QFile::exists(dir.filePath("20270103-071500-4242-COM5.log")));
}

void TestTraceFolder::sizeCapped()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    constexpr qint64 MB = 1024 * 1024;
    // 6 runs of 12 MB: 72 MB in all.
    for (int n = 0; n < 6; ++n)
        QVERIFY(makeFile(dir.filePath(run(n) + "-COM3.txt"), 12 * MB));
    TraceFolder::prune(dir.path(), run(5));
    // The oldest go until at most 50 MB are left: 4 runs, 48 MB.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
             (QStringList{run(2) + "-COM3.txt", run(3) + "-COM3.txt", run(4) + "-COM3.txt",
                          run(5) + "-COM3.txt"}));

    // The run being written stays, however large it has grown.
    QVERIFY(makeFile(dir.filePath(run(5) + "-COM3.txt"), 60 * MB));
    TraceFolder::prune(dir.path(), run(5));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{run(5) + "-COM3.txt"});
}

void TestTraceFolder::namedByTheOpenedPort()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath("traces"); // made when needed
    auto first = TraceFolder::open(Start, QString(), {"Vantrel_Tool"}, folder);
    QVERIFY(first);
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QString scanning = QDir(folder).filePath("20270103-071500-" + pid + "-scan.txt");
    QCOMPARE(first->fileName(), scanning);
    first->event("before the port");
    first->portOpened("/dev/ttyUSB3");
    first->event("after the port");
    // A second port opened later (the upgrade's reopen) leaves the name.
    first->portOpened("/dev/ttyUSB4");
    const QString named = QDir(folder).filePath("20270103-071500-" + pid + "-ttyUSB3.txt");
    QCOMPARE(first->fileName(), named);
    QVERIFY(!QFile::exists(scanning));
    const QString text = readAll(named);
    QVERIFY2(text.contains("# before the port\n") && text.contains("# after the port\n"),
             qPrintable(text));
    QVERIFY2(text.contains(QRegularExpression("# start 2\\d{3}-")), qPrintable(text));

    // A second connection of the same run to the same port gets a name of its own.
    auto second = TraceFolder::open(Start, QString(), {"Vantrel_Tool"}, folder);
    QVERIFY(second);
    second->portOpened("/dev/ttyUSB3");
    QCOMPARE(second->fileName(),
             QDir(folder).filePath("20270103-071500-" + pid + "-ttyUSB3-2.txt"));
    QVERIFY(readAll(named).contains("# after the port\n"));
}

void TestTraceFolder::unwritableFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A file where the folder should be: no trace, said in the debug log only.
    const QString blocked = dir.filePath("traces");
    QVERIFY(makeFile(blocked, 1));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^no kept trace: cannot make the folder"));
    QVERIFY(!TraceFolder::open(Start, "COM5", {}, blocked));
}

QTEST_GUILESS_MAIN(TestTraceFolder)
#include "tst_tracefolder.moc"
