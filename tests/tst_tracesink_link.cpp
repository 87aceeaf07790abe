// A real link's trace against what the simulated gimbal received and sent.

#include "TraceRecords.h"
#include "port/SerialLink.h"
#include "port/TraceSink.h"
#include "sim/SimulatedGimbal.h"

#include <QTemporaryDir>
#include <QtTest>

using tracetest::Record;

namespace {

// Upper limit for the first byte of each reply, not for the whole reply; the rest is waited for by
// QTRY checks on bytesAvailable().
constexpr int ReplyWaitMs = 2000;

} // namespace

class tst_TraceSinkLink : public QObject
{
    Q_OBJECT

private slots:
    void linkBytes();
    void reopenedLink();

private:
    // Shared by both tests, which use different file names in it so that neither reads the other's
    // records.
    QTemporaryDir dir;
};

void tst_TraceSinkLink::linkBytes()
{
    SimulatedGimbal sim;
    QVERIFY(sim.start());
    const QString path = dir.filePath("link.txt");
    auto trace = std::make_shared<TraceSink>();
    QVERIFY(trace->open(path));

    SerialLink link(sim.devicePath());
    link.setTrace(trace);
    link.applySettings();
    QVERIFY(link.open(QIODevice::ReadWrite));

    // Each of the reads the layers above use, on the identity replies.
    QByteArray read;
    auto request = [&](char code) {
        const char command[] = {'\xBB', '\x66', code};
        QCOMPARE(link.write(command, 3), qint64(3));
        QVERIFY(link.waitForByte(ReplyWaitMs));
    };
    request('\x41');
    char c;
    QVERIFY(link.getChar(&c));
    read += c;
    // One byte of this reply is already taken. The block read below takes what is there, up to 64
    // bytes, and only its first n are kept.
    QTRY_VERIFY(link.bytesAvailable() >= 4);
    char buffer[64];
    const qint64 n = link.read(buffer, sizeof buffer);
    QVERIFY(n > 0);
    read += QByteArray(buffer, int(n));
    request('\x40');
    // The whole reply must be in before it is read by size, as a byte left behind would be missing
    // from the comparison with sim.sent().
    QTRY_COMPARE(link.bytesAvailable(),
                 qint64(SimulatedGimbal::defaultSerialNumber.size() + 1 + 4));
    read += link.read(link.bytesAvailable());
    link.traceEvent(QStringLiteral("from above"));
    link.close();
    // A second open on the same trace must log its opening lines again, so they stand twice in the
    // expected events.
    QVERIFY(link.open(QIODevice::ReadWrite));
    sim.dropLink();
    QTRY_VERIFY(!link.checkDevice());

    // The sink is still alive here, so the records have to be in the file without its being closed
    // first.
    QVector<Record> records;
    QString why;
    QVERIFY2(tracetest::readFile(path, &records, &why), qPrintable(why));
    QCOMPARE(tracetest::bytesOf(records, '>'), sim.received());
    // The traced bytes equal those read, and the read bytes equal those sent, so none is lost or
    // doubled on the way.
    QCOMPARE(tracetest::bytesOf(records, '<'), read);
    QCOMPARE(read, sim.sent());
    const QString opening = QStringLiteral("port %1 (no description), 115200 baud, 8N1, no flow "
                                           "control")
                                .arg(sim.devicePath());
    const QStringList events = tracetest::eventsOf(records);
    QCOMPARE(events, (QStringList{opening, "port open", "from above", "port closed", opening,
                                  "port open", "link lost"}));
}

void tst_TraceSinkLink::reopenedLink()
{
    // A reply left unread when the port closes is gone at the next open; the
    // reply after it is traced whole, however long the first one was.
    SimulatedGimbal sim;
    QVERIFY(sim.start());
    const QString path = dir.filePath("reopened.txt");
    auto trace = std::make_shared<TraceSink>();
    QVERIFY(trace->open(path));
    SerialLink link(sim.devicePath());
    link.setTrace(trace);
    link.applySettings();
    QVERIFY(link.open(QIODevice::ReadWrite));
    const qint64 serialReply = SimulatedGimbal::defaultSerialNumber.size() + 1 + 4;
    QCOMPARE(link.write("\xBB\x66\x40", 3), qint64(3));
    QTRY_COMPARE(link.bytesAvailable(), serialReply);
    link.close();

    QVERIFY(link.open(QIODevice::ReadWrite));
    QCOMPARE(link.write("\xBB\x66\x42", 3), qint64(3));
    // Needed before the next check: until the second reply is sent, both of its sides are 0 and it
    // would pass at once.
    QTRY_VERIFY(link.bytesAvailable() > 0);
    QTRY_COMPARE(link.bytesAvailable(), qint64(sim.sent().size() - serialReply));
    const QByteArray second = link.read(link.bytesAvailable());

    QVector<Record> records;
    QString why;
    QVERIFY2(tracetest::readFile(path, &records, &why), qPrintable(why));
    // The first reply counts here too: it was traced although nobody read it.
    QCOMPARE(tracetest::bytesOf(records, '<'), sim.sent());
    QVERIFY(tracetest::bytesOf(records, '<').endsWith(second));
}

QTEST_GUILESS_MAIN(tst_TraceSinkLink)
#include "tst_tracesink_link.moc"
