// The report's records as a spreadsheet and a JSON reader take them: texts
// that need quoting or escaping, and a cell that would be a formula; a CSV
// of other fields refused before anything is written; records that wait for
// a lock another program holds, and go beside the report when it stays held.

#include "RecordFields.h"
#include "cli/RecordWriter.h"
#include "cli/UpgradeReport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// The tests go up in layers: texts() formats records without a file, the next ones open and append
// through UpgradeReport, and the two heldLock tests put a RecordWriter in front of it. Those that
// write use a temporary folder of their own, so they can run in any order.
class tst_UpgradeReport : public QObject
{
    Q_OBJECT

private slots:
    void texts_data();
    void texts();
    void headerOnlyWhenNew();
    void otherHeaderRefused_data();
    void otherHeaderRefused();
    void missingFolderNamed();
    void cutLineLeftAlone();
    void heldLockDelays();
    void heldLockToPending();
};

namespace {

// The expected names come from the tests' own list, not from UpgradeReport::fieldNames(), so a
// field renamed or moved in the report alone makes a test fail.
const QStringList &Fields = RecordFields;

// A record with fixed contents apart from the two texts. The same arguments give the same record
// again, which lets a test rebuild the row it expects. Fields not set here keep their defaults and
// show how an unset value is written.
GimbalRecord recordWith(const QString &serial, const QString &failure)
{
    GimbalRecord r;
    r.time = "2026-12-31T14:00:00Z";
    r.toolVersion = "1.0.0";
    r.port = "ttyACM0";
    r.serial = serial;
    r.failure = failure;
    r.result = GimbalRecord::Result::Failed;
    // Has more decimals than the report keeps: both formats must give 12.3.
    r.seconds = 12.345;
    r.recordId = "6f1c2b8e-0000-4000-8000-000000000001";
    r.station = "line-3";
    r.batch = "B-7";
    r.command = "upgrade";
    r.portLocation = "pci-0000:00:14.0-usb-0:2:1.0";
    r.expectedFirmware = "1.3.00";
    return r;
}

} // namespace

// Each row gives two texts and their CSV cells. A guarded text gets a leading apostrophe first and
// is quoted afterwards: =HYPERLINK("x") becomes '=HYPERLINK("x"), then its quotes are doubled and
// the whole is enclosed, which leaves the apostrophe inside the outer quotes.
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
    // A comma alone is enough for quoting, as in the second text. Quotes inside are doubled:
    // VT,"A" becomes "VT,""A""".
    QTest::newRow("comma and quotes") << "VT,\"A\""
                                      << "a, b"
                                      << "\"VT,\"\"A\"\"\""
                                      << "\"a, b\"";
    // A spreadsheet would compute these.
    QTest::newRow("formula") << "=HYPERLINK(\"x\")"
                             << "-1+2"
                             << "\"'=HYPERLINK(\"\"x\"\")\""
                             << "'-1+2";
    // Guarded but not quoted, as the text holds no comma, quote or line break. An empty text stays
    // an empty cell.
    QTest::newRow("plus") << "+1+2"
                          << ""
                          << "'+1+2"
                          << "";
    QTest::newRow("at sign") << "@SUM(A1)"
                             << ""
                             << "'@SUM(A1)"
                             << "";
    // CSV leaves the backslash as it is and keeps the line break inside the quotes, so one record
    // can span two lines of the file.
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
    // The row whose serial holds a line break depends on this: it has to be escaped, or one record
    // would take two lines.
    QCOMPARE(json.count('\n'), 1);
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(json, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(object.value("serial").toString(), serial);
    QCOMPARE(object.value("failure").toString(), failure);
    QCOMPARE(object.value("result").toString(), QStringLiteral("failed"));
    QCOMPARE(object.value("seconds").toDouble(), 12.3);
    // QJsonObject returns its keys sorted, so the list is sorted to match. This checks that the
    // set of fields is complete, not their order in the line.
    QStringList keys = Fields;
    keys.sort();
    QCOMPARE(object.keys(), keys);

    // CSV: fields in order, the gimbal's texts quoted or guarded.
    const QString row = QString::fromUtf8(UpgradeReport::csvRow(record));
    QVERIFY(row.endsWith("\r\n"));
    // One cell for each of the 25 fields, in header order. Unset texts come out empty, but an
    // unset verified is written as "unknown" and an unset duplicate_serial as "no".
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
                                         "6f1c2b8e-0000-4000-8000-000000000001",
                                         "line-3",
                                         "",
                                         "B-7",
                                         "upgrade",
                                         "pci-0000:00:14.0-usb-0:2:1.0",
                                         "1.3.00",
                                         "unknown",
                                         "no",
                                         ""}
                                 .join(',') +
                             "\r\n";
    QCOMPARE(row, expected);
}

