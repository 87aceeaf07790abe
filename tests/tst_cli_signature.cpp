// vantrel-cli upgrade with a minisign signature beside the package, made by
// the real minisign at test time: what is accepted, what is refused and in
// which words, and that nothing of a refused package reaches gimbal-sim.

#include "CliHarness.h"
#include "MinisignFixture.h"
#include "TraceRecords.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace clitest;
using minisigntest::KeyPair;

namespace {

// Signed in as the trusted comment and expected back word for word in the output and the trace.
const QString Comment = QStringLiteral("Vantrel gimbal firmware 1.3.00");

} // namespace

// The keys are made once for the whole run, while init() and cleanup() run around each data row,
// so a package spoilt for one row cannot reach the next. The rows describe a signature and a
// configuration in words, which writePackage() and upgrade() turn into files.
class tst_CliSignature : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void upgrade_data();
    void upgrade();
    void signerTraced();
    void signerRecorded_data();
    void signerRecorded();
    void makepackageSigns_data();
    void makepackageSigns();

private:
    // The package fw.bin, signed as signature says; its path.
    QString writePackage(const QString &signature);
    // Reads tempDir at the time of the call, so it is of use only after init() has set it.
    QProcessEnvironment environment() const { return cliEnvironment(tempDir); }

    // Outlives the rows, unlike work: the key files must stay in place for each signing and each
    // run.
    QTemporaryDir keys;
    KeyPair vendor;
    // A valid key that no row trusts, for a signature that is sound but comes from the wrong
    // signer.
    KeyPair other;
    QString garbageKey;
    QByteArray images[3];
    QScopedPointer<QTemporaryDir> work;
    QString tempDir;
};

void tst_CliSignature::initTestCase()
{
#if !defined(VANTREL_CLI_PROGRAM) || !defined(GIMBAL_SIM_PROGRAM)
    QSKIP("the build did not say where vantrel-cli and gimbal-sim are");
#endif
    // A missing minisign fails the run here, whereas missing programs of the build only skip it.
    QVERIFY2(!minisigntest::program().isEmpty(),
             "minisign is not installed (scripts/deps.sh installs it)");
    QVERIFY(keys.isValid());
    QString why;
    QVERIFY2(vendor.make(keys.path(), "vendor", &why), qPrintable(why));
    QVERIFY2(other.make(keys.path(), "other", &why), qPrintable(why));
    // The expected messages tell the two signers apart by id alone, so equal ids would make those
    // rows meaningless.
    QVERIFY(vendor.id != other.id);
    garbageKey = keys.filePath("garbage.pub");
    // The first line looks like a real key file and only the second is wrong, which is the line
    // the expected message names.
    QVERIFY(writeFile(garbageKey, "untrusted comment: minisign public key\nnot a key at all\n"));
    // Three different lengths and patterns, so an image saved for the wrong axis cannot compare
    // equal.
    images[0] = pattern(700, 1);
    images[1] = pattern(40, 2);
    images[2] = pattern(1030, 3);
}

void tst_CliSignature::init()
{
    work.reset(new QTemporaryDir);
    QVERIFY(work->isValid());
    tempDir = work->filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(tempDir));
}

void tst_CliSignature::cleanup()
{
    work.reset();
}

