// The sender against a real HTTP(S) server on the loopback address: order,
// headers and body, what each answer means, the pauses between tries, a
// stalled or stopped server, and TLS with a private CA.

#include "PostServer.h"
#include "SyncedPaths.h"
#include "records/RecordSender.h"

#include <QLockFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace posttest;

namespace {

// Runs a RecordSender over an outbox on disk, against a scripted PostServer in every test but the
// lock one. The outcome is then read from several sides: the sender's counts, what the server
// logged and what is left in the outbox. The calls go in a fixed order: construct, set the CA if
// there is one, start, add, finish with a limit in milliseconds, then wait. Key and body of an
// entry derive from its number alone, so order and content can be checked by number. The tests
// share only a temporary directory, replaced before each one.
const QByteArray Token = "t0ken-9f3c1b7e";

// The serial carries the number, so recordOf(2) holds "VT-2" and a body that reached the server
// under the wrong key shows up.
QByteArray recordOf(int i)
{
    return QStringLiteral(R"({"serial":"VT-%1","result":"ok","seconds":5.8})").arg(i).toUtf8();
}

// The number is padded with zeros to twelve digits, which keeps the shape of a UUID: keyOf(1) ends
// in 000000000001.
QString keyOf(int i)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
}

// Times between the attempts the server saw, in seconds.
QList<double> gaps(const QList<QJsonObject> &attempts)
{
    // n attempts give n - 1 gaps; none or one attempt gives an empty list, so callers check the
    // size before they index.
    QList<double> out;
    for (int i = 1; i < attempts.size(); ++i)
        out << attempts[i].value("time").toDouble() - attempts[i - 1].value("time").toDouble();
    return out;
}

} // namespace

class tst_RecordSender : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and before each data row, so no row sees the
    // outbox or the rejected.jsonl of another.
    void init();
    void deliveredInOrderWithHeaders();
    void answers_data();
    void answers();
    void pausesDouble();
    void stalledServerGivenUpAndTriedAgain();
    void serverStoppedAndBack();
    void endBoundsTheWait();
    void lockHeldPastTheLastWait();
    void tls_data();
    void tls();

private:
    // Fills the outbox with count entries for url.
    void fill(int count, const QString &url, int first = 1);
    // Runs a sender over the outbox until none waits or withinMs passed.
    RecordSender::Counts runSender(int withinMs, const QString &ca = QString());

    // Deleting the old QTemporaryDir also removes its files, so reset() both cleans up and starts
    // afresh.
    QScopedPointer<QTemporaryDir> dir;
    // The sender's other files lie beside this one: rejected.jsonl in the same directory, the lock
    // and pending files under this path with a suffix.
    QString outboxPath;
};

void tst_RecordSender::init()
{
    dir.reset(new QTemporaryDir);
    QVERIFY(dir->isValid());
    outboxPath = dir->filePath(QStringLiteral("outbox.jsonl"));
}

// Writes straight to the outbox without a sender, as if an earlier run had left the entries. A
// failed append returns from this helper only; the test is marked as failed but its function goes
// on.
void tst_RecordSender::fill(int count, const QString &url, int first)
{
    const Outbox outbox(outboxPath);
    QString why;
    for (int i = first; i < first + count; ++i)
        QVERIFY2(outbox.append(
                     {keyOf(i), url, recordOf(i)}, [] { return true; }, &why),
                 qPrintable(why));
}

RecordSender::Counts tst_RecordSender::runSender(int withinMs, const QString &ca)
{
    RecordSender sender(outboxPath, Token, QString());
    QString why;
    // The CA has to be set before start(). Failures here are only warnings because QVERIFY returns
    // without a value and cannot be used in a function that returns one; the counts compared by
    // the caller then show the failure.
    if (!ca.isEmpty() && !sender.setCaFile(ca, &why))
        qWarning("%s", qPrintable(why));
    sender.start();
    // finish() directly after start() means that withinMs covers the whole delivery, pauses
    // included. The 15 s on top in wait() are a margin for the thread to end, not more time to
    // deliver.
    sender.finish(withinMs);
    if (!sender.wait(withinMs + 15000))
        qWarning("the sender did not end");
    return sender.counts();
}

