// vantrel-cli summary: the counts of a report with known contents, read from
// JSON Lines and from CSV alike, older records and a cut line among them.

#include "cli/ReportSummary.h"
#include "cli/UpgradeReport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

class tst_ReportSummary : public QObject
{
    Q_OBJECT

private slots:
    void knownCounts_data();
    void knownCounts();
};

namespace {

GimbalRecord record(const QString &serial, GimbalRecord::Result result,
                    const QString &axis = QString(), const QString &step = QString())
{
    GimbalRecord r;
    r.serial = serial;
    r.result = result;
    r.failureAxis = axis;
    r.failureStep = step;
    r.failure = step.isEmpty() ? QString() : QStringLiteral("failed, with a comma");
    r.firmwareBefore = "1.2.05";
    r.firmwareAfter = result == GimbalRecord::Result::Failed ? QString() : QStringLiteral("1.3.00");
    r.station = serial.endsWith('7') ? "line-2" : "line-1";
    r.batch = "B-7";
    r.command = "upgrade";
    return r;
}

// Seven gimbals, nine records: A fails at y block then passes, B fails its
// verification twice, C is skipped, G is stopped, F has no serial, and a
// serial that begins like a formula.
QList<GimbalRecord> line()
{
    using R = GimbalRecord::Result;
    return {record("VT-A", R::Failed, "y", "block"),
            record("VT-B", R::Failed, "", "verify"),
            record("VT-C", R::Skipped),
            record("VT-A", R::Ok),
            record("=VT-D", R::Ok),
            record("VT-B", R::Failed, "", "verify"),
            record("", R::Ok),
            record("VT-E", R::Ok),
            record("VT-G7", R::Stopped)};
}

} // namespace

void tst_ReportSummary::knownCounts_data()
{
    QTest::addColumn<bool>("csv");
    QTest::newRow("JSON Lines") << false;
    QTest::newRow("CSV") << true;
}

void tst_ReportSummary::knownCounts()
{
    QFETCH(bool, csv);
    QByteArray bytes;
    if (csv) {
        bytes = UpgradeReport::csvHeader();
        for (const GimbalRecord &r : line())
            bytes += UpgradeReport::csvRow(r);
        bytes += "2026-12-31T14:00:00Z,1.0.0\r\n"; // a row of two cells
    } else {
        // An older record, then the cut end of a line.
        bytes = "{\"serial\":\"VT-OLD\",\"result\":\"ok\",\"firmware_after\":\"1.2.05\"}\n";
        for (const GimbalRecord &r : line())
            bytes += UpgradeReport::jsonLine(r);
        bytes += "{\"serial\":\"VT-CUT\",\"res";
    }
    ReportSummary summary;
    summary.readBytes(bytes, csv);

    const int older = csv ? 0 : 1;
    QCOMPARE(summary.records(), 9 + older);
    QCOMPARE(summary.unreadable(), 1);
    QCOMPARE(summary.gimbals(), 7 + older);
    QMap<QString, int> results{{"ok", 4 + older}, {"failed", 3}, {"skipped", 1}, {"stopped", 1}};
    QCOMPARE(summary.results(), results);
    // C (skipped: already as expected), D, the gimbal without a serial, E.
    QCOMPARE(summary.firstPassOk(), 4 + older);
    QCOMPARE(summary.failures(), (QMap<QString, int>{{"y block", 1}, {"- verify", 2}}));
    QMap<QString, int> after{{"1.3.00", 6}, {"", 1}};
    if (!csv)
        after.insert("1.2.05", 1);
    QCOMPARE(summary.firmwareAfter(), after);
    QMap<QString, int> stations{{"line-1", 8}, {"line-2", 1}};
    if (!csv)
        stations.insert("", 1);
    QCOMPARE(summary.perField("station"), stations);
    QCOMPARE(summary.repeatedSerials(), (QMap<QString, int>{{"VT-A", 2}, {"VT-B", 2}}));

    const QStringList text = summary.text();
    QVERIFY2(text.contains(QStringLiteral("First-pass yield: %1 (%2 of %3 gimbals ok at their "
                                          "first record)")
                               .arg(csv ? "57.1 %" : "62.5 %")
                               .arg(4 + older)
                               .arg(7 + older)),
             qPrintable(text.join('\n')));
    QVERIFY2(text.contains("  VT-A  2") && text.contains("  - verify  2"),
             qPrintable(text.join('\n')));
    // Every result as it is counted, the stopped one too.
    QVERIFY2(text.contains(
                 QStringLiteral("Results: 3 failed, %1 ok, 1 skipped, 1 stopped").arg(4 + older)),
             qPrintable(text.join('\n')));
    const QJsonObject json = QJsonDocument::fromJson(summary.json()).object();
    QCOMPARE(json.value("gimbals").toInt(), 7 + older);
    QCOMPARE(json.value("first_pass").toObject().value("ok").toInt(), 4 + older);
    QCOMPARE(json.value("results").toObject(),
             (QJsonObject{{"failed", 3}, {"ok", 4 + older}, {"skipped", 1}, {"stopped", 1}}));
    QCOMPARE(json.value("repeated_serials").toObject().value("VT-B").toInt(), 2);
}

QTEST_GUILESS_MAIN(tst_ReportSummary)
#include "tst_reportsummary.moc"
