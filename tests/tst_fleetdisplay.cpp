// A gimbal's line on a narrow terminal: the words are cut, never the axis,
// the percent, the result or the time, and the line always fits.

#include "cli/FleetDisplay.h"

#include <QtTest>

using Piece = FleetDisplay::Piece;
// Needed for the column of pieces in the table below; it must stand at global scope.
Q_DECLARE_METATYPE(QList<Piece>)

class tst_FleetDisplay : public QObject
{
    Q_OBJECT

private slots:
    void narrowLines_data();
    void narrowLines();
};

void tst_FleetDisplay::narrowLines_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QList<Piece>>("pieces");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("line"); // empty: only the rules are checked

    // The flag says whether a piece may be shortened; false means its text must appear in full.
    const QList<Piece> axis{{"x axis 72%", false}};
    // Only the middle piece may shrink. The verdict and the time around it take 6 + 8 = 14 columns
    // that are never given up.
    const QList<Piece> failed{
        {"failed", false},
        {": on the y axis at block 3: the bootloader did not answer in time (result -138), and "
         "the link to the gimbal was lost",
         true},
        {" (1.2 s)", false}};
    const QList<Piece> calibrating{{"calibrating ", true}, {"45%", false}};

    QTest::newRow("wide, as it was")
        << "/dev/pts/7"
        << "VT2026A0001234" << axis << 80 << "/dev/pts/7  VT2026A0001234    x axis 72%";
    // The full line is 40 long and only 39 may be used, so one of the four spaces after the serial
    // goes.
    QTest::newRow("the serial's padding goes first")
        << "/dev/pts/7"
        << "VT2026A0001234" << axis << 40 << "/dev/pts/7  VT2026A0001234   x axis 72%";
    // 10 for the port, 2, 7 for the cut serial with its ellipsis, 2 and 10 for the axis make 31,
    // one below the width.
    QTest::newRow("then the serial")
        << "/dev/pts/7"
        << "VT2026A0001234" << axis << 32 << "/dev/pts/7  VT2026…  x axis 72%";
    // The serial is gone together with its gap, and the port keeps its end, the part that tells
    // ports apart: 3 + 2 + 10 = 15.
    QTest::newRow("the port last, from its start")
        << "/dev/pts/17"
        << "VT2026A0001234" << axis << 16 << "…17  x axis 72%";
    QTest::newRow("the failure's words, not its result") << "COM12"
                                                         << "VT2026A0001234" << failed << 60 << "";
    // Even without padding the line would need 12 + 2 + 1 + 2 + 15 = 32 columns, so something has
    // to be cut here, and more at 20.
    QTest::newRow("calibration at 30") << "/dev/ttyACM0"
                                       << "-" << calibrating << 30 << "";
    QTest::newRow("calibration at 20") << "/dev/ttyACM0"
                                       << "-" << calibrating << 20 << "";
}

void tst_FleetDisplay::narrowLines()
{
    QFETCH(QString, port);
    QFETCH(QString, serial);
    QFETCH(QList<Piece>, pieces);
    QFETCH(int, columns);
    QFETCH(QString, line);

    const QString fitted = FleetDisplay::fitLine(port, port.size(), serial, pieces, columns);
    if (!line.isEmpty())
        QCOMPARE(fitted, line);
    // The last column stays free: a line that fills it wraps on some terminals.
    QVERIFY2(fitted.size() < columns, qPrintable(fitted));
    // Holds for every row, also those without an expected line. Pieces that may be cut are not
    // checked, so they may vanish altogether.
    for (const Piece &piece : pieces) {
        if (!piece.cuttable)
            QVERIFY2(fitted.contains(piece.text), qPrintable(fitted));
    }
}

QTEST_GUILESS_MAIN(tst_FleetDisplay)
#include "tst_fleetdisplay.moc"