void tst_UpgradeReport::headerOnlyWhenNew()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("line.csv");
    // The second run opens a file that already has its header and rows, and must add to it without
    // a second header.
    for (int run = 0; run < 2; ++run) {
        UpgradeReport report;
        QVERIFY2(report.open(path), qPrintable(report.error()));
        QCOMPARE(report.append(recordWith("A", ""), 0), UpgradeReport::Outcome::Written);
        QCOMPARE(report.append(recordWith("B", ""), 0), UpgradeReport::Outcome::Written);
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = file.readAll().split('\n');
    QCOMPARE(rows.size(), 6); // header, four rows, nothing after the last line break
    // Splitting at the line feed leaves the carriage return at the end of each row.
    QCOMPARE(rows.first(), Fields.join(',').toUtf8() + '\r');
    QCOMPARE(rows.count(rows.first()), 1);
    QVERIFY(rows.last().isEmpty());
    // The lock file must not outlive the reports that used it.
    QVERIFY(!QFile::exists(path + ".lock"));
}

void tst_UpgradeReport::otherHeaderRefused_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("difference"); // empty: accepted

    const QStringList fields = UpgradeReport::fieldNames();
    QTest::newRow("this version's") << UpgradeReport::csvHeader() << QString();
    QTest::newRow("new file") << QByteArray() << QString();
    // The first fifteen fields are in their right places, yet a shorter header is refused, and the
    // message lists the ten absent ones in order.
    QTest::newRow("older, fifteen fields")
        << fields.mid(0, 15).join(',').toUtf8() + "\r\n"
        << "it lacks record_id, station, operator, batch, command, port_location, "
           "expected_firmware, verified, duplicate_serial, signed_by)";
    // All known fields are present and in place; the extra one at the end is reason enough to
    // refuse.
    QTest::newRow("newer, one more")
        << (fields + QStringList{"next_field"}).join(',').toUtf8() + "\n"
        << "it has next_field, which this version does not write)";
    // With the first two names exchanged nothing is absent or extra, so only the order is left to
    // report.
    QStringList swapped = fields;
    swapped.swapItemsAt(0, 1);
    QTest::newRow("another order") << swapped.join(',').toUtf8() + "\r\n"
                                   << "its fields stand in another order)";
}

void tst_UpgradeReport::otherHeaderRefused()
{
    QFETCH(QByteArray, header);
    QFETCH(QString, difference);
    QTemporaryDir dir;
    const QString path = dir.filePath("line.csv");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(header);
    file.close();

    UpgradeReport report;
    // An empty difference means that the header is accepted.
    QCOMPARE(report.open(path), difference.isEmpty());
    if (!difference.isEmpty()) {
        QVERIFY2(report.error().startsWith("Cannot write the report " + path +
                                           ": its header is not the one this version writes"),
                 qPrintable(report.error()));
        QVERIFY2(report.error().contains(difference), qPrintable(report.error()));
    }
    // Refused before any byte; a file another program changed meanwhile is
    // refused at the record too.
    QFile again(path);
    QVERIFY(again.open(QIODevice::ReadOnly));
    // Opening alone writes nothing, even to an empty file: the CSV header waits for the first
    // record.
    QCOMPARE(again.readAll(), header);
    if (difference.isEmpty()) {
        QCOMPARE(report.append(recordWith("A", ""), 0), UpgradeReport::Outcome::Written);
        again.close();
        // The report was opened while the header still matched. The next append has to read the
        // header again and refuse, or its 25 cells would land under two columns.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("time,serial\r\n");
        file.close();
        QCOMPARE(report.append(recordWith("B", ""), 0), UpgradeReport::Outcome::Failed);
        QVERIFY2(report.error().contains("it lacks"), qPrintable(report.error()));
    }
}

void tst_UpgradeReport::missingFolderNamed()
{
    QTemporaryDir dir;
    UpgradeReport report;
    // A folder that does not exist is not created; open() fails and names it.
    QVERIFY(!report.open(dir.filePath("gone/line.jsonl")));
    QCOMPARE(report.error(), "Cannot write the report " + dir.filePath("gone/line.jsonl") +
                                 ": the folder " + QDir::toNativeSeparators(dir.filePath("gone")) +
                                 " does not exist.");
}

