// The outbox on its own: entries kept byte for byte and in order, removal
// and rejection, a line cut by a power failure, the names of new files
// synced, and the lock of a second run.

#include "SyncedPaths.h"
#include "records/Outbox.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QTemporaryDir>
#include <QtTest>
#include <thread>

namespace {

OutboxEntry entry(const QString &id, const QByteArray &record)
{
    return OutboxEntry{id, QStringLiteral("https://mes.example/records?line=2"), record};
}

const auto always = [] { return true; };

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class tst_Outbox : public QObject
{
    Q_OBJECT

private slots:
    void keptInOrderByteForByte();
    void lineCutShortSwallowsNothing();
    void rejectedKeepsStatusAndAnswer();
    void newNamesSynced();
    void lockOfAnotherRun();
};

void tst_Outbox::keptInOrderByteForByte()
{
    QTemporaryDir dir;
    const Outbox outbox(dir.filePath(QStringLiteral("sub/outbox.jsonl")));
    QString why;
    QVERIFY2(outbox.prepare(&why), qPrintable(why));
    // Field order, spacing, escapes and non-ASCII text as the report wrote them.
    const QList<OutboxEntry> written{
        entry("k1", R"({"serial":"VT-1","failure":"\"x\" axis,\\ \u0007","seconds":5.0})"),
        entry("k2", "{\"b\":1, \"a\":\"\xe4\xb8\xad\xe6\x96\x87\"}"),
        entry("k3", R"({"record":{"url":"nested"},"id":"other"})")};
    for (const OutboxEntry &e : written)
        QVERIFY2(outbox.append(e, always, &why), qPrintable(why));

    QList<OutboxEntry> read = outbox.entries();
    QCOMPARE(read.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(read[i].id, written[i].id);
        QCOMPARE(read[i].url, written[i].url);
        QCOMPARE(read[i].record, written[i].record);
    }
    // Each line is JSON a person or a script can read.
    for (const QByteArray &line : readAll(outbox.path()).split('\n')) {
        if (!line.isEmpty())
            QVERIFY2(QJsonDocument::fromJson(line).isObject(), line.constData());
    }

    QVERIFY2(outbox.remove("k2", always, &why), qPrintable(why));
    // Removed by another run already: nothing to do, and no error.
    QVERIFY2(outbox.remove("k2", always, &why), qPrintable(why));
    read = outbox.entries();
    QCOMPARE(read.size(), 2);
    QCOMPARE(read[0].id, QStringLiteral("k1"));
    QCOMPARE(read[1].id, QStringLiteral("k3"));
    QCOMPARE(read[1].record, written[2].record);
}

