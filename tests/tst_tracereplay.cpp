// The replay of a trace as a model, time an input: when each answer is due,
// where a different host is caught, and which traces it refuses.

#include "sim/TraceReplay.h"

#include <QtTest>

namespace {

// Factor from milliseconds to the replay's nanoseconds. It is 64 bits wide because products such
// as 10000 * Ms, which is 10000000000, do not fit in 32.
constexpr qint64 Ms = 1000000; // ns

// The host's identity request, a reply 300 ms later read in two pieces, then
// the next request answered at once.
const QByteArray IdentityTrace = "0.000000 # port open\n"
                                 "0.010000 > BB 66 41\n"
                                 "0.310000 < 55 BE\n"
                                 "0.310020 < 05 14 11 06 0F 4F\n"
                                 "0.320000 # identity hardware information: 2017615\n"
                                 "0.321000 > BB 66 42\n"
                                 "0.321400 < 55\n";

// Loads the text and starts the replay's clock at 0, so the times in a test count from there. A
// refused text gives only a warning, because QVERIFY returns without a value and cannot be used in
// a function that has to return one.
TraceReplay loaded(const QByteArray &text)
{
    TraceReplay replay;
    QString error;
    if (!replay.load(text, &error))
        qWarning("%s", qPrintable(error));
    replay.begin(0);
    return replay;
}

// Joins the bytes of all outputs, so a comparison does not depend on how many outputs an answer is
// split into. The hangUp mark is lost here; hangUp() looks at the outputs themselves.
QByteArray bytesOf(const QVector<TraceReplay::Output> &outputs)
{
    QByteArray all;
    for (const TraceReplay::Output &o : outputs)
        all += o.bytes;
    return all;
}

} // namespace

// Each test plays both the host and the clock: receive() hands over host bytes at a given time,
// take() fetches what is due up to a time and adds events to the log, and nextDueNs() tells when
// to come back. Times are plain numbers, so nothing waits and a due time can be checked to the
// nanosecond.
class tst_TraceReplay : public QObject
{
    Q_OBJECT

private slots:
    void delays();
    void hostBytesInPieces();
    void differentHost_data();
    void differentHost();
    void hangUp();
    void load_data();
    void load();
    void verdict_data();
    void verdict();
};

void tst_TraceReplay::delays()
{
    TraceReplay replay = loaded(IdentityTrace);
    QStringList log;
    QVERIFY(replay.take(0, &log).isEmpty());
    QCOMPARE(log, QStringList{"line 1: port open"});
    // The next record is a host write. It has no due time of its own, so the replay stands still
    // until the host sends.
    QCOMPARE(replay.nextDueNs(), TraceReplay::Never);

    // The request arrives 50 ms into the replay: the reply is due 300 ms later.
    QVERIFY(replay.receive("\xBB\x66\x41", 50 * Ms).isEmpty());
    QVERIFY(replay.take(50 * Ms, &log).isEmpty());
    QCOMPARE(replay.nextDueNs(), 350 * Ms);
    // One nanosecond early gives nothing, while the due time itself already counts as due.
    QVERIFY(replay.take(350 * Ms - 1, &log).isEmpty());
    QCOMPARE(bytesOf(replay.take(350 * Ms, &log)), QByteArray("\x55\xBE"));
    // Its second piece 20 us after the first, counted from when the first was due.
    QCOMPARE(replay.nextDueNs(), 350 * Ms + 20000);
    QCOMPARE(bytesOf(replay.take(400 * Ms, &log)), QByteArray("\x05\x14\x11\x06\x0F\x4F"));
    QCOMPARE(log.last(), QStringLiteral("line 5: identity hardware information: 2017615"));
    QCOMPARE(replay.nextDueNs(), TraceReplay::Never);

    // A host that is late does not make the replay's answer early.
    QVERIFY(replay.receive("\xBB\x66\x42", 900 * Ms).isEmpty());
    QVERIFY(replay.take(900 * Ms, &log).isEmpty());
    // The gap in the trace is 0.321400 - 0.321000 s, or 400 us, and it counts from the late
    // request at 900 ms.
    QCOMPARE(replay.nextDueNs(), 900 * Ms + 400000);
    QCOMPARE(bytesOf(replay.take(901 * Ms, &log)), QByteArray("\x55"));
    QCOMPARE(log.last(), QStringLiteral("replay: end of the trace"));
    // Two writes of three bytes each.
    QCOMPARE(replay.hostBytes(), qint64(6));
}