void tst_RecordSender::deliveredInOrderWithHeaders()
{
    // Entries 1 to 3 are in the outbox before the sender exists, 4 and 5 are handed to it while it
    // runs; the server must still see 1 to 5.
    PostServer server;
    QVERIFY(server.start(dir->path()));
    fill(3, server.url());

    // Older records first, then the ones that come while it runs.
    RecordSender sender(outboxPath, Token, QString());
    sender.start();
    for (int i = 4; i <= 5; ++i)
        sender.add({keyOf(i), server.url(), recordOf(i)});
    // Comes after the last add(), so that all five records are known to the sender when its time
    // starts to run.
    sender.finish(10000);
    QVERIFY(sender.wait(30000));

    const RecordSender::Counts counts = sender.counts();
    QCOMPARE(counts.delivered, 5);
    QCOMPARE(counts.waiting, 0);
    QCOMPARE(counts.rejected, 0);
    QCOMPARE(Outbox(outboxPath).entries().size(), 0);
    const QList<QJsonObject> records = server.records();
    QCOMPARE(records.size(), 5);
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(records[i].value("key").toString(), keyOf(i + 1));
        QCOMPARE(records[i].value("body").toString().toUtf8(), recordOf(i + 1));
        QCOMPARE(records[i].value("path").toString(), QStringLiteral("/records"));
        QCOMPARE(records[i].value("content_type").toString(), QStringLiteral("application/json"));
        QCOMPARE(records[i].value("authorization").toString().toUtf8(), "Bearer " + Token);
    }
    // Five attempts for five records: nothing was posted twice.
    QCOMPARE(server.attempts().size(), 5);
}

void tst_RecordSender::answers_data()
{
    // The plan lists the server's answers in the order of the requests; once it is used up the
    // server answers 200. A plan of one "500" thus fails the first try of record 1 and accepts its
    // second try and record 2.
    QTest::addColumn<QStringList>("plan");
    QTest::addColumn<int>("delivered");
    QTest::addColumn<int>("rejected");
    QTest::addColumn<bool>("tokenRefused");
    QTest::addColumn<QString>("problem");

    // Two records each; the first meets the plan, then 200s.
    QTest::newRow("500 then 200") << QStringList{"500"} << 2 << 0 << false << QString();
    QTest::newRow("503 then 200") << QStringList{"503"} << 2 << 0 << false << QString();
    QTest::newRow("429 then 200") << QStringList{"429"} << 2 << 0 << false << QString();
    QTest::newRow("408 then 200") << QStringList{"408"} << 2 << 0 << false << QString();
    // A rejected record leaves the queue at once, so record 2 meets the 200: one delivered, one
    // rejected, none waiting.
    QTest::newRow("400: rejected") << QStringList{"400"} << 1 << 1 << false << QString();
    QTest::newRow("404: rejected") << QStringList{"404"} << 1 << 1 << false << QString();
    QTest::newRow("422: rejected") << QStringList{"422"} << 1 << 1 << false << QString();
    // Kept, in order: the second waits behind the first.
    QTest::newRow("401 kept") << QStringList{"401", "401", "401"} << 0 << 0 << true
                              << "the server refused the token (it answered 401)";
    QTest::newRow("403 kept") << QStringList{"403", "403", "403"} << 0 << 0 << true
                              << "the server refused the token (it answered 403)";
    // Once the token is accepted again, both the refused flag and the problem text must be gone.
    QTest::newRow("401 then 200") << QStringList{"401"} << 2 << 0 << false << QString();
}

