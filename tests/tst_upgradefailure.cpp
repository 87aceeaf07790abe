/*
 * Checks the sentence that a failure's describe() builds from its axis, step, block number and
 * result. Each data row pairs one failure with the complete text, and the single test compares the
 * two exactly, so any change of wording has to be made here as well. The rows go from bootloader
 * answers through local port and file errors to failures before anything was sent.
 */
#include "UpgradeTestData.h"
#include "upgrade/FirmwarePackage.h"
#include "upgrade/UpgradeFailure.h"

#include <QtTest>
#include <cerrno>
#include <cstring>

using At = UpgradeFailure::Step;
using Check = FirmwarePackage::Check;

namespace {

// The wording belongs to the system and can differ between platforms, so rows that quote it ask
// for it here instead of spelling it out.
QString systemError(int errorNumber)
{
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

} // namespace

// The sentences that the CLI and the window's debug line make of a failure.
class tst_UpgradeFailure : public QObject
{
    Q_OBJECT
private slots:
    void describe_data();
    void describe();
};

void tst_UpgradeFailure::describe_data()
{
    QTest::addColumn<UpgradeFailure>("failure");
    QTest::addColumn<QString>("sentence");

    QTest::newRow("silent erase")
        << UpgradeFailure{1, At::Erase, 0, -138}
        << "on the y axis at erase: the bootloader did not answer in time (result -138)";
    // The block number appears in the sentence for this step only; here block 3 is printed as 3,
    // with no shift.
    QTest::newRow("wrong acknowledgement of a block")
        << UpgradeFailure{2, At::Block, 3, -5}
        << "on the z axis at block 3: the bootloader sent a wrong acknowledgement (result -5)";
    // Axis 3 has no letter, so the sentence starts at the step and leaves the axis out.
    QTest::newRow("silent sync, axis outside x..z")
        << UpgradeFailure{3, At::Sync, 0, -138}
        << "at sync: the bootloader did not answer in time (result -138)";
    QTest::newRow("port")
        << UpgradeFailure{0, At::Port, 0, -1}
        << "on the x axis while opening the port: the port could not be opened (result -1)";
    QTest::newRow("name") << UpgradeFailure{0, At::Name, 0, -1}
                          << "on the x axis while opening its image file: the image file is not "
                             "a .bin file (result -1)";
    // Opening the image has a fixed phrase for its result, whereas the read error below quotes the
    // system's text.
    QTest::newRow("image file") << UpgradeFailure{1, At::ImageOpen, 0, -2}
                                << "on the y axis while opening its image file: the image file "
                                   "could not be opened (result -2)";
    // -EIO is -5 too: a read error is not taken for the bootloader's code.
    QTest::newRow("image read error")
        << UpgradeFailure{0, At::ImageRead, 0, -EIO}
        << QStringLiteral("on the x axis while reading its image file: %1 (result %2)")
               .arg(systemError(EIO))
               .arg(-EIO);
    QTest::newRow("stopped") << UpgradeFailure{2, At::Stopped, 0, -EINTR}
                             << QStringLiteral("on the z axis because it was stopped: %1 (result "
                                               "%2)")
                                    .arg(systemError(EINTR))
                                    .arg(-EINTR);
    // For this step the result holds a FirmwarePackage::Check value, not a negative error code, so
    // it picks the phrase and is not printed. The axis names the image.
    QTest::newRow("package")
        << UpgradeFailure{1, At::Package, 0, int(Check::TruncatedImage)}
        << "before anything was sent: the y image reaches past the end of the file";
    // With axis -1 no image is named; block and result are left at their defaults.
    QTest::newRow("split") << UpgradeFailure{-1, At::Split}
                           << "before anything was sent: the package could not be cut into its "
                              "images in the temporary directory";
}

void tst_UpgradeFailure::describe()
{
    QFETCH(UpgradeFailure, failure);
    QFETCH(QString, sentence);
    QCOMPARE(failure.describe(), sentence);
}

QTEST_GUILESS_MAIN(tst_UpgradeFailure)
#include "tst_upgradefailure.moc"