void tst_TraceReplay::hostBytesInPieces()
{
    // A write in the trace may reach the replay in any number of reads; the
    // answer waits for its last byte. Bytes the host sends ahead of the
    // replay count from when the replay is ready for them.
    TraceReplay replay = loaded("0.000000 > 21 20\n0.000500 < 12\n0.001000 < 10\n"
                                "0.002000 > 23 20\n0.102000 < 12 10\n");
    QStringList log;
    replay.receive("\x21", 1 * Ms);
    // Only half of the first write has arrived, so no answer is due however much time passes.
    QVERIFY(replay.take(10 * Ms, &log).isEmpty());
    replay.receive("\x20\x23\x20", 20 * Ms);
    QCOMPARE(bytesOf(replay.take(20 * Ms + 500000, &log)), QByteArray("\x12"));
    // The erase arrived before the second ack went: its answer's 100 ms count
    // from that ack.
    QCOMPARE(bytesOf(replay.take(21 * Ms, &log)), QByteArray("\x10"));
    // The second ack went at 21 ms, and 0.102 - 0.002 s is 100 ms, so the answer is due at 121 ms.
    // Counted from the arrival at 20 ms it would come 1 ms too soon.
    QCOMPARE(replay.nextDueNs(), 21 * Ms + 100 * Ms);
    QCOMPARE(bytesOf(replay.take(121 * Ms, &log)), QByteArray("\x12\x10"));
}

void tst_TraceReplay::differentHost_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QString>("message");
    // What the replay has sent by the end: the answers to the writes completed before the
    // differing byte, and nothing after.
    QTest::addColumn<QByteArray>("answered");

    QTest::newRow("first byte") << QByteArray("\x21")
                                << "replay: the host's byte 1 differs: 0x21 "
                                   "where line 2 of the trace has 0xbb (its "
                                   "byte 1); no more answers"
                                << QByteArray();
    QTest::newRow("in the second write")
        << QByteArray("\xBB\x66\x41\xBB\x66\x40")
        << "replay: the host's byte 6 differs: 0x40 where line 6 of the trace has 0x42 (its byte "
           "3); no more answers"
        << QByteArray("\x55\xBE\x05\x14\x11\x06\x0F\x4F");
    // The trace is answered to its end here, the last 0x55 included, before the extra byte
    // arrives.
    QTest::newRow("more than the trace holds")
        << QByteArray("\xBB\x66\x41\xBB\x66\x42\x13")
        << "replay: the host's byte 7 (0x13) is one more than the trace holds; no more answers"
        << QByteArray("\x55\xBE\x05\x14\x11\x06\x0F\x4F\x55");
}

void tst_TraceReplay::differentHost()
{
    QFETCH(QByteArray, host);
    QFETCH(QString, message);
    QFETCH(QByteArray, answered);

    TraceReplay replay = loaded(IdentityTrace);
    QStringList log;
    QByteArray sent;
    QStringList said;
    qint64 now = 0;
    // One byte at a time, everything due answered in between.
    for (const char c : host) {
        sent += bytesOf(replay.take(now, &log));
        said += replay.receive(QByteArray(1, c), now);
        now += 400 * Ms;
        sent += bytesOf(replay.take(now, &log));
    }
    // Messages are gathered over all bytes, so this also checks that the difference is told
    // exactly once.
    QCOMPARE(said, QStringList{message});
    QVERIFY(replay.differed());
    QCOMPARE(sent, answered);
    // Nothing more, however long the host waits, whatever it sends.
    QCOMPARE(replay.nextDueNs(), TraceReplay::Never);
    QVERIFY(replay.receive("\xBB\x66\x42", now).isEmpty());
    QVERIFY(replay.take(now + 10000 * Ms, &log).isEmpty());
}

