// A package from outside the file dialog: dropped onto the window, or named
// on the command line at start. One .bin file is chosen as the dialog would
// choose it; anything else is ignored and leaves the choice as it was.

#include "tst_mainwindow_support.h"

#include "app/PackageIntake.h"

#include <QLineEdit>
#include <QMimeData>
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
    for (const QString &name : {"firmware.bin", "FIRMWARE.BIN", "other.bin", "notes.txt"}) {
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

WINDOW_TEST_MAIN(TestPackageIntake)
#include "tst_packageintake.moc"
