// The window's one option: which file --trace names, and that nothing else
// on its command line counts.

#include "app/TraceOption.h"

#include <QtTest>

// Runs command lines through TraceOption::file() and compares both of its results: the file name
// it returns and the flag it sets when --trace has no file. Qt Test calls file_data() first to
// fill the table, then file() once for each row.
class tst_TraceOption : public QObject
{
    Q_OBJECT

private slots:
    void file_data();
    void file();
};

void tst_TraceOption::file_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("missing");

    QTest::newRow("none") << QStringList{"Vantrel_Tool"} << QString() << false;
    QTest::newRow("two words") << QStringList{"Vantrel_Tool", "--trace", "t.txt"} << "t.txt"
                               << false;
    QTest::newRow("one word") << QStringList{"Vantrel_Tool", "--trace=C:\\t.txt"} << "C:\\t.txt"
                              << false;
    // The word after --trace is taken as it stands, even if it starts with dashes.
    QTest::newRow("a file named like an option")
        << QStringList{"Vantrel_Tool", "--trace", "--port"} << "--port" << false;
    QTest::newRow("other options are not read")
        << QStringList{"Vantrel_Tool", "--port", "COM3", "-t", "x", "--tracefile", "y"} << QString()
        << false;
    // The first entry is skipped as the program's name, so neither a file nor a missing one is
    // reported here.
    QTest::newRow("the program's own name is no option")
        << QStringList{"--trace", "a.txt"} << QString() << false;
    QTest::newRow("the last one counts")
        << QStringList{"Vantrel_Tool", "--trace", "a.txt", "--trace=b.txt"} << "b.txt" << false;
    QTest::newRow("no file after it")
        << QStringList{"Vantrel_Tool", "--trace"} << QString() << true;
    QTest::newRow("empty file") << QStringList{"Vantrel_Tool", "--trace="} << QString() << true;
}

void tst_TraceOption::file()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    QFETCH(bool, missing);

    // Starts as the opposite of the expected value, so a row passes only if file() writes the flag
    // both ways, true and false.
    bool isMissing = !missing;
    QCOMPARE(TraceOption::file(arguments, &isMissing), expected);
    QCOMPARE(isMissing, missing);
}

QTEST_GUILESS_MAIN(tst_TraceOption)
#include "tst_traceoption.moc"