// Works in two steps: the package is first signed properly, then the package or its signature is
// damaged as the words ask. The order matters, because a change made before signing would simply
// be signed along with the rest. Returns an empty string if a step fails.
QString tst_CliSignature::writePackage(const QString &signature)
{
    const QString package = work->filePath(QStringLiteral("fw.bin"));
    const QString sig = package + ".minisig";
    QByteArray bytes = testdata::package(images[0], images[1], images[2]);
    if (!writeFile(package, bytes))
        return QString();
    QString why;
    bool made = true;
    // Words without a branch of their own, such as "truncated" or "garbled", reach the last one
    // and start from a good vendor signature. "none" matches no branch and leaves the package
    // unsigned.
    if (signature == "other key")
        made = other.sign(package, Comment, &why);
    else if (signature.startsWith("legacy"))
        made = vendor.sign(package, Comment, &why, true);
    else if (signature == "<dir>")
        made = QDir().mkdir(sig);
    else if (signature != "none")
        made = vendor.sign(package, Comment, &why);
    if (!made) {
        qWarning("%s", qPrintable(why));
        return QString();
    }
    // Used only by the branches that rewrite an existing signature; for "none" and "<dir>" there
    // is no such text.
    const QByteArray text = testdata::readFile(sig);
    // Matches both "package changed" and "legacy package changed". One bit of the middle byte is
    // flipped and the length kept, so only the signature check can notice.
    if (signature.endsWith("package changed")) {
        bytes[bytes.size() / 2] = char(bytes.at(bytes.size() / 2) ^ 0x20);
        made = writeFile(package, bytes);
    } else if (signature == "comment changed") {
        made = writeFile(sig, minisigntest::withComment(text, "Vantrel gimbal firmware 9.9.99"));
    } else if (signature == "empty") {
        made = writeFile(sig, QByteArray());
    } else if (signature == "truncated") {
        // In the middle of the signature line.
        const int line2 = text.indexOf('\n') + 1;
        // Keeps the first line and 30 characters of the second, which is why the expected message
        // says the file ends after 2 of its 4 lines.
        made = writeFile(sig, text.left(line2 + 30));
    } else if (signature == "garbled") {
        made = writeFile(sig, minisigntest::garbled(text));
    }
    return made ? package : QString();
}