void tst_Outbox::lineCutShortSwallowsNothing()
{
    QTemporaryDir dir;
    const Outbox outbox(dir.filePath(QStringLiteral("outbox.jsonl")));
    const QByteArray whole = entry("k1", R"({"serial":"VT-1"})").line();
    const QByteArray cut = entry("k2", R"({"serial":"VT-2"})").line().left(30);
    {
        QFile file(outbox.path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(whole + cut);
    }
    QString why;
    QVERIFY2(outbox.append(entry("k3", R"({"serial":"VT-3"})"), always, &why), qPrintable(why));
    QList<OutboxEntry> read = outbox.entries();
    QCOMPARE(read.size(), 2);
    QCOMPARE(read[0].id, QStringLiteral("k1"));
    QCOMPARE(read[1].id, QStringLiteral("k3"));

    // The cut line is never sent, and not thrown away by a removal either.
    QVERIFY2(outbox.remove("k1", always, &why), qPrintable(why));
    QCOMPARE(outbox.entries().size(), 1);
    QVERIFY(readAll(outbox.path()).contains(cut));
}

void tst_Outbox::rejectedKeepsStatusAndAnswer()
{
    QTemporaryDir dir;
    const Outbox outbox(dir.filePath(QStringLiteral("outbox.jsonl")));
    QCOMPARE(outbox.rejectedPath(), dir.filePath(QStringLiteral("rejected.jsonl")));
    QString why;
    const OutboxEntry refused = entry("k1", R"({"serial":"VT-1","seconds":5.8})");
    QVERIFY(outbox.append(refused, always, &why));
    QVERIFY(outbox.append(entry("k2", R"({"serial":"VT-2"})"), always, &why));

    const QByteArray answer = "unknown field \"serial\": " + QByteArray(2000, 'x');
    QVERIFY2(outbox.reject(refused, 422, answer, always, &why), qPrintable(why));
    QCOMPARE(outbox.entries().size(), 1);
    QCOMPARE(outbox.entries().first().id, QStringLiteral("k2"));

    const QList<QByteArray> lines = readAll(outbox.rejectedPath()).split('\n');
    QCOMPARE(lines.size(), 2); // one line and its newline
    const QJsonObject line = QJsonDocument::fromJson(lines.first()).object();
    QCOMPARE(line.value("id").toString(), QStringLiteral("k1"));
    QCOMPARE(line.value("status").toInt(), 422);
    QCOMPARE(line.value("answer").toString().toUtf8(), answer.left(Outbox::AnswerKeptBytes));
    QCOMPARE(line.value("record").toObject().value("seconds").toDouble(), 5.8);
}

void tst_Outbox::newNamesSynced()
{
#if !defined(Q_OS_LINUX)
    QSKIP("a file's name needs its folder synced on POSIX only; Windows keeps it with the file");
#else
    // A file whose contents are synced but whose folder is not may have no
    // name after a power cut: the folder is synced once a name is new.
    QTemporaryDir dir;
    const QString folder = QFileInfo(dir.path()).canonicalFilePath();
    const Outbox outbox(QDir(folder).filePath(QStringLiteral("outbox.jsonl")));
    QString why;
    syncedtest::take();
    QVERIFY2(outbox.prepare(&why), qPrintable(why));
    QCOMPARE(syncedtest::take(), QStringList{folder});

    const OutboxEntry refused = entry("k1", R"({"serial":"VT-1"})");
    QVERIFY(outbox.append(refused, always, &why));
    QCOMPARE(syncedtest::take(), QStringList{outbox.path()});

    // rejected.jsonl's name is on the disk before the entry leaves the
    // outbox, and so is the outbox that replaces the old one.
    QVERIFY2(outbox.reject(refused, 400, "no", always, &why), qPrintable(why));
    QCOMPARE(syncedtest::take(), (QStringList{outbox.rejectedPath(), folder, folder}));
    // An existing file's name needs nothing more.
    const OutboxEntry second = entry("k2", R"({"serial":"VT-2"})");
    QVERIFY(outbox.append(second, always, &why));
    QVERIFY(outbox.reject(second, 400, "no", always, &why));
    QCOMPARE(syncedtest::take(), (QStringList{outbox.path(), outbox.rejectedPath(), folder}));
#endif
}

void tst_Outbox::lockOfAnotherRun()
{
    QTemporaryDir dir;
    const Outbox outbox(dir.filePath(QStringLiteral("outbox.jsonl")));
    QString why;

    // Held by another holder for 1.5 s: the record waits, then goes in.
    QLockFile held(outbox.path() + QStringLiteral(".lock"));
    QVERIFY(held.tryLock(0));
    std::thread release([&held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        held.unlock();
    });
    QElapsedTimer clock;
    clock.start();
    const bool ok = outbox.append(entry("k1", "{}"), always, &why);
    const qint64 waited = clock.elapsed();
    release.join();
    QVERIFY2(ok, qPrintable(why));
    QVERIFY2(waited >= 1000, qPrintable(QString::number(waited)));
    QCOMPARE(outbox.entries().size(), 1);

    // Held and no more waiting wanted: nothing half-done, and a sentence.
    QVERIFY(held.tryLock(0));
    QElapsedTimer waiting;
    waiting.start();
    QVERIFY(!outbox.remove(
        "k1", [&waiting] { return waiting.elapsed() < 300; }, &why));
    QVERIFY2(why.contains("another program holds the lock"), qPrintable(why));
    QCOMPARE(outbox.entries().size(), 1);
}

QTEST_GUILESS_MAIN(tst_Outbox)
#include "tst_outbox.moc"