void tst_TraceReplay::hangUp()
{
    TraceReplay replay = loaded("0.000000 > 27 01 AA BB CC DD 20\n0.000300 # link lost\n"
                                "0.100000 # upgrade failed\n");
    QStringList log;
    replay.receive("\x27\x01\xAA\xBB\xCC\xDD\x20", 5 * Ms);
    QVERIFY(replay.take(5 * Ms, &log).isEmpty());
    const QVector<TraceReplay::Output> out = replay.take(5 * Ms + 300000, &log);
    // The event comes out as an output of its own with hangUp set, 300 us after the write was
    // complete.
    QCOMPARE(out.size(), 1);
    QVERIFY(out.first().hangUp);
    QCOMPARE(log.last(), QStringLiteral("line 2: link lost; hanging up"));
    // The trace has a third record, but after the hang-up it never falls due.
    QCOMPARE(replay.nextDueNs(), TraceReplay::Never);
}

void tst_TraceReplay::load_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("error");
    // Compared only where ok is true.
    QTest::addColumn<int>("records");

    // The last line has no line break and ends in half a byte, so it is dropped and the load still
    // succeeds. The same kind of damage in a line that does end is refused, as the row with an odd
    // number of digits shows.
    QTest::newRow("killed run: the cut last line is left out")
        << QByteArray("0.000000 > BB 66 41\n0.001000 < 55 B") << true << QString() << 1;
    // A missing line break alone does not drop the line: this one reads as a full record and is
    // kept.
    QTest::newRow("last record without a line break")
        << QByteArray("0.000000 > BB 66 41\n0.001000 < 12 11") << true << QString() << 2;
    QTest::newRow("CR LF line ends, empty lines")
        << QByteArray("0.000000 > BB 66 41\r\n\r\n0.001000 < 55\r\n") << true << QString() << 2;
    QTest::newRow("lower-case hex")
        << QByteArray("0.000000 > bb 66 41\n") << true << QString() << 1;
    QTest::newRow("equal times") << QByteArray("0.000000 # a\n0.000000 # b\n") << true << QString()
                                 << 2;
    QTest::newRow("five decimals")
        << QByteArray("0.000000 # a\n0.00100 < 55\n") << false
        << "line 2 is not a trace record: it does not start with SECONDS (six decimals) and a "
           "space"
        << 0;
    QTest::newRow("odd number of hex digits")
        << QByteArray("0.000000 > BB 66 4\n0.000100 # a\n") << false
        << "line 1 is not a trace record: odd number of hex digits" << 0;
    QTest::newRow("bytes not in pairs")
        << QByteArray("0.000000 > BB6641\n") << false
        << "line 1 is not a trace record: hex bytes not two digits each with one space between"
        << 0;
    QTest::newRow("read without bytes")
        << QByteArray("0.000000 # a\n0.000000 # b\n0.000001 <\n") << false
        << "line 3 is not a trace record: a read without bytes" << 0;
    QTest::newRow("not hex") << QByteArray("0.000000 > BB XX\n") << false
                             << "line 1 is not a trace record: not hex bytes" << 0;
    QTest::newRow("unknown kind") << QByteArray("0.000000 ! BB\n") << false
                                  << "line 1 is not a trace record: no > (write), < (read) or # "
                                     "(event) after the time"
                                  << 0;
    QTest::newRow("another file")
        << QByteArray("Upgrade Completed\n") << false
        << "line 1 is not a trace record: it does not start with SECONDS (six decimals) and a "
           "space"
        << 0;
    // Only a step back is refused, here by one microsecond; equal times pass, as a row above
    // shows.
    QTest::newRow("time goes backwards")
        << QByteArray("0.000000 # a\n1.500000 > BB\n1.499999 < 12\n") << false
        << "line 3: time goes backwards (1.499999 after 1.500000)" << 0;
    QTest::newRow("empty") << QByteArray() << false << "no records" << 0;
    QTest::newRow("only line breaks") << QByteArray("\n\r\n\n") << false << "no records" << 0;
    // The only line has no line break and is left out, which leaves no records at all. The error
    // then gives both reasons.
    QTest::newRow("NUL bytes without a line break")
        << QByteArray(64, '\0') << false
        << "line 1 is not a trace record: it holds control bytes (not a text file); no records"
        << 0;
    // The literal is split after \x7f because a hex escape takes in every hex digit that follows,
    // and the E would become part of it.
    QTest::newRow("binary with a line break")
        << QByteArray("\x7f"
                      "ELF\x02\x01\n0.000000 > BB\n")
        << false << "line 1 is not a trace record: it holds control bytes (not a text file)" << 0;
    // 0xE9 opens a sequence of three bytes in UTF-8, but a line break follows it.
    QTest::newRow("not UTF-8") << QByteArray("0.000000 # caf\xE9\n") << false
                               << "line 1 is not a trace record: it is not UTF-8 text" << 0;
}

