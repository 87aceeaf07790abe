// Where an upgrade puts its image files when the temporary location is
// unusable: never the working directory. What killed runs left there.
#include "upgrade/HeldFolder.h"
#include "upgrade/ImageFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#if defined(Q_OS_UNIX)
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// True only when the file opens and all five bytes of "image" are accepted. The QFile closes on
// return, so the bytes are on disk before the caller goes on.
bool writeImage(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("image") == 5;
}

} // namespace

// QtTest runs the slots in the order declared and calls choose() once for each row of
// choose_data(). Each test works in temporary folders of its own, and those that change the
// working directory or TMPDIR put it back through a scope guard, so no state passes from one to
// the next.
class tst_ImageFolder : public QObject
{
    Q_OBJECT
private slots:
    void choose_data();
    void choose();
    void brokenTmpdirFallsBackToTheSystemFolder();
    void leftoversRemoved();
};

void tst_ImageFolder::choose_data()
{
    // {root} stands for a fresh folder holding the folders dir and other and
    // the file file; it is also the working directory.
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("problem");

    // A null problem is expected when the location itself is chosen, so choose() has to clear the
    // text it is given.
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
    // With no usable folder the result is empty, not a relative path, and the problem still speaks
    // of the location, not of the fallback.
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
    // The folder dir now exists relative to the working directory, so the "relative folder" row is
    // refused for being relative, not for being missing.
    QVERIFY(QDir::setCurrent(root.path()));
    // Declared after root, so it runs first: the working directory is left before root's
    // destructor removes that folder.
    auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });

    // Takes its text by value because QString::replace() changes the string in place. With a root
    // of /tmp/x, "{root}/dir" becomes "/tmp/x/dir"; text without the mark passes unchanged.
    auto place = [&](QString text) { return text.replace("{root}", root.path()); };
    // Filled beforehand so that a choose() that leaves the text untouched fails the rows expecting
    // no problem.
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
        // qgetenv() gives a null array for an unset variable and an empty one for a variable set
        // to nothing. Testing for null brings back either state exactly.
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

    // The same problem string goes in again, still holding the first message, so this half also
    // checks that success clears it.
    qputenv("TMPDIR", QFile::encodeName(root.path()));
    QCOMPARE(ImageFolder::base(&problem), root.path());
    QCOMPARE(problem, QString());
#else
    QSKIP("TMPDIR is a POSIX variable");
#endif
}

// Fills one base folder with every kind of entry a clean-up may meet, runs removeLeftovers() once,
// then checks both the paths it reports and what is left on disk.
void tst_ImageFolder::leftoversRemoved()
{
#if defined(Q_OS_UNIX)
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString lockName = QStringLiteral("in-use.lock");
    // A run that is killed: its folder and its lock stay, its process does not.
    const auto leaveFolder = [&](const QString &name) {
        const QString folder = base.filePath(name);
        if (!QDir().mkpath(folder))
            return false;
        const pid_t child = ::fork();
        if (child == 0) {
            // The lock file records the child's process id. _exit() runs no destructors, so
            // QLockFile cannot unlock and delete the file as it would on a normal return; the exit
            // code tells the parent whether the lock was taken.
            QLockFile lock(QDir(folder).filePath(lockName));
            ::_exit(lock.tryLock(0) ? 0 : 1);
        }
        // If fork() fails, child is -1 and waitpid() may return -1 as well. The starting status of
        // -1 does not read as a normal exit, so the result is still false.
        int status = -1;
        // Waiting also reaps the child. Until then its process id would still exist, and the
        // lock's owner would look alive.
        return ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0 && QFile::exists(QDir(folder).filePath(lockName));
    };
    const auto age = [&](const QString &name, int seconds) {
        // utimes() takes the access time first and the modification time second; both are set to
        // the same moment.
        struct timeval times[2];
        ::gettimeofday(&times[0], nullptr);
        times[0].tv_sec -= seconds;
        times[1] = times[0];
        return ::utimes(QFile::encodeName(base.filePath(name)).constData(), times) == 0;
    };
    QVERIFY(leaveFolder("vantrel-upgrade-dead01"));
    QVERIFY(leaveFolder("vantrel-package-dead02"));
    QVERIFY(writeImage(base.filePath("vantrel-upgrade-dead01/m_x.bin")));
    // Another program's folder, though its owner has ended too.
    QVERIFY(leaveFolder("other-upgrade-dead03"));
    // A folder without a lock: old, and just made (its lock may be coming).
    QVERIFY(QDir().mkpath(base.filePath("vantrel-upgrade-old004")));
    // Milliseconds become seconds, plus five to be clearly past the limit. This must follow
    // mkpath(), which stamps the folder with the present time, and adding an entry to the folder
    // later would make it young again.
    QVERIFY(age("vantrel-upgrade-old004", HeldFolder::UnheldAgeMs / 1000 + 5));
    QVERIFY(QDir().mkpath(base.filePath("vantrel-upgrade-new005")));
    // A link is never followed.
    QTemporaryDir elsewhere;
    QVERIFY(QFile::link(elsewhere.path(), base.filePath("vantrel-package-link06")));
    // Held by this running process until the end of the test, so its folder has a live owner while
    // removeLeftovers() runs.
    const HeldFolder live(base.path(), HeldFolder::UpgradePrefix);
    QVERIFY2(live.isValid(), qPrintable(live.errorString()));

    QStringList removed = HeldFolder::removeLeftovers(
        base.path(), {HeldFolder::UpgradePrefix, HeldFolder::PackagePrefix});
    removed.sort();
    QCOMPARE(removed, QStringList({base.filePath("vantrel-package-dead02"),
                                   base.filePath("vantrel-upgrade-dead01"),
                                   base.filePath("vantrel-upgrade-old004")}));
    QStringList left = QDir(base.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    left.sort();
    // The live folder's name is read from the object, as the test does not choose it. Both lists
    // are sorted, so the comparison does not rest on directory order.
    QStringList kept{"other-upgrade-dead03", "vantrel-package-link06",
                     QFileInfo(live.path()).fileName(), "vantrel-upgrade-new005"};
    kept.sort();
    QCOMPARE(left, kept);
    // The link's target must survive too, not just the link.
    QVERIFY(QFileInfo(elsewhere.path()).isDir());
#else
    QSKIP("the killed run is made with fork()");
#endif
}

QTEST_GUILESS_MAIN(tst_ImageFolder)
#include "tst_imagefolder.moc"