// The rows hold placeholders because this runs before init(): the package's path and hash do not
// exist yet. upgrade() fills them in.
void tst_CliSignature::upgrade_data()
{
    QTest::addColumn<QString>("signature"); // how FILE.minisig is made or spoilt
    QTest::addColumn<QString>("config");    // "", or what the config folders hold
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    // On success a line of the output; on failure the lines of errors.
    // {pkg}: the package, {id} and {other}: the two keys' ids.
    QTest::addColumn<QStringList>("lines");

    // The option form of trust. Rows that find the key through a trusted-keys folder pass no
    // options, so the folder alone must be enough.
    const QStringList trusted{"--trusted-key", "{vendor}"};
    const QStringList signedBy{"Signed by key {id}: " + Comment};
    const QString refused = QStringLiteral("Cannot use {pkg}: ");
    const QString notTrusted =
        refused + "its signature {pkg}.minisig is by key {id}, which is not a trusted key.";

    QTest::newRow("good") << "good"
                          << "" << trusted << 0 << signedBy;
    QTest::newRow("legacy Ed form") << "legacy"
                                    << "" << trusted << 0 << signedBy;
    QTest::newRow("key in the user's trusted-keys") << "good"
                                                    << "user key" << QStringList() << 0 << signedBy;
    QTest::newRow("key in the machine's trusted-keys")
        << "good"
        << "machine key" << QStringList() << 0 << signedBy;
    QTest::newRow("good, and a right .sha256")
        << "good"
        << "right sha256" << trusted << 0
        << QStringList{"SHA-256 {sha} matches {pkg}.sha256.", signedBy.first()};
    // Naming a trusted key does not make a signature compulsory: the unsigned package is still
    // flashed, with a note.
    QTest::newRow("unsigned, nothing required")
        << "none"
        << "" << trusted << 0 << QStringList{"Note: unsigned package (there is no {pkg}.minisig)."};

    QTest::newRow("one byte of the package changed")
        << "package changed"
        << "" << trusted << 2
        << QStringList{
               refused +
               "its signature {pkg}.minisig by key {id} does not match the package's bytes."};
    QTest::newRow("legacy Ed form, one byte of the package changed")
        << "legacy package changed"
        << "" << trusted << 2
        << QStringList{
               refused +
               "its signature {pkg}.minisig by key {id} does not match the package's bytes."};
    // The package's bytes are untouched here. A minisign file carries a second signature over the
    // trusted comment, and that is the one that fails.
    QTest::newRow("trusted comment changed")
        << "comment changed"
        << "" << trusted << 2
        << QStringList{refused +
                       "the trusted comment in its signature {pkg}.minisig is not the one "
                       "key {id} signed."};
    QTest::newRow("by another key")
        << "other key"
        << "" << trusted << 2
        << QStringList{
               refused +
               "its signature {pkg}.minisig is by key {other}, which is not a trusted key."};
    // The signature itself is good, but with neither an option nor a key folder there is no key to
    // accept it by.
    QTest::newRow("by a key nobody trusted") << "good"
                                             << "" << QStringList() << 2 << QStringList{notTrusted};
    QTest::newRow("empty .minisig")
        << "empty"
        << "" << trusted << 2
        << QStringList{refused + "its signature {pkg}.minisig cannot be used: it is empty."};
    QTest::newRow("truncated .minisig")
        << "truncated"
        << "" << trusted << 2
        << QStringList{
               refused +
               "its signature {pkg}.minisig cannot be used: it ends after 2 of its 4 lines."};
    QTest::newRow("base64-garbled .minisig")
        << "garbled"
        << "" << trusted << 2
        << QStringList{refused + "its signature {pkg}.minisig cannot be used: its second line is "
                                 "not a signature in base64."};
    QTest::newRow(".minisig a folder")
        << "<dir>"
        << "" << trusted << 2
        << QStringList{refused + "its signature {pkg}.minisig cannot be read: it is a directory."};
    // Two lines are expected: the unusable key is reported and passed over, and then the package
    // is refused because no trusted key remains.
    QTest::newRow("a garbage key file")
        << "good"
        << "" << QStringList{"--trusted-key", "{garbage}"} << 2
        << QStringList{"The trusted key {garbage} cannot be used (its second line is not a public "
                       "key in base64); it is ignored.",
                       notTrusted};
    // One broken file must not hide the good key in the same folder. The complaint about it goes
    // to the error output, which upgrade() checks separately for this row.
    QTest::newRow("a garbage key file in the machine's trusted-keys, beside the good one")
        << "good"
        << "machine garbage" << QStringList() << 0 << signedBy;
    const QString required =
        refused + "it is not signed (there is no {pkg}.minisig), and a signature is required.";
    QTest::newRow("--require-signature, unsigned")
        << "none"
        << "" << QStringList{"--require-signature"} << 2 << QStringList{required};
    // No option is given, so the file in the machine's folder must be enough to make the signature
    // compulsory.
    QTest::newRow("require-signature in the machine's folder, unsigned")
        << "none"
        << "machine require" << QStringList() << 2 << QStringList{required};
    QTest::newRow("require-signature in the user's folder, signed")
        << "good"
        << "user require" << trusted << 0 << signedBy;
    // Both checks must pass: a good signature by a trusted key does not make up for a checksum
    // that differs.
    QTest::newRow("good, and a wrong .sha256")
        << "good"
        << "wrong sha256" << trusted << 2
        << QStringList{refused + "its SHA-256 is {sha}, but {pkg}.sha256 gives {othersha}."};
}