void tst_TraceReplay::load()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(QString, error);
    QFETCH(int, records);

    TraceReplay replay;
    QString why;
    QCOMPARE(replay.load(text, &why), ok);
    // Checked on success too: a load that works, even one that drops a cut last line, must leave
    // the error empty.
    QCOMPARE(why, error);
    if (ok)
        QCOMPARE(replay.records().size(), records);
}

void tst_TraceReplay::verdict_data()
{
    QTest::addColumn<QByteArray>("host");
    // Counted from 400 ms, when verdict() sends the rest of the host's bytes. The last reply is
    // due 400000 ns after that, so 300000 stops just short of it and 1000 ms is well past it.
    QTest::addColumn<qint64>("playedUntilNs");
    QTest::addColumn<QString>("verdict");

    // An empty verdict means that the host sent just the trace's bytes and every record was
    // played.
    QTest::newRow("exactly the trace")
        << QByteArray("\xBB\x66\x41\xBB\x66\x42") << 1000 * Ms << QString();
    QTest::newRow("host stopped short")
        << QByteArray("\xBB\x66\x41\xBB") << 1000 * Ms
        << "replay: the host sent 4 of the trace's 6 bytes; line 6 of the trace has the next "
           "(0x66)";
    // The verdict repeats the message that receive() gave for the difference.
    QTest::newRow("a byte differs")
        << QByteArray("\xBB\x66\x40") << 1000 * Ms
        << "replay: the host's byte 3 differs: 0x40 where line 2 of the trace has 0x41 (its byte "
           "3); no more answers";
    QTest::newRow("one byte too many")
        << QByteArray("\xBB\x66\x41\xBB\x66\x42\x13") << 1000 * Ms
        << "replay: the host's byte 7 (0x13) is one more than the trace holds; no more answers";
    // Every byte sent, but the last reply (0.4 ms after it) not yet due.
    QTest::newRow("last reply still to come")
        << QByteArray("\xBB\x66\x41\xBB\x66\x42") << qint64(300000)
        << "replay: ended before line 7 of the trace was played";
}

void tst_TraceReplay::verdict()
{
    QFETCH(QByteArray, host);
    QFETCH(qint64, playedUntilNs);
    QFETCH(QString, verdict);

    TraceReplay replay = loaded(IdentityTrace);
    QStringList log;
    // The first request, then the rest once the first reply has gone.
    replay.receive(host.left(3), 0);
    replay.take(400 * Ms, &log);
    // Empty for the row whose host sends only three bytes.
    replay.receive(host.mid(3), 400 * Ms);
    replay.take(400 * Ms + playedUntilNs, &log);
    QCOMPARE(replay.verdict(), verdict);
}

QTEST_GUILESS_MAIN(tst_TraceReplay)
#include "tst_tracereplay.moc"
