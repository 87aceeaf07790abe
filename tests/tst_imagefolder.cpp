// Where an upgrade puts its image files when the temporary location is
// unusable: never the working directory.
#include "upgrade/ImageFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class tst_ImageFolder : public QObject
{
    Q_OBJECT
private slots:
    void choose_data();
    void choose();
    void brokenTmpdirFallsBackToTheSystemFolder();
};

void tst_ImageFolder::choose_data()
{
    // {root} stands for a fresh folder holding the folders dir and other and
    // the file file; it is also the working directory.
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("problem");

    QTest::newRow("usable location") << "{root}/dir"
                                     << "{root}/other"
                                     << "{root}/dir" << QString();
    QTest::newRow("empty location") << ""
                                    << "{root}/other"
                                    << "{root}/other"
                                    << "the temporary location is empty";
    QTest::newRow("missing folder") << "{root}/missing"
                                    << "{root}/other"
                                    << "{root}/other"
                                    << "the temporary location {root}/missing is no folder";
    QTest::newRow("a file") << "{root}/file"
                            << "{root}/other"
                            << "{root}/other"
                            << "the temporary location {root}/file is no folder";
    // A relative path would be read from the working directory.
    QTest::newRow("relative folder") << "dir"
                                     << "{root}/other"
                                     << "{root}/other"
                                     << "the temporary location dir is no folder";
    QTest::newRow("neither usable")
        << ""
        << "{root}/missing" << QString() << "the temporary location is empty";
}

void tst_ImageFolder::choose()
{
    QFETCH(QString, location);
    QFETCH(QString, fallback);
    QFETCH(QString, chosen);
    QFETCH(QString, problem);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(QDir(root.path()).mkpath("dir") && QDir(root.path()).mkpath("other"));
    QFile file(root.filePath("file"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(root.path()));
    auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });

    auto place = [&](QString text) { return text.replace("{root}", root.path()); };
    QString why = QStringLiteral("stale");
    QCOMPARE(ImageFolder::choose(place(location), place(fallback), &why), place(chosen));
    QCOMPARE(why, place(problem));
}

void tst_ImageFolder::brokenTmpdirFallsBackToTheSystemFolder()
{
#if defined(Q_OS_UNIX)
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QByteArray saved = qgetenv("TMPDIR");
    auto restore = qScopeGuard([&] {
        if (saved.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", saved);
    });

    const QString missing = root.filePath("no-such-folder");
    qputenv("TMPDIR", QFile::encodeName(missing));
    QString problem;
    QCOMPARE(ImageFolder::base(&problem), QStringLiteral("/tmp"));
    QCOMPARE(problem, QStringLiteral("TMPDIR (%1) names no folder").arg(missing));

    qputenv("TMPDIR", QFile::encodeName(root.path()));
    QCOMPARE(ImageFolder::base(&problem), root.path());
    QCOMPARE(problem, QString());
#else
    QSKIP("TMPDIR is a POSIX variable");
#endif
}

QTEST_GUILESS_MAIN(tst_ImageFolder)
#include "tst_imagefolder.moc"
