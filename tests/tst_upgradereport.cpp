// The report's records as a spreadsheet and a JSON reader take them: texts
// that need quoting or escaping, and a cell that would be a formula.

#include "cli/UpgradeReport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <thread>

class tst_UpgradeReport : public QObject
{
    Q_OBJECT

private slots:
    void texts_data();
    void texts();
    void headerOnlyWhenNew();
    void waitsForHeldLock();
};

namespace {

// The fields as a quality engineer's tools read them, in their order.
const QStringList Fields{"time",           "tool_version", "package",
                         "package_sha256", "port",         "port_description",
                         "serial",         "hardware",     "firmware_before",
                         "firmware_after", "result",       "failure",
                         "failure_axis",   "failure_step", "seconds",
                         "record_id"};

GimbalRecord recordWith(const QString &serial, const QString &failure)
{
    GimbalRecord r;
    r.time = "2026-12-31T14:00:00Z";
    r.toolVersion = "1.0.0";
    r.port = "ttyACM0";
    r.serial = serial;
    r.failure = failure;
    r.result = GimbalRecord::Result::Failed;
    r.seconds = 12.345;
    r.recordId = "0b9e4f4c-6a5e-4d59-9a4b-2f1d7c3e8a10";
    return r;
}

} // namespace

void tst_UpgradeReport::texts_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("csvSerial"); // the cell as written
    QTest::addColumn<QString>("csvFailure");

    QTest::newRow("plain") << "VT2026A0001234"
                           << "on the x axis at sync"
                           << "VT2026A0001234"
                           << "on the x axis at sync";
    QTest::newRow("comma and quotes") << "VT,\"A\""
                                      << "a, b"
                                      << "\"VT,\"\"A\"\"\""
                                      << "\"a, b\"";
    // A spreadsheet would compute these.
    QTest::newRow("formula") << "=HYPERLINK(\"x\")"
                             << "-1+2"
                             << "\"'=HYPERLINK(\"\"x\"\")\""
                             << "'-1+2";
    QTest::newRow("plus") << "+1+2"
                          << ""
                          << "'+1+2"
                          << "";
    QTest::newRow("at sign") << "@SUM(A1)"
                             << ""
                             << "'@SUM(A1)"
                             << "";
    QTest::newRow("backslash and line break") << "A\\B\nC"
                                              << ""
                                              << "\"A\\B\nC\""
                                              << "";
}

void tst_UpgradeReport::texts()
{
    QFETCH(QString, serial);
    QFETCH(QString, failure);
    QFETCH(QString, csvSerial);
    QFETCH(QString, csvFailure);
    const GimbalRecord record = recordWith(serial, failure);

    // JSON: one line, read back as written.
    const QByteArray json = UpgradeReport::jsonLine(record);
    QVERIFY(json.endsWith('\n'));
    QCOMPARE(json.count('\n'), 1);
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(json, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(object.value("serial").toString(), serial);
    QCOMPARE(object.value("failure").toString(), failure);
    QCOMPARE(object.value("result").toString(), QStringLiteral("failed"));
    QCOMPARE(object.value("seconds").toDouble(), 12.3);
    QStringList keys = Fields;
    keys.sort();
    QCOMPARE(object.keys(), keys);

    // CSV: fields in order, the gimbal's texts quoted or guarded.
    const QString row = QString::fromUtf8(UpgradeReport::csvRow(record));
    QVERIFY(row.endsWith("\r\n"));
    const QString expected = QStringList{"2026-12-31T14:00:00Z",
                                         "1.0.0",
                                         "",
                                         "",
                                         "ttyACM0",
                                         "",
                                         csvSerial,
                                         "",
                                         "",
                                         "",
                                         "failed",
                                         csvFailure,
                                         "",
                                         "",
                                         "12.3",
                                         "0b9e4f4c-6a5e-4d59-9a4b-2f1d7c3e8a10"}
                                 .join(',') +
                             "\r\n";
    QCOMPARE(row, expected);
}

void tst_UpgradeReport::headerOnlyWhenNew()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("line.csv");
    for (int run = 0; run < 2; ++run) {
        UpgradeReport report;
        QVERIFY2(report.open(path), qPrintable(report.error()));
        QVERIFY(report.append(recordWith("A", "")));
        QVERIFY(report.append(recordWith("B", "")));
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = file.readAll().split('\n');
    QCOMPARE(rows.size(), 6); // header, four rows, nothing after the last line break
    QCOMPARE(rows.first(), Fields.join(',').toUtf8() + '\r');
    QCOMPARE(rows.count(rows.first()), 1);
    QVERIFY(rows.last().isEmpty());
    QVERIFY(!QFile::exists(path + ".lock"));
}

void tst_UpgradeReport::waitsForHeldLock()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("line.jsonl");
    UpgradeReport report;
    QVERIFY2(report.open(path), qPrintable(report.error()));
    // Held as another run appending to the same file would hold it.
    QLockFile other(path + ".lock");
    QVERIFY(other.tryLock(0));
    const GimbalRecord record = recordWith("A", "");
    std::atomic_bool done{false};
    bool written = false;
    std::thread writer([&] {
        written = report.append(record);
        done = true;
    });
    QTest::qWait(500);
    const bool waited = !done;
    const qint64 meanwhile = QFileInfo(path).size();
    other.unlock();
    writer.join();

    QVERIFY(waited);
    QCOMPARE(meanwhile, 0);
    QVERIFY2(written, qPrintable(report.error()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), UpgradeReport::jsonLine(record));
}

QTEST_GUILESS_MAIN(tst_UpgradeReport)
#include "tst_upgradereport.moc"
