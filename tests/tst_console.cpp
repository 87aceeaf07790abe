// How vantrel-cli words and writes what it tells its user.

#include "cli/Console.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>

// Checks the two halves of console output: how a message gets its closing full stop, and which
// bytes reach a redirected stream. sentence() runs once for each row of sentence_data(), while
// writesUtf8ToAFile() writes a real file and reads it back. The two share no state, so their order
// does not matter.
class tst_Console : public QObject
{
    Q_OBJECT

private slots:
    void sentence_data();
    void sentence();
    void writesUtf8ToAFile();
};

void tst_Console::sentence_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("ended");

    QTest::newRow("no full stop") << "Cannot open the port COM5: No such file or directory"
                                  << "Cannot open the port COM5: No such file or directory.";
    QTest::newRow("Windows' own full stop") << "The system cannot find the file specified."
                                            << "The system cannot find the file specified.";
    // The line end goes and the stop before it counts, so the result has neither a break nor a
    // second stop.
    QTest::newRow("with its line end") << "Access is denied.\r\n"
                                       << "Access is denied.";
    QTest::newRow("Chinese full stop") << QStringLiteral("无法打开 COM5: 系统找不到指定的文件。")
                                       << QStringLiteral("无法打开 COM5: 系统找不到指定的文件。");
    // A missing stop is added as the ASCII one, even after Chinese text.
    QTest::newRow("Chinese, no full stop")
        << QStringLiteral("拒绝访问") << QStringLiteral("拒绝访问.");
    QTest::newRow("Qt's option error") << "Unknown option 'version'."
                                       << "Unknown option 'version'.";
}

void tst_Console::sentence()
{
    QFETCH(QString, text);
    QFETCH(QString, ended);
    QCOMPARE(Console::sentence(text), ended);
}

void tst_Console::writesUtf8ToAFile()
{
    // Redirected, the text is UTF-8 whatever the system's code page, so that
    // a Chinese file name survives a pipe or a log.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    // Binary mode keeps \n a single byte on Windows too, as the comparison below expects.
    FILE *file = std::fopen(QFile::encodeName(path).constData(), "wb");
    QVERIFY(file);
    QVERIFY(!Console::isWindowsConsole(file));
    const QString text = QStringLiteral("Cannot use 固件 ü.bin: it cannot be read.\n");
    Console::write(file, text);
    Console::write(file, QStringLiteral("二"));
    // Closing flushes the buffered text; read back earlier, the file could be short.
    std::fclose(file);

    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), (text + QStringLiteral("二")).toUtf8());
}

QTEST_GUILESS_MAIN(tst_Console)
#include "tst_console.moc"
