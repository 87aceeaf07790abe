// vantrel-cli upgrade against gimbal-sim with a published SHA-256: from the
// checksum file beside the package or from --sha256, and the packages that
// are refused before the port is opened. makepackage's checksum file is
// read back by sha256sum itself.

#include "CliHarness.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace clitest;

namespace {

// The digest as a QString, so it can go straight into expected lines; rows that need it in
// capitals apply toUpper() to it.
QString hexOf(const QByteArray &bytes)
{
    return QString::fromLatin1(testdata::sha256Hex(bytes));
}

} // namespace

// QtTest calls init() and cleanup() around every row of upgrade_data(), so each row starts with an
// empty folder and its own simulator.
class tst_CliChecksum : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void upgrade_data();
    void upgrade();
    void makepackageChecksum();

private:
    // Holds every file a row makes; resetting it deletes them all.
    QScopedPointer<QTemporaryDir> work;
    // Passed to the tool through cliEnvironment(). It is kept apart from the package and the saved
    // images, so whatever is found in it after a refusal was left there by the run.
    QString tempDir;
};

void tst_CliChecksum::initTestCase()
{
#if !defined(VANTREL_CLI_PROGRAM) || !defined(GIMBAL_SIM_PROGRAM)
    // A skip in initTestCase() skips every test of the class, not just this function.
    QSKIP("the build did not say where vantrel-cli and gimbal-sim are");
#endif
}

void tst_CliChecksum::init()
{
    // A fresh folder for each row: a .sha256 left from the row before would otherwise be found
    // beside fw.bin and change the outcome.
    work.reset(new QTemporaryDir);
    QVERIFY(work->isValid());
    tempDir = work->filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(tempDir));
}

void tst_CliChecksum::cleanup()
{
    work.reset();
}

// Each row is a template. The package's path and digests exist only once upgrade() has written the
// package, so the braces are filled in there.
void tst_CliChecksum::upgrade_data()
{
    QTest::addColumn<QString>("sidecar"); // null: none; "<dir>": a folder of that name
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    // On success the first line of the output, on failure the one line of
    // errors; {pkg} is the package's path, {sha} its SHA-256, {other} another.
    QTest::addColumn<QString>("line");

    const QString good = QStringLiteral("{sha}  fw.bin\n");
    const QString wrong = QStringLiteral("{other}  fw.bin\n");
    const QString matchesSidecar = QStringLiteral("SHA-256 {sha} matches {pkg}.sha256.");
    const QString matchesGiven = QStringLiteral("SHA-256 {sha} matches the one given.");

    QTest::newRow("sidecar matches") << good << QStringList() << 0 << matchesSidecar;
    // Two departures at once: capitals in the digest and an asterisk before the name, here also
    // without a final newline. The expected line still has {sha}, as the tool reports the digest
    // in lower case.
    QTest::newRow("sidecar in upper case, binary mode")
        << QStringLiteral("{SHA} *fw.bin") << QStringList() << 0 << matchesSidecar;
    QTest::newRow("sidecar mismatches")
        << wrong << QStringList() << 2
        << "Cannot use {pkg}: its SHA-256 is {sha}, but {pkg}.sha256 gives {other}.";
    QTest::newRow("sidecar malformed")
        << QStringLiteral("{sha}fw.bin\n") << QStringList() << 2
        << "Cannot use {pkg}: its checksum file {pkg}.sha256 cannot be used: line 1 is not a "
           "checksum line.";
    QTest::newRow("sidecar names another file")
        << QStringLiteral("{sha}  firmware.bin\n") << QStringList() << 2
        << "Cannot use {pkg}: its checksum file {pkg}.sha256 cannot be used: it lists no "
           "checksum for fw.bin.";
    QTest::newRow("sidecar unreadable")
        << QStringLiteral("<dir>") << QStringList() << 2
        << "Cannot use {pkg}: its checksum file {pkg}.sha256 cannot be read: it is a directory.";

    // QString() is null, which writes no sidecar at all; an empty but non-null string would write
    // an empty one.
    QTest::newRow("--sha256 in upper case")
        << QString() << QStringList{"--sha256", "{SHA}"} << 0 << matchesGiven;
    QTest::newRow("--sha256 mismatches")
        << QString() << QStringList{"--sha256", "{other}"} << 2
        << "Cannot use {pkg}: its SHA-256 is {sha}, but the SHA-256 given is {other}.";
    // These rows fix the precedence: with --sha256 given, the sidecar decides nothing, whether it
    // is wrong, unreadable or right.
    QTest::newRow("--sha256 over a wrong sidecar")
        << wrong << QStringList{"--sha256", "{sha}"} << 0 << matchesGiven;
    QTest::newRow("--sha256 over an unreadable sidecar")
        << QStringLiteral("<dir>") << QStringList{"--sha256", "{sha}"} << 0 << matchesGiven;
    QTest::newRow("wrong --sha256 over a right sidecar")
        << good << QStringList{"--sha256", "{OTHER}"} << 2
        << "Cannot use {pkg}: its SHA-256 is {sha}, but the SHA-256 given is {other}.";
    // Seven digits are refused as a usage error, even though the sidecar beside the package is
    // right.
    QTest::newRow("--sha256 too short")
        << good << QStringList{"--sha256", "0123abc"} << 2
        << "--sha256 needs the package's SHA-256 as 64 hexadecimal digits.";
}

