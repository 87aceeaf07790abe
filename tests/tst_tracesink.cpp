// The trace of a link: its records as written, under several threads, and
// the file name per port.

#include "TraceRecords.h"
#include "port/TraceSink.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtTest>
#include <thread>
#include <vector>

using tracetest::Record;

namespace {

QByteArray fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class tst_TraceSink : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void records_data();
    void records();
    void startEvents();
    void unwritable();
    void threads();
    void fileForPort_data();
    void fileForPort();

private:
    QScopedPointer<QTemporaryDir> dir;
};

void tst_TraceSink::init()
{
    dir.reset(new QTemporaryDir);
    QVERIFY(dir->isValid());
}

void tst_TraceSink::records_data()
{
    QTest::addColumn<char>("kind");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("words");
    QTest::addColumn<QByteArray>("line");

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
        QCOMPARE(text.count('\n'), 1);
        const QRegularExpression stamp(QStringLiteral("^\\d+\\.\\d{6} "));
        QVERIFY2(stamp.match(QString::fromUtf8(text)).hasMatch(), text.constData());
        // The clock started at open: 20 ms later, neither 0 nor whole seconds.
        const double seconds = text.left(text.indexOf(' ')).toDouble();
        QVERIFY2(seconds >= 0.015 && seconds < 5, text.constData());
    }
}

void tst_TraceSink::startEvents()
{
    QCoreApplication::setApplicationVersion(QStringLiteral("9.8.7"));
    const QString path = dir->filePath("start.txt");
    QString error;
    const std::shared_ptr<TraceSink> trace = TraceSink::start(
        path, {"vantrel-cli", "--trace", path, "upgrade", "my package.bin", ""}, &error);
    QVERIFY2(trace, qPrintable(error));
    QVector<Record> records;
    QString why;
    QVERIFY2(tracetest::readFile(path, &records, &why), qPrintable(why));
    const QStringList events = tracetest::eventsOf(records);
    QCOMPARE(events.size(), 4);
    QCOMPARE(events.at(0), QCoreApplication::applicationName() + " 9.8.7");
    QVERIFY2(events.at(1).startsWith("system ") && events.at(1).contains(QSysInfo::kernelType()),
             qPrintable(events.at(1)));
    QCOMPARE(events.at(2), QStringLiteral("Qt %1 (built with %2)").arg(qVersion(), QT_VERSION_STR));
    QCOMPARE(events.at(3),
             QStringLiteral("command line vantrel-cli --trace %1 upgrade \"my package.bin\" \"\"")
                 .arg(path));
}

void tst_TraceSink::unwritable()
{
    const QString path = dir->filePath("no such folder/t.txt");
    TraceSink trace;
    QVERIFY(!trace.open(path));
    QVERIFY(!trace.errorString().isEmpty());
    QString error;
    QVERIFY(!TraceSink::start(path, {"vantrel-cli"}, &error));
    QVERIFY(!error.isEmpty());
    // A sink that never opened takes records and writes nothing.
    trace.event(QStringLiteral("lost"));
    QVERIFY(!QFile::exists(path));
}

void tst_TraceSink::threads()
{
    const QString path = dir->filePath("threads.txt");
    TraceSink trace;
    QVERIFY(trace.open(path));
    constexpr int Threads = 4;
    constexpr int Each = 400;
    const QByteArray block(300, '\x5A');
    std::vector<std::thread> writers;
    for (int t = 0; t < Threads; ++t) {
        writers.emplace_back([&trace, &block, t] {
            for (int i = 0; i < Each; ++i) {
                trace.event(QStringLiteral("writer %1 record %2").arg(t).arg(i));
                trace.sent(block.constData(), block.size());
            }
        });
    }
    for (std::thread &w : writers)
        w.join();

    QVector<Record> records;
    QString why;
    QVERIFY2(tracetest::readFile(path, &records, &why), qPrintable(why));
    QCOMPARE(records.size(), 2 * Threads * Each);
    int nextOf[Threads] = {};
    for (const QString &words : tracetest::eventsOf(records)) {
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

void tst_TraceSink::fileForPort_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("expected");

    QTest::newRow("extension") << "t.txt"
                               << "COM5"
                               << "t-COM5.txt";
    QTest::newRow("last extension only") << "run.2026.log"
                                         << "ttyACM0"
                                         << "run.2026-ttyACM0.log";
    QTest::newRow("no extension") << "trace"
                                  << "COM12"
                                  << "trace-COM12";
    QTest::newRow("device path") << "/home/u/t.txt"
                                 << "/dev/ttyUSB1"
                                 << "/home/u/t-ttyUSB1.txt";
    QTest::newRow("Windows device name") << "C:\\traces\\t.txt"
                                         << "\\\\.\\COM10"
                                         << "C:\\traces\\t-COM10.txt";
    QTest::newRow("dot in a folder only") << "/tmp/a.b/trace"
                                          << "COM3"
                                          << "/tmp/a.b/trace-COM3";
    QTest::newRow("hidden file") << ".trace"
                                 << "COM3"
                                 << ".trace-COM3";
    QTest::newRow("characters no file name takes") << "t.txt"
                                                   << "odd:name*?"
                                                   << "t-odd_name__.txt";
}

void tst_TraceSink::fileForPort()
{
    QFETCH(QString, file);
    QFETCH(QString, port);
    QFETCH(QString, expected);
    QCOMPARE(TraceSink::fileForPort(file, port), expected);
}

QTEST_GUILESS_MAIN(tst_TraceSink)
#include "tst_tracesink.moc"