// Builds the files a row describes, runs one upgrade against a simulator, then checks either a
// complete flash or a refusal that left no trace.
void tst_CliSignature::upgrade()
{
    QFETCH(QString, signature);
    QFETCH(QString, config);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QStringList, lines);

    const QString package = writePackage(signature);
    QVERIFY(!package.isEmpty());
    // Taken after writePackage() has done its damage, so it is the hash of the bytes the program
    // will read.
    const QString sha = QString::fromLatin1(testdata::sha256Hex(testdata::readFile(package)));
    const QString otherSha = QString(64, QLatin1Char('b'));
    // Rows that start with neither "user" nor "machine" get the machine's folder too, but nothing
    // is written there, since the endings tested below do not match them.
    const QString folder = config.startsWith("user") ? userConfig(tempDir) : machineConfig(tempDir);
    const QString keyDir = QDir(folder).filePath("Vantrel_Tool/trusted-keys");
    // The garbage row gets the good key as well, so that the broken file stands beside it.
    if (config.endsWith("key") || config.endsWith("garbage")) {
        QVERIFY(QDir().mkpath(keyDir));
        QVERIFY(QFile::copy(vendor.publicFile, QDir(keyDir).filePath("vendor.pub")));
    }
    if (config.endsWith("garbage"))
        QVERIFY(writeFile(QDir(keyDir).filePath("a-broken.pub"), "garbage"));
    if (config.endsWith("require")) {
        QVERIFY(QDir().mkpath(QDir(folder).filePath("Vantrel_Tool")));
        // The file is empty: its presence alone is the setting.
        QVERIFY(writeFile(QDir(folder).filePath("Vantrel_Tool/require-signature"), ""));
    }
    if (config == "right sha256")
        QVERIFY(writeFile(package + ".sha256", sha.toLatin1() + "  fw.bin\n"));
    if (config == "wrong sha256")
        QVERIFY(writeFile(package + ".sha256", otherSha.toLatin1() + "  fw.bin\n"));
    // The closing brace is part of each pattern, so replacing {other} leaves {othersha} alone, and
    // {sha} is not found inside {othersha}. The text is taken by value because replace() changes
    // it in place.
    auto fill = [&](QString text) {
        return text.replace("{pkg}", package)
            .replace("{vendor}", vendor.publicFile)
            .replace("{garbage}", garbageKey)
            .replace("{id}", vendor.id)
            .replace("{other}", other.id)
            .replace("{othersha}", otherSha)
            .replace("{sha}", sha);
    };
    // options and lines are this row's own copies, so filling them in does not alter the data
    // table.
    for (QString &option : options)
        option = fill(option);
    for (QString &line : lines)
        line = fill(line);
    const QString saved = work->filePath(QStringLiteral("saved"));

    SimProcess sim;
    QVERIFY(sim.start({"--save", saved}));
    const Outcome result =
        runCli(QStringList{"--port", sim.path, "upgrade", package} + options, environment());
    // Stopping the simulator yields its log, which the refusal checks below need to be empty.
    const QString log = sim.stop();

    QVERIFY(!result.crashed);
    QCOMPARE(result.exitCode, exitCode);
    if (exitCode == 0) {
        // The local list lines hides the function of the same name, hence the qualified call.
        const QStringList out = clitest::lines(result.out);
        // On success the expected lines need only be among the output, while a refusal must match
        // the error output exactly. qAsConst keeps the loop from detaching the list.
        for (const QString &line : qAsConst(lines))
            QVERIFY2(out.contains(line), qPrintable(result.out));
        QCOMPARE(out.last(), QStringLiteral("Upgrade Completed"));
        if (config.endsWith("garbage"))
            QVERIFY2(result.err.contains("a-broken.pub cannot be used"), qPrintable(result.err));
        else
            QCOMPARE(result.err, QString());
        // "xyz"[axis] picks the letter: axis 1 gives 'y', so m_y.bin is compared with images[1].
        for (int axis = 0; axis < 3; ++axis)
            QCOMPARE(testdata::readFile(QDir(saved).filePath(QString("m_%1.bin").arg("xyz"[axis]))),
                     images[axis]);
        return;
    }
    // A refused package leaves standard output empty, so all that is said must be in the error
    // lines.
    QCOMPARE(result.out, QString());
    QCOMPARE(clitest::lines(result.err), lines);
    QCOMPARE(log, QString());                                    // not one request
    QCOMPARE(QDir(saved).entryList(QDir::Files), QStringList()); // nothing programmed
    // The refused row with a machine setting also expects this folder to be empty, so the
    // configuration folders must lie outside tempDir.
    QCOMPARE(QDir(tempDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// A trace says who signed what was flashed.
void tst_CliSignature::signerTraced()
{
    const QString package = writePackage("good");
    QVERIFY(!package.isEmpty());
    const QString trace = work->filePath("t.txt");
    SimProcess sim;
    QVERIFY(sim.start({}));
    // The trusted key is given before the word upgrade here, while the upgrade() rows give it
    // after; both places must work.
    const Outcome result = runCli({"--trace", trace, "--port", sim.path, "--trusted-key",
                                   vendor.publicFile, "upgrade", package},
                                  environment());
    sim.stop();
    QCOMPARE(result.exitCode, 0);
    QVector<tracetest::Record> records;
    QString why;
    QVERIFY2(tracetest::readFile(trace, &records, &why), qPrintable(why));
    // arg() with both values fills the markers in a single pass, so a percent sign in the first
    // value could not be taken for a marker.
    QVERIFY2(tracetest::eventsOf(records).contains(
                 QStringLiteral("package signed by key %1: %2").arg(vendor.id, Comment)),
             qPrintable(tracetest::eventsOf(records).join('\n')));
}

void tst_CliSignature::signerRecorded_data()
{
    QTest::addColumn<QString>("signature");
    QTest::addColumn<bool>("signedPackage");

    QTest::newRow("signed") << "good" << true;
    QTest::newRow("unsigned") << "none" << false;
}

// The production line's record names the key, the run's output the signer.
void tst_CliSignature::signerRecorded()
{
    // The package is accepted in both rows, since no signature is required; only the note and the
    // record differ.
    QFETCH(QString, signature);
    QFETCH(bool, signedPackage);

    const QString package = writePackage(signature);
    QVERIFY(!package.isEmpty());
    const QString report = work->filePath("records.jsonl");
    SimProcess sim;
    QVERIFY(sim.start({}));
    const Outcome result = runCli({"--port", sim.path, "--trusted-key", vendor.publicFile,
                                   "--report", report, "upgrade", package},
                                  environment());
    sim.stop();
    QCOMPARE(result.exitCode, 0);
    const QString said = signedPackage
                             ? "Signed by key " + vendor.id + ": " + Comment
                             : "Note: unsigned package (there is no " + package + ".minisig).";
    QVERIFY2(clitest::lines(result.out).contains(said), qPrintable(result.out));

    const QList<QByteArray> rows = testdata::readFile(report).split('\n');
    QCOMPARE(rows.size(), 2); // one record and the end of its line
    const QJsonObject record = QJsonDocument::fromJson(rows.first()).object();
    QCOMPARE(record.value("result").toString(), QStringLiteral("ok"));
    // A missing field also reads as an empty string, so for the unsigned row this alone proves
    // little. The check of the raw text below shows that signed_by is present, even when empty,
    // and is the last field.
    QCOMPARE(record.value("signed_by").toString(), signedPackage ? vendor.id : QString());
    QVERIFY(rows.first().endsWith(QByteArray(",\"signed_by\":\"") +
                                  (signedPackage ? vendor.id.toLatin1() : QByteArray()) + "\"}"));
}

void tst_CliSignature::makepackageSigns_data()
{
    QTest::addColumn<QString>("key");   // the secret key given to --sign
    // Also selects the outcome: with an error the test ends after makepackage, without one the
    // package goes on to minisign and the tool.
    QTest::addColumn<QString>("error"); // empty: signed; {key}: the key file

    QTest::newRow("minisign's key without a password") << "vendor" << QString();
    QTest::newRow("an encrypted key")
        << "encrypted"
        << "makepackage: {key}: it is protected by a password; remove it with minisign -C -W, or "
           "sign with minisign -S";
    QTest::newRow("a public key") << "public"
                                  << "makepackage: {key}: it is not a minisign secret key";
    QTest::newRow("a damaged key") << "damaged"
                                   << "makepackage: {key}: it is damaged";
}

// makepackage --sign writes what minisign itself verifies and the tool takes.
void tst_CliSignature::makepackageSigns()
{
#if !defined(MAKEPACKAGE_PROGRAM)
    QSKIP("the build did not say where makepackage is");
#else
    QFETCH(QString, key);
    QFETCH(QString, error);

    // The vendor key is used as it is. The public key file is passed unchanged too, as a file of
    // the wrong kind; the other two rows get an altered copy in work, so the shared key stays
    // intact for later rows.
    QString keyFile = vendor.secretFile;
    if (key == "public") {
        keyFile = vendor.publicFile;
    } else if (key != "vendor") {
        // As minisign lays the key out: algorithm, key derivation, checksum
        // algorithm, salt, limits, key id, secret key, checksum.
        QList<QByteArray> lines = testdata::readFile(vendor.secretFile).split('\n');
        QByteArray raw = QByteArray::fromBase64(lines.at(1));
        // Only the two bytes naming the key derivation are changed. Nothing is really encrypted,
        // so the program has to stop at that marker.
        if (key == "encrypted")
            raw.replace(2, 2, "Sc");
        else {
            // The sum is 67: the secret key starts at byte 62, after the 54 bytes of header and
            // the 8 of the key id, and 5 more lands inside its seed.
            constexpr int InSeed =
                2 + 2 + 2 + 32 + 8 + 8 + 8 + 5; // a byte of the secret key's seed
            // The checksum stored at the end is left as it was, so it no longer fits the key.
            raw[InSeed] = char(raw.at(InSeed) ^ 0x01);
        }
        lines[1] = raw.toBase64();
        keyFile = work->filePath(key + ".key");
        QVERIFY(writeFile(keyFile, lines.join('\n')));
    }
    const QString package = work->filePath("made.bin");
    // A stale signature is already in place. Signing must replace it, or the verification below
    // would fail on its text.
    QVERIFY(writeFile(package + ".minisig", "an earlier package's signature"));
    QProcess make;
    make.start(QStringLiteral(MAKEPACKAGE_PROGRAM),
               {"--sign", keyFile, "--comment", Comment, "--generate", "900,300,64", package});
    QVERIFY(make.waitForFinished(CommandTimeoutMs));
    // A refused key must end with code 2 and exactly this one message; trimmed() drops the line
    // end.
    if (!error.isEmpty()) {
        QCOMPARE(make.exitCode(), 2);
        QCOMPARE(QString::fromLocal8Bit(make.readAllStandardError()).trimmed(),
                 error.replace("{key}", keyFile));
        QVERIFY(!QFile::exists(package)); // no unsigned package left behind
        return;
    }
    QCOMPARE(make.exitCode(), 0);

    QProcess verify;
    // minisign judges the result first, independently of the project's own programs, and must also
    // show the comment given to makepackage.
    verify.start(minisigntest::program(), {"-V", "-p", vendor.publicFile, "-m", package});
    QVERIFY(verify.waitForFinished(CommandTimeoutMs));
    QCOMPARE(verify.exitCode(), 0);
    QVERIFY(verify.readAllStandardOutput().contains("Trusted comment: " + Comment.toUtf8()));

    SimProcess sim;
    QVERIFY(sim.start({}));
    // The same file then goes through a real upgrade, which shows that the tool reads what
    // makepackage signs.
    const Outcome result =
        runCli({"--port", sim.path, "--trusted-key", vendor.publicFile, "upgrade", package},
               environment());
    sim.stop();
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(clitest::lines(result.out).contains("Signed by key " + vendor.id + ": " + Comment),
             qPrintable(result.out));
#endif
}

// Runs with a QCoreApplication, so no display is needed; the moc file is included below because
// the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(tst_CliSignature)
#include "tst_cli_signature.moc"
