// A package from outside the file dialog: dropped onto the window, or named
// on the command line at start. One .bin file is chosen as the dialog would
// choose it; anything else is ignored and leaves the choice as it was.

#include "tst_mainwindow_support.h"

#include "app/PackageIntake.h"
#include "app/SingleWindow.h"

#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QUrl>

class TestPackageIntake : public QObject
{
    Q_OBJECT

private slots:
    void fromOutside_data();
    void fromOutside();
    void commandLineWords_data();
    void commandLineWords();
    void secondStartHandsOver_data();
    void secondStartHandsOver();
};

void TestPackageIntake::fromOutside_data()
{
    QTest::addColumn<QStringList>("names"); // in the test's folder
    QTest::addColumn<QString>("chosen");    // empty: ignored
    QTest::newRow("one .bin") << QStringList{"firmware.bin"} << "firmware.bin";
    QTest::newRow("upper case") << QStringList{"FIRMWARE.BIN"} << "FIRMWARE.BIN";
    QTest::newRow("two files") << QStringList{"firmware.bin", "other.bin"} << QString();
    QTest::newRow("a folder") << QStringList{"folder.bin"} << QString();
    QTest::newRow("not a .bin") << QStringList{"notes.txt"} << QString();
    QTest::newRow("no such file") << QStringList{"missing.bin"} << QString();
}

void TestPackageIntake::fromOutside()
{
    QFETCH(QStringList, names);
    QFETCH(QString, chosen);
    WorkingDirectory cwd;
    QVERIFY(cwd.isValid());
    cwd.storeLanguage(QStringLiteral("English"));
    for (const char *name : {"firmware.bin", "FIRMWARE.BIN", "other.bin", "notes.txt"}) {
        QFile file(cwd.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir(cwd.filePath(".")).mkdir("folder.bin"));
    QStringList paths;
    QList<QUrl> urls;
    for (const QString &name : names) {
        paths << cwd.filePath(name);
        urls << QUrl::fromLocalFile(cwd.filePath(name));
    }
    const QString expected = chosen.isEmpty() ? QString() : cwd.filePath(chosen);

    // At start: "Vantrel_Tool PATH...".
    QCOMPARE(PackageIntake::pick(PackageIntake::pathArguments(QStringList{"Vantrel_Tool"} + paths)),
             expected);

    // Dropped onto the window, over an earlier choice from the dialog.
    TestWindow window;
    new PackageIntake(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.nextFile = cwd.filePath("other.bin");
    child<QPushButton>(window, "pushButton_selectfile")->click();
    auto *field = child<QLineEdit>(window, "lineEdit_filePath");
    const QString before = field->text();
    QCOMPARE(before, shownPath(cwd.filePath("other.bin")));

    QMimeData data;
    data.setUrls(urls);
    const QPoint at = window.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    QCOMPARE(enter.isAccepted(), !expected.isEmpty());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    QCOMPARE(field->text(), expected.isEmpty() ? before : shownPath(expected));
    // No question was asked, and the status line says nothing.
    QCOMPARE(window.fileQuestions, 1);
    QCOMPARE(textOf(window, "label_message"), QString());
}

void TestPackageIntake::commandLineWords_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("paths");
    QTest::newRow("a path") << QStringList{"Vantrel_Tool", "fw.bin"} << QStringList{"fw.bin"};
    QTest::newRow("after a trace")
        << QStringList{"Vantrel_Tool", "--trace", "t.txt", "fw.bin"} << QStringList{"fw.bin"};
    QTest::newRow("the trace's own file")
        << QStringList{"Vantrel_Tool", "--trace", "t.bin"} << QStringList();
    QTest::newRow("trace=") << QStringList{"Vantrel_Tool", "--trace=t.bin", "fw.bin"}
                            << QStringList{"fw.bin"};
    QTest::newRow("nothing") << QStringList{"Vantrel_Tool"} << QStringList();
}

void TestPackageIntake::commandLineWords()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, paths);
    QCOMPARE(PackageIntake::pathArguments(arguments), paths);
}

void TestPackageIntake::secondStartHandsOver_data()
{
    QTest::addColumn<QString>("name"); // as the second start names it, in its own folder
    QTest::addColumn<bool>("chosen");
    QTest::newRow("a package, relative") << "firmware.bin" << true;
    QTest::newRow("another file") << "notes.txt" << false;
}

void TestPackageIntake::secondStartHandsOver()
{
#if !defined(VANTREL_TOOL_PROGRAM)
    QSKIP("starts the window program of the Linux build");
#else
    // The real program started a second time, as Open with starts it in the
    // package's folder: it hands the path, made absolute, to this window and
    // ends at once; the window chooses it as a drop does.
    QFETCH(QString, name);
    QFETCH(bool, chosen);
    WorkingDirectory cwd;
    QVERIFY(cwd.isValid());
    cwd.storeLanguage(QStringLiteral("English"));
    QTemporaryDir packages;
    QVERIFY(packages.isValid());
    for (const QString &file : {QStringLiteral("firmware.bin"), QStringLiteral("notes.txt")}) {
        QFile made(packages.filePath(file));
        QVERIFY(made.open(QIODevice::WriteOnly));
    }
    // A runtime folder of the test's own: no other window of this user is asked.
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    const QByteArray previousRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    struct Restore
    {
        QByteArray value;
        ~Restore() { qputenv("XDG_RUNTIME_DIR", value); }
    } restore{previousRuntime};

    TestWindow window;
    auto *intake = new PackageIntake(&window);
    SingleWindow single;
    QVERIFY(!single.handOver({}));
    QVERIFY(single.serve(&window));
    connect(&single, &SingleWindow::argumentsReceived, intake, &PackageIntake::takeArguments);
    auto *field = child<QLineEdit>(window, "lineEdit_filePath");
    const QString before = field->text();

    QProcess second;
    second.setWorkingDirectory(packages.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(VANTREL_TOOL_PROGRAM), {name});
    QVERIFY(second.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 20000);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(field->text(), chosen ? shownPath(packages.filePath(name)) : before);
    // Its language file stays where it was: nothing beside the package.
    QVERIFY(!QFile::exists(packages.filePath(QStringLiteral("languageConfig.ini"))));
#endif
}

WINDOW_TEST_MAIN(TestPackageIntake)
#include "tst_packageintake.moc"