void tst_UpgradeReport::cutLineLeftAlone()
{
    // What a power cut can leave: a line without its end.
    QTemporaryDir dir;
    const QString path = dir.filePath("line.jsonl");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{\"time\":\"2026");
    file.close();
    UpgradeReport report;
    QVERIFY(report.open(path));
    // The record has to start on a new line. Joined to the cut one, it would make a single line
    // that no JSON reader accepts.
    QCOMPARE(report.append(recordWith("A", ""), 0), UpgradeReport::Outcome::Written);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // The cut line, the new record, and the empty piece after the last line break.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0), QByteArray("{\"time\":\"2026"));
    QCOMPARE(QJsonDocument::fromJson(lines.at(1)).object().value("serial").toString(), "A");
}

void tst_UpgradeReport::heldLockDelays()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("line.jsonl");
    UpgradeReport report;
    QVERIFY(report.open(path));
    // Held here as another run would: longer than any one attempt.
    QLockFile other(report.lockPath());
    QVERIFY(other.tryLock(0));

    RecordWriter writer(report);
    QSignalSpy held(&writer, &RecordWriter::lockHeld);
    QSignalSpy written(&writer, &RecordWriter::written);
    QSignalSpy drained(&writer, &RecordWriter::drained);
    GimbalRecord first = recordWith("A", "");
    // recordWith gives each record the same id, so both get a new one here to be told apart in the
    // written signals.
    first.recordId = GimbalRecord::newRecordId();
    GimbalRecord second = recordWith("B", "");
    second.recordId = GimbalRecord::newRecordId();
    writer.submit(first);
    writer.submit(second);
    QTRY_COMPARE(held.size(), 1);
    // Waits over several lock attempts, to show that the records stay queued and are not dropped
    // after the first failure.
    QTest::qWait(3 * RecordWriter::LockSliceMs);
    QCOMPARE(writer.waiting(), 2);
    QCOMPARE(QFileInfo(path).size(), 0);

    other.unlock();
    // Once drained has been signalled, both written signals must have arrived, so their count is
    // checked without a further wait.
    QTRY_COMPARE(drained.size(), 1);
    QCOMPARE(written.size(), 2);
    QCOMPARE(written.at(0).at(0).toString(), first.recordId);
    QCOMPARE(written.at(1).at(0).toString(), second.recordId);
    const RecordWriter::Closing closing = writer.close();
    // With the queue already empty, closing has nothing to set aside and names no pending file.
    QCOMPARE(closing.unwritten, 0);
    QVERIFY(closing.pendingPath.isEmpty());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Both records stand in the order of submission, each once, despite the failed attempts
    // before.
    QCOMPARE(file.readAll(), UpgradeReport::jsonLine(first) + UpgradeReport::jsonLine(second));
}

void tst_UpgradeReport::heldLockToPending()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("line.csv");
    UpgradeReport report;
    QVERIFY(report.open(path));
    QLockFile other(report.lockPath());
    QVERIFY(other.tryLock(0));

    RecordWriter writer(report);
    QSignalSpy held(&writer, &RecordWriter::lockHeld);
    writer.submit(recordWith("A", ""));
    writer.submit(recordWith("B", ""));
    // Closing waits until the writer has met the lock, so that it is closed while held up and not
    // before its first attempt.
    QTRY_COMPARE(held.size(), 1);
    // The other lock is still held here and is not released in this test, so close() has to finish
    // without it and put both records elsewhere.
    const RecordWriter::Closing closing = writer.close();

    QCOMPARE(closing.unwritten, 2);
    // The process id in the name keeps the pending files of programs running side by side apart.
    const QString pending =
        path + ".pending-" + QString::number(QCoreApplication::applicationPid());
    QCOMPARE(closing.pendingPath, pending);
    QVERIFY2(closing.messages.join(' ').contains("2 records of this run could not go into the "
                                                 "report " +
                                                 path + "; they are written to " + pending),
             qPrintable(closing.messages.join('\n')));
    // The report itself is untouched, without even a header.
    QCOMPARE(QFileInfo(path).size(), 0);
    QFile file(pending);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The pending file begins with its own header, so it can be read as a CSV by itself. The rows
    // are rebuilt with the same arguments and match to the byte, as the record id is fixed.
    QCOMPARE(file.readAll(), UpgradeReport::csvHeader() +
                                 UpgradeReport::csvRow(recordWith("A", "")) +
                                 UpgradeReport::csvRow(recordWith("B", "")));
}

QTEST_GUILESS_MAIN(tst_UpgradeReport)
#include "tst_upgradereport.moc"
