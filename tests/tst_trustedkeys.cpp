// The keys a signature is checked against: the release key built into the
// tool is the one in packaging/keys/, and key ids read as minisign writes
// them, leading zeros left out.

#include "upgrade/MinisignKey.h"
#include "upgrade/TrustedKeys.h"

#include <QFile>
#include <QtTest>

class tst_TrustedKeys : public QObject
{
    Q_OBJECT
private slots:
    void idText_data();
    void idText();
    void builtInIsTheReleaseKey();
};

void tst_TrustedKeys::idText_data()
{
    QTest::addColumn<QByteArray>("id"); // as it stands in a key: little-endian
    QTest::addColumn<QString>("text");

    QTest::newRow("16 digits") << QByteArray::fromHex("da08ecad8ad07e50") << "507ED08AADEC08DA";
    QTest::newRow("a leading zero") << QByteArray::fromHex("83ed04f7db5b4001") << "1405BDBF704ED83";
    QTest::newRow("two leading zero bytes")
        << QByteArray::fromHex("aa1fc747b1183200") << "3218B147C71FAA";
    QTest::newRow("zero") << QByteArray(8, '\0') << "0";
}

void tst_TrustedKeys::idText()
{
    QFETCH(QByteArray, id);
    QFETCH(QString, text);
    QCOMPARE(MinisignKey::idText(id), text);
}

void tst_TrustedKeys::builtInIsTheReleaseKey()
{
    MinisignKey release;
    QString why;
    QVERIFY2(release.load(QStringLiteral(VANTREL_RELEASE_KEY_FILE), &why), qPrintable(why));
    const MinisignKey builtIn = TrustedKeys::builtIn();
    QVERIFY(builtIn.isValid());
    QCOMPARE(builtIn.id(), release.id());
    QCOMPARE(builtIn.publicKey(), release.publicKey());
    // Its comment names it as minisign does.
    QFile file(QStringLiteral(VANTREL_RELEASE_KEY_FILE));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readLine().trimmed().endsWith(" " + builtIn.idText().toLatin1()));
    QVERIFY(TrustedKeys::standard().withId(release.id()).size() >= 1);
}

QTEST_GUILESS_MAIN(tst_TrustedKeys)
#include "tst_trustedkeys.moc"
