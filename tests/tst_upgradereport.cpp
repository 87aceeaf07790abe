// The report's records as a spreadsheet and a JSON reader take them: texts
// that need quoting or escaping, and a cell that would be a formula.

#include "cli/UpgradeReport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

class tst_UpgradeReport : public QObject
{
    Q_OBJECT

private slots:
    void texts_data();
    void texts();
    void headerOnlyWhenNew();
};

namespace {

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
    QCOMPARE(object.keys().size(), UpgradeReport::fieldNames().size());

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
    QCOMPARE(rows.first() + '\n', UpgradeReport::csvHeader());
    QCOMPARE(rows.count(rows.first()), 1);
    QVERIFY(rows.last().isEmpty());
    QVERIFY(!QFile::exists(path + ".lock"));
}

QTEST_GUILESS_MAIN(tst_UpgradeReport)
#include "tst_upgradereport.moc"
