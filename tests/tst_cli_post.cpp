// vantrel-cli --post against gimbal-sim processes and a real HTTP server on
// the loopback address: each record at the server once, in order, with its
// key and the token; a server that is down, comes back, rejects a record or
// holds its answer while the tool is killed; send-records; options refused.

#include "CliHarness.h"
#include "PostServer.h"
#include "records/Outbox.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <csignal>
#include <memory>
#include <vector>

using namespace clitest;
using namespace posttest;
using testdata::readFile;

namespace {

const QString Token = QStringLiteral("tok-5b7e0c2a9d");

} // namespace

class tst_CliPost : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void deliveredOnceInOrder();
    void serverDownThenSendRecords();
    void serverBackDuringTheWait();
    void killedBeforeTheAnswer();
    void rejectedRecord();
    void refused_data();
    void refused();

private:
    bool startSims(int count);
    QStringList upgradeArguments() const;
    QProcessEnvironment environment() const;
    QString outboxPath() const { return work->filePath(QStringLiteral("box/outbox.jsonl")); }

    QScopedPointer<QTemporaryDir> work;
    QString package;
    std::vector<std::unique_ptr<SimProcess>> sims;
};

void tst_CliPost::initTestCase()
{
#if !defined(VANTREL_CLI_PROGRAM) || !defined(GIMBAL_SIM_PROGRAM)
    QSKIP("the build did not say where vantrel-cli and gimbal-sim are");
#endif
}

void tst_CliPost::init()
{
    work.reset(new QTemporaryDir);
    QVERIFY(work->isValid());
    QVERIFY(QDir().mkpath(work->filePath(QStringLiteral("tmp"))));
    package = work->filePath(QStringLiteral("firmware.bin"));
    QVERIFY(
        writeFile(package, testdata::package(pattern(1300, 1), pattern(516, 2), pattern(2052, 3))));
}

void tst_CliPost::cleanup()
{
    sims.clear();
    work.reset();
}

bool tst_CliPost::startSims(int count)
{
    sims.clear();
    for (int i = 0; i < count; ++i) {
        sims.emplace_back(new SimProcess);
        if (!sims.back()->start(
                {"--serial", QStringLiteral("VT-POST-%1").arg(i), "--firmware-after", "1.3.00"}))
            return false;
    }
    return true;
}

QStringList tst_CliPost::upgradeArguments() const
{
    QStringList arguments{"upgrade", package};
    for (const auto &sim : sims)
        arguments << "--port" << sim->path;
    return arguments;
}

QProcessEnvironment tst_CliPost::environment() const
{
    QProcessEnvironment env = cliEnvironment(work->filePath(QStringLiteral("tmp")));
    env.insert(QStringLiteral("VANTREL_POST_TOKEN"), Token);
    // The default outbox lies in the data folder, here one of the test's.
    env.insert(QStringLiteral("XDG_DATA_HOME"), work->filePath(QStringLiteral("data")));
    return env;
}

void tst_CliPost::deliveredOnceInOrder()
{
    PostServer server;
    QVERIFY(server.start(work->path()));
    QVERIFY(startSims(3));
    const QString report = work->filePath(QStringLiteral("line.jsonl"));
    const QString trace = work->filePath(QStringLiteral("trace.txt"));
    const Outcome result =
        runCli(upgradeArguments() + QStringList{"--report", report, "--trace", trace, "--post",
                                                server.url(), "--outbox", outboxPath()},
               environment());
    QVERIFY(!result.crashed);
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QCOMPARE(lines(result.out).last(),
             QStringLiteral("records: 3 delivered, 0 waiting, 0 rejected"));

    // The server has the report's records, each once, in the report's order,
    // byte for byte, under its record_id.
    const QList<QByteArray> written = readFile(report).split('\n').mid(0, 3);
    const QList<QJsonObject> records = server.records();
    QCOMPARE(records.size(), 3);
    QCOMPARE(server.attempts().size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QJsonObject record = QJsonDocument::fromJson(written[i]).object();
        QCOMPARE(records[i].value("body").toString().toUtf8(), written[i]);
        QCOMPARE(records[i].value("key").toString(), record.value("record_id").toString());
        QVERIFY(!QUuid::fromString(record.value("record_id").toString()).isNull());
        QCOMPARE(records[i].value("authorization").toString(), "Bearer " + Token);
        QCOMPARE(records[i].value("content_type").toString(), QStringLiteral("application/json"));
    }
    QCOMPARE(Outbox(outboxPath()).entries().size(), 0);

    // The token is nowhere but in the header.
    QStringList traces = QDir(work->path()).entryList({"trace*"});
    QCOMPARE(traces.size(), 3);
    QStringList places{result.out, result.err, QString::fromUtf8(readFile(report)),
                       QString::fromUtf8(readFile(outboxPath()))};
    for (const QString &name : traces)
        places << QString::fromUtf8(readFile(work->filePath(name)));
    for (const QString &text : places)
        QVERIFY2(!text.contains(Token), qPrintable(text.left(200)));
}