void tst_RecordSender::answers()
{
    QFETCH(QStringList, plan);
    QFETCH(int, delivered);
    QFETCH(int, rejected);
    QFETCH(bool, tokenRefused);
    QFETCH(QString, problem);

    PostServer server;
    QVERIFY(server.start(dir->path(), plan));
    fill(2, server.url());
    // Three refusals take 1 + 2 s of pauses; a delivery after one, 1 s.
    const RecordSender::Counts counts = runSender(delivered == 2 ? 8000 : 2500);

    QCOMPARE(counts.delivered, delivered);
    QCOMPARE(counts.rejected, rejected);
    // Each of the two records is in exactly one state. For "401 kept" that is 2 - 0 - 0 = 2
    // waiting, for "400: rejected" 2 - 1 - 1 = 0.
    QCOMPARE(counts.waiting, 2 - delivered - rejected);
    QCOMPARE(counts.tokenRefused, tokenRefused);
    QCOMPARE(counts.lastProblem, problem);
    QCOMPARE(Outbox(outboxPath).entries().size(), 2 - delivered - rejected);
    QCOMPARE(server.records().size(), delivered);
    if (delivered > 0)
        QCOMPARE(server.keys().last(), keyOf(2));

    // Rows without a rejection expect no lines here, so a record that is kept or delivered must
    // not be noted as rejected as well.
    const QList<QJsonObject> refused = jsonLines(dir->filePath(QStringLiteral("rejected.jsonl")));
    QCOMPARE(refused.size(), rejected);
    if (rejected) {
        QCOMPARE(refused[0].value("id").toString(), keyOf(1));
        QCOMPARE(refused[0].value("status").toInt(), plan.first().toInt());
        const QString answer = refused[0].value("answer").toString();
        // An exact size, so the server's answer must be at least this long and the sender must cut
        // it there.
        QCOMPARE(answer.size(), Outbox::AnswerKeptBytes);
        QVERIFY2(answer.startsWith("refused " + plan.first()), qPrintable(answer.left(40)));
        // Both sides go through QJsonDocument, which gives them the same key order and spacing;
        // only the content is compared.
        QCOMPARE(
            QJsonDocument(refused[0].value("record").toObject()).toJson(QJsonDocument::Compact),
            QJsonDocument::fromJson(recordOf(1)).toJson(QJsonDocument::Compact));
    }
}

void tst_RecordSender::pausesDouble()
{
    PostServer server;
    // Two failures and then a 200 make three attempts, hence two gaps.
    QVERIFY(server.start(dir->path(), {"500", "500"}));
    fill(1, server.url());
    const RecordSender::Counts counts = runSender(10000);
    QCOMPARE(counts.delivered, 1);
    const QList<double> between = gaps(server.attempts());
    QCOMPARE(between.size(), 2);
    // 1 s, then 2 s (loose lower bounds: a late try is cheaper than a hammered server).
    QVERIFY2(between[0] >= 0.9, qPrintable(QString::number(between[0])));
    QVERIFY2(between[1] >= 1.8, qPrintable(QString::number(between[1])));
}

void tst_RecordSender::stalledServerGivenUpAndTriedAgain()
{
    PostServer server;
    QVERIFY(server.start(dir->path(), {"stall"}));
    fill(2, server.url());
    const RecordSender::Counts counts = runSender(20000);
    QCOMPARE(counts.delivered, 2);
    QCOMPARE(server.keys(), QStringList({keyOf(1), keyOf(2)}));
    const QList<double> between = gaps(server.attempts());
    // Three attempts: the stalled one, record 1 again, then record 2. Only the first gap contains
    // the time-out.
    QCOMPARE(between.size(), 2);
    // The 10 s time-out, then the 1 s pause.
    QVERIFY2(between[0] >= 10.0, qPrintable(QString::number(between[0])));
}

void tst_RecordSender::serverStoppedAndBack()
{
    PostServer server;
    QVERIFY(server.start(dir->path()));
    // The first start is there to obtain a port that then has no listener. The entries keep it in
    // their URL, so the server must come back on the same one.
    const int port = server.port;
    server.stop();
    fill(2, server.url());

    RecordSender sender(outboxPath, Token, QString());
    sender.start();
    // The counts are read while the sender runs. Waiting for the refusal makes sure that at least
    // one try failed before the server returns.
    QTRY_VERIFY_WITH_TIMEOUT(sender.counts().lastProblem.contains("was refused"), 10000);
    QCOMPARE(sender.counts().waiting, 2);
    QVERIFY(server.start(dir->path(), {}, port));
    sender.finish(20000);
    QVERIFY(sender.wait(40000));
    QCOMPARE(sender.counts().delivered, 2);
    // A delivery clears the problem left by the refused connections.
    QCOMPARE(sender.counts().lastProblem, QString());
    QCOMPARE(server.keys(), QStringList({keyOf(1), keyOf(2)}));
}