void tst_CliChecksum::upgrade()
{
    QFETCH(QString, sidecar);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, line);

    const QByteArray images[3] = {pattern(700, 1), pattern(40, 2), pattern(1030, 3)};
    const QByteArray bytes = testdata::package(images[0], images[1], images[2]);
    const QString package = work->filePath(QStringLiteral("fw.bin"));
    QVERIFY(writeFile(package, bytes));
    const QString sha = hexOf(bytes);
    // The digest of different bytes, so a mismatch row has a well-formed checksum that fails only
    // by its value.
    const QString other = hexOf("another package");
    // Takes its text by value because replace() edits in place. Matching is case-sensitive, which
    // keeps {sha} and {SHA} apart.
    auto fill = [&](QString text) {
        return text.replace("{pkg}", package)
            .replace("{sha}", sha)
            .replace("{SHA}", sha.toUpper())
            .replace("{other}", other)
            .replace("{OTHER}", other.toUpper());
    };
    // The marker is tested before the null check; otherwise "<dir>" would be written as the text
    // of a checksum file.
    if (sidecar == "<dir>")
        QVERIFY(QDir().mkdir(package + ".sha256"));
    else if (!sidecar.isNull())
        QVERIFY(writeFile(package + ".sha256", fill(sidecar).toUtf8()));
    for (QString &option : options)
        option = fill(option);
    const QString saved = work->filePath(QStringLiteral("saved"));

    SimProcess sim;
    QVERIFY(sim.start({"--save", saved}));
    const Outcome result = runCli(QStringList{"--port", sim.path, "upgrade", package} + options,
                                  cliEnvironment(tempDir));
    // Stopped before the checks, since a failing QVERIFY or QCOMPARE returns from the function at
    // once.
    const QString log = sim.stop();

    QVERIFY(!result.crashed);
    QCOMPARE(result.exitCode, exitCode);
    if (exitCode == 0) {
        QCOMPARE(result.err, QString());
        const QStringList out = lines(result.out);
        // value(0) gives an empty string when there is no output, so this comparison fails first
        // and last() is never called on an empty list.
        QCOMPARE(out.value(0), fill(line));
        QCOMPARE(out.last(), QStringLiteral("Upgrade Completed"));
        QFile z(QDir(saved).filePath("m_z.bin"));
        QVERIFY(z.open(QIODevice::ReadOnly));
        // The last image arriving byte for byte shows that the upgrade really ran, not just that
        // the checksum was accepted.
        QCOMPARE(z.readAll(), images[2]);
        return;
    }
    QCOMPARE(result.out, QString());
    QCOMPARE(lines(result.err).value(0), fill(line));
    QVERIFY2(lines(result.err).size() <= 2, qPrintable(result.err)); // and "See --help" for usage
    QCOMPARE(log, QString());                                        // not one request
    // entryList() is also empty for a folder that does not exist, so this holds whether or not the
    // simulator has created it.
    QCOMPARE(QDir(saved).entryList(QDir::Files), QStringList());     // nothing programmed
    QCOMPARE(QDir(tempDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// The checksum file that makepackage writes is one sha256sum -c accepts
// and the tool takes.
void tst_CliChecksum::makepackageChecksum()
{
#if !defined(MAKEPACKAGE_PROGRAM)
    QSKIP("the build did not say where makepackage is");
#else
    const QString folder = work->filePath(QStringLiteral("release"));
    QVERIFY(QDir().mkpath(folder));
    const QString package = QDir(folder).filePath(QStringLiteral("Vantrel fw 1.2.bin"));
    // An earlier checksum there is replaced.
    QVERIFY(writeFile(package + ".sha256", "0000  stale\n"));
    QProcess make;
    make.start(QStringLiteral(MAKEPACKAGE_PROGRAM), {"--generate", "900,300,64", package});
    QVERIFY(make.waitForFinished(CommandTimeoutMs));
    QCOMPARE(make.exitCode(), 0);

    QFile packageFile(package);
    QVERIFY(packageFile.open(QIODevice::ReadOnly));
    const QString sha = hexOf(packageFile.readAll());
    QFile sums(package + ".sha256");
    QVERIFY(sums.open(QIODevice::ReadOnly));
    // The whole file is compared, so the stale line must be gone, not merely followed by the new
    // one. The name stands without its folder.
    QCOMPARE(sums.readAll(), (sha + "  Vantrel fw 1.2.bin\n").toUtf8());

    const QString sha256sum = QStandardPaths::findExecutable(QStringLiteral("sha256sum"));
    // Without the program only this cross-check is dropped; the upgrade below still runs.
    if (sha256sum.isEmpty()) {
        qWarning("no sha256sum here: its own reading of the file is not tried");
    } else {
        QProcess check;
        // The checksum file has a bare file name, which sha256sum looks up in its working
        // directory.
        check.setWorkingDirectory(folder);
        // With --strict a badly formed line makes the exit code non-zero; without it sha256sum
        // would only warn.
        check.start(sha256sum, {"--strict", "-c", "Vantrel fw 1.2.bin.sha256"});
        QVERIFY(check.waitForFinished(CommandTimeoutMs));
        QCOMPARE(check.exitCode(), 0);
        QCOMPARE(QString::fromLocal8Bit(check.readAllStandardOutput()),
                 QStringLiteral("Vantrel fw 1.2.bin: OK\n"));
    }

    SimProcess sim;
    QVERIFY(sim.start({}));
    const Outcome result =
        runCli({"--port", sim.path, "upgrade", package}, cliEnvironment(tempDir));
    sim.stop();
    QCOMPARE(result.exitCode, 0);
    // No --sha256 is given, so this line can only come from the file that makepackage wrote.
    QCOMPARE(lines(result.out).value(0),
             QStringLiteral("SHA-256 %1 matches %2.sha256.").arg(sha, package));
#endif
}

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_CliChecksum)
#include "tst_cli_checksum.moc"