void tst_CliPost::serverDownThenSendRecords()
{
    // A port where nothing listens: the server's, once it has stopped.
    PostServer server;
    QVERIFY(server.start(work->path()));
    const int port = server.port;
    server.stop();
    const QString defaultOutbox = work->filePath(QStringLiteral("data/vantrel-cli/outbox.jsonl"));

    QVERIFY(startSims(2));
    Outcome result =
        runCli(upgradeArguments() + QStringList{"--post", server.url(), "--post-wait", "1"},
               environment());
    QVERIFY(!result.crashed);
    // The gimbals are flashed all the same; the records wait, and it says where.
    QVERIFY2(result.out.contains("2 ok, 0 failed"), qPrintable(result.out));
    QCOMPARE(result.exitCode, 2);
    QCOMPARE(lines(result.out).last(),
             QStringLiteral("records: 0 delivered, 2 waiting, 0 rejected"));
    QVERIFY2(result.err.contains(
                 QStringLiteral("2 records wait in the outbox %1; vantrel-cli send-records sends "
                                "them (the last try: the connection to 127.0.0.1:%2 was refused).")
                     .arg(defaultOutbox)
                     .arg(port)),
             qPrintable(result.err));
    const QList<OutboxEntry> waiting = Outbox(defaultOutbox).entries();
    QCOMPARE(waiting.size(), 2);

    // Back: the next run sends the older records first, then its own.
    QVERIFY(server.start(work->path(), {}, port));
    QVERIFY(startSims(1));
    result = runCli(upgradeArguments() + QStringList{"--post", server.url()}, environment());
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QCOMPARE(lines(result.out).last(),
             QStringLiteral("records: 3 delivered, 0 waiting, 0 rejected"));
    QStringList keys = server.keys();
    QCOMPARE(keys.size(), 3);
    QCOMPARE(keys.mid(0, 2), QStringList({waiting[0].id, waiting[1].id}));

    // Nothing waits: send-records says so and ends at once.
    result = runCli({"send-records"}, environment());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, QStringLiteral("records: 0 delivered, 0 waiting, 0 rejected\n"));
    QCOMPARE(result.err, QString());
}

void tst_CliPost::serverBackDuringTheWait()
{
    PostServer server;
    QVERIFY(server.start(work->path()));
    const int port = server.port;
    server.stop();
    QVERIFY(startSims(4));
    QProcess cli;
    cli.setProcessEnvironment(environment());
    cli.start(QStringLiteral(VANTREL_CLI_PROGRAM),
              upgradeArguments() + QStringList{"--post", server.url(), "--outbox", outboxPath(),
                                               "--post-wait", "30"});
    // Every gimbal done and its record waiting, then the server comes back.
    QTRY_COMPARE_WITH_TIMEOUT(Outbox(outboxPath()).entries().size(), 4, 30000);
    QVERIFY(server.start(work->path(), {}, port));
    QVERIFY(cli.waitForFinished(40000));
    const QString out = QString::fromUtf8(cli.readAllStandardOutput());
    QVERIFY2(cli.exitCode() == 0, qPrintable(QString::fromUtf8(cli.readAllStandardError())));
    QVERIFY2(out.contains("4 ok, 0 failed"), qPrintable(out));
    QCOMPARE(lines(out).last(), QStringLiteral("records: 4 delivered, 0 waiting, 0 rejected"));
    QCOMPARE(server.records().size(), 4);
    QCOMPARE(Outbox(outboxPath()).entries().size(), 0);
}

void tst_CliPost::killedBeforeTheAnswer()
{
    // The server stores the record, then never answers; the tool is killed.
    PostServer server;
    QVERIFY(server.start(work->path(), {"stall-stored"}));
    QVERIFY(startSims(1));
    QProcess cli;
    cli.setProcessEnvironment(environment());
    cli.start(QStringLiteral(VANTREL_CLI_PROGRAM),
              upgradeArguments() + QStringList{"--post", server.url(), "--outbox", outboxPath()});
    QTRY_COMPARE_WITH_TIMEOUT(server.records().size(), 1, 30000);
    ::kill(pid_t(cli.processId()), SIGKILL);
    QVERIFY(cli.waitForFinished(10000));
    QCOMPARE(cli.exitStatus(), QProcess::CrashExit);
    const QList<OutboxEntry> waiting = Outbox(outboxPath()).entries();
    QCOMPARE(waiting.size(), 1);
    QCOMPARE(waiting[0].id, server.keys().first());

    // Sent again, and the key makes it one record at the server.
    const Outcome result = runCli({"send-records", "--outbox", outboxPath()}, environment());
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QCOMPARE(result.out, QStringLiteral("records: 1 delivered, 0 waiting, 0 rejected\n"));
    QCOMPARE(server.records().size(), 1);
    QCOMPARE(server.attempts().size(), 2);
    QCOMPARE(server.attempts()[1].value("key").toString(), waiting[0].id);
    QCOMPARE(Outbox(outboxPath()).entries().size(), 0);
}