void tst_RecordSender::endBoundsTheWait()
{
    PostServer server;
    QVERIFY(server.start(dir->path(), {"stall"}));
    fill(1, server.url());
    RecordSender sender(outboxPath, Token, QString());
    sender.start();
    // The request must have reached the server before the second record is added, otherwise
    // nothing would be in flight.
    QTRY_COMPARE_WITH_TIMEOUT(server.attempts().size(), 1, 10000);
    // A run that ends gives its records no more than it was told, and a
    // record taken meanwhile is still appended.
    sender.add({keyOf(2), server.url(), recordOf(2)});
    // Into the outbox while the request is in flight, long before its time-out.
    QTRY_COMPARE_WITH_TIMEOUT(Outbox(outboxPath).entries().size(), 2,
                              RecordSender::RequestTimeoutMs / 2);
    sender.finish(300);
    // 5 s is less than the 10 s request time-out, so this passes only if the end of the run cuts
    // the stalled request short.
    QVERIFY(sender.wait(5000));
    // The interrupted record counts as waiting and stays in the outbox beside the second one,
    // ready for a later run.
    QCOMPARE(sender.counts().waiting, 2);
    QCOMPARE(Outbox(outboxPath).entries().size(), 2);
    QVERIFY2(sender.counts().lastProblem.contains("the run ended"),
             qPrintable(sender.counts().lastProblem));
}

void tst_RecordSender::lockHeldPastTheLastWait()
{
    // Another run holds the outbox for longer than the end may wait (made
    // short here): the record goes beside the outbox, whole.
    QLockFile other(outboxPath + ".lock");
    QVERIFY(other.tryLock(0));
    const int lastWaitMs = 300;
    RecordSender sender(outboxPath, Token, QString(), nullptr, lastWaitMs);
    sender.start();
    const OutboxEntry entry{keyOf(1), QStringLiteral("http://127.0.0.1:9/records"), recordOf(1)};
#if defined(Q_OS_LINUX)
    syncedtest::take();
#endif
    sender.add(entry);
    sender.finish(0);
    QVERIFY(sender.wait(RecordSender::LastLockWaitMs));

    // The name carries the process id, here that of the test itself, since the sender runs inside
    // it.
    const QString pending =
        outboxPath + QStringLiteral(".pending-%1").arg(QCoreApplication::applicationPid());
    QCOMPARE(sender.counts().pendingFile, QDir::toNativeSeparators(pending));
    // A record in the pending file still counts as waiting, although the outbox never received it.
    QCOMPARE(sender.counts().waiting, 1);
    QFile file(pending);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), entry.line());
#if defined(Q_OS_LINUX)
    // Synced, and its new name with it.
    const QStringList synced = syncedtest::take();
    // The directory must be synced right after the file, because a new name is durable only once
    // its directory is. value() gives an empty string past the end of the list, so a missing
    // second sync fails the check instead of asserting.
    const int at = synced.indexOf(QFileInfo(pending).canonicalFilePath());
    QVERIFY2(at >= 0 && synced.value(at + 1) == QFileInfo(dir->path()).canonicalFilePath(),
             qPrintable(synced.join(QLatin1Char(' '))));
#endif
    other.unlock();
    QCOMPARE(Outbox(outboxPath).entries().size(), 0);
}

void tst_RecordSender::tls_data()
{
    QTest::addColumn<QString>("ca");
    QTest::addColumn<bool>("delivered");
    QTest::newRow("its CA") << "ca.pem" << true;
    QTest::newRow("another CA") << "other-ca.pem" << false;
    // An empty name makes runSender() skip setCaFile().
    QTest::newRow("the system's store alone") << QString() << false;
}

void tst_RecordSender::tls()
{
    QFETCH(QString, ca);
    QFETCH(bool, delivered);
    // The certificates have to exist before the server starts with them; they are made anew in
    // each row's directory.
    QVERIFY(makeCertificates(dir->path()));
    PostServer server;
    QVERIFY(server.start(dir->path(), {}, 0,
                         {dir->filePath(QStringLiteral("server.pem")),
                          dir->filePath(QStringLiteral("server.key"))}));
    fill(1, server.url(QStringLiteral("/records"), true));
    const RecordSender::Counts counts =
        runSender(delivered ? 5000 : 1500, ca.isEmpty() ? QString() : dir->filePath(ca));
    QCOMPARE(counts.delivered, delivered ? 1 : 0);
    QCOMPARE(server.records().size(), delivered ? 1 : 0);
    // A failed handshake is no rejection: the record stays in the outbox for another try.
    QCOMPARE(Outbox(outboxPath).entries().size(), delivered ? 0 : 1);
    if (!delivered)
        QVERIFY2(counts.lastProblem.startsWith("the TLS connection to 127.0.0.1:"),
                 qPrintable(counts.lastProblem));
}

// Networking needs an application object, but no GUI: this main creates a QCoreApplication.
QTEST_GUILESS_MAIN(tst_RecordSender)
#include "tst_recordsender.moc"