void tst_CliPost::rejectedRecord()
{
    PostServer server;
    QVERIFY(server.start(work->path(), {"400"}));
    QVERIFY(startSims(2));
    const Outcome result =
        runCli(upgradeArguments() + QStringList{"--post", server.url(), "--outbox", outboxPath()},
               environment());
    QVERIFY(!result.crashed);
    QCOMPARE(result.exitCode, 2);
    QCOMPARE(lines(result.out).last(),
             QStringLiteral("records: 1 delivered, 0 waiting, 1 rejected"));
    const QString rejectedPath = work->filePath(QStringLiteral("box/rejected.jsonl"));
    QVERIFY2(result.err.contains(QStringLiteral("The server rejected 1 record for good; it is in "
                                                "%1 with its answers.")
                                     .arg(rejectedPath)),
             qPrintable(result.err));
    const QList<QJsonObject> rejected = jsonLines(rejectedPath);
    QCOMPARE(rejected.size(), 1);
    QCOMPARE(rejected[0].value("status").toInt(), 400);
    QVERIFY(rejected[0].value("answer").toString().startsWith("refused 400"));
    QCOMPARE(rejected[0].value("record").toObject().value("record_id").toString(),
             rejected[0].value("id").toString());
    QCOMPARE(server.records().size(), 1);
    QVERIFY(server.keys().first() != rejected[0].value("id").toString());
}

void tst_CliPost::refused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("message");

    const QString url = QStringLiteral("http://127.0.0.1:9/records");
    QTest::newRow("user and password")
        << QStringList{"upgrade", "fw.bin", "--post", "https://line2:hunter22@127.0.0.1/r"}
        << QString()
        << "--post refuses a URL with a user name or password in "
           "it; put the token into the environment variable "
           "VANTREL_POST_TOKEN instead.";
    QTest::newRow("not http") << QStringList{"calibrate", "--post", "ftp://127.0.0.1/r"}
                              << QString()
                              << "--post takes an http:// or https:// URL with a host, such as "
                                 "https://mes.example/records.";
    QTest::newRow("info") << QStringList{"info", "--post", url} << QString()
                          << "--post goes with the upgrade and calibrate commands and "
                             "send-records.";
    QTest::newRow("outbox alone") << QStringList{"upgrade", "fw.bin", "--outbox", "o.jsonl"}
                                  << QString()
                                  << "--outbox, --post-wait and --post-ca go with --post or "
                                     "send-records.";
    QTest::newRow("negative wait") << QStringList{"send-records", "--post-wait", "-1"} << QString()
                                   << "--post-wait takes a number of seconds from 0 to 86400.";
    QTest::newRow("send-records with a port")
        << QStringList{"send-records", "--port", "/dev/null"} << QString()
        << "send-records takes no --port, --all, --watch or --report: it sends the records that "
           "wait in the outbox.";
    QTest::newRow("two lines in the token")
        << QStringList{"send-records"} << QStringLiteral("abc\r\nX-Evil: 1")
        << "VANTREL_POST_TOKEN holds a line break or another control character; a token is one "
           "line of printable characters.";
    QTest::newRow("CA that is no PEM") << QStringList{"send-records", "--post-ca", "firmware.bin"}
                                       << QString() << "holds no PEM certificate.";
}

void tst_CliPost::refused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, token);
    QFETCH(QString, message);
    QProcessEnvironment env = environment();
    if (!token.isEmpty())
        env.insert(QStringLiteral("VANTREL_POST_TOKEN"), token);
    const Outcome result = runCli(arguments, env, work->path());
    QVERIFY(!result.crashed);
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.err.contains(message), qPrintable(result.err));
    QVERIFY(!result.err.contains("hunter22"));
    QCOMPARE(result.out, QString());
    // Refused before anything: no outbox made.
    QVERIFY(!QFile::exists(work->filePath(QStringLiteral("data/vantrel-cli/outbox.jsonl"))));
}

QTEST_GUILESS_MAIN(tst_CliPost)
#include "tst_cli_post.moc"
