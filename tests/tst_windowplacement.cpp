// Where the window opens and who opens it: centred on the screen's available
// area, shrunk to fit it where the desktop's scale would make it larger, or at
// its top-left corner when it is larger even at 100 %; one
// window per user, a second start handing its arguments to the first.

#include "tst_mainwindow_support.h"

#include "app/SingleWindow.h"
#include "app/WindowPlacement.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QScreen>
#include <QSignalSpy>
#include <QUuid>

class TestWindowPlacement : public QObject
{
    Q_OBJECT

private slots:
    void placement_data();
    void placement();
    void fittingScale_data();
    void fittingScale();
    void shownWindowOnItsScreen();
    void secondStartHandsOver();
    void staleNameTakenOver();
    void badMessagesDropped_data();
    void badMessagesDropped();

private:
    static QString uniqueKey()
    {
        return QStringLiteral("vantrel-test-") + QUuid::createUuid().toString(QUuid::Id128);
    }
};

void TestWindowPlacement::placement_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QPoint>("expected");
    // 1080p with a 40-pixel taskbar at the bottom, at 100 % and at 175 %
    // (168 DPI: 1610 x 1050 is taller than the 1040 left).
    QTest::newRow("fits") << QRect(0, 0, 1920, 1040) << QSize(920, 600) << QPoint(500, 220);
    QTest::newRow("168 DPI, taller than the area")
        << QRect(0, 0, 1920, 1040) << QSize(1610, 1050) << QPoint(0, 0);
    QTest::newRow("taskbar on the left, too wide")
        << QRect(48, 0, 1232, 800) << QSize(1380, 700) << QPoint(48, 0);
    QTest::newRow("taskbar at the top, fits")
        << QRect(0, 40, 1366, 728) << QSize(920, 600) << QPoint(223, 104);
    QTest::newRow("second screen to the right")
        << QRect(1920, 0, 1280, 984) << QSize(920, 600) << QPoint(2100, 192);
    QTest::newRow("exactly the area") << QRect(0, 0, 920, 600) << QSize(920, 600) << QPoint(0, 0);
}

void TestWindowPlacement::placement()
{
    QFETCH(QRect, available);
    QFETCH(QSize, window);
    QFETCH(QPoint, expected);
    QCOMPARE(windowPlacement(available, window), expected);
    // Title band and Close on the screen whatever the size.
    QVERIFY(available.contains(windowPlacement(available, window)));
}

void TestWindowPlacement::fittingScale_data()
{
    // Areas in device-independent pixels, as Qt gives them at the scale.
    QTest::addColumn<QRect>("available");
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<qreal>("expected");
    QTest::newRow("fits at 100 %") << QRect(0, 0, 1920, 1040) << 1.0 << 1.0;
    QTest::newRow("exactly the area") << QRect(0, 0, 920, 600) << 1.5 << 1.0;
    // 1366 x 768 at 175 %: 780 x 438; the height decides.
    QTest::newRow("1366 x 768 at 175 %") << QRect(0, 0, 780, 438) << 1.75 << 0.73;
    // 1080p at 175 % with a taskbar of 48: wide enough, 569 high.
    QTest::newRow("1080p at 175 %, taskbar") << QRect(0, 0, 1097, 569) << 1.75 << 569.0 / 600;
    QTest::newRow("only too wide") << QRect(48, 0, 736, 700) << 1.5 << 0.8;
    // Never smaller than at 100 %: there it keeps its top-left on the screen.
    QTest::newRow("800 x 600 at 125 %") << QRect(0, 0, 640, 480) << 1.25 << 0.8;
    QTest::newRow("800 x 600 at 100 %") << QRect(0, 0, 800, 600) << 1.0 << 1.0;
}

void TestWindowPlacement::fittingScale()
{
    QFETCH(QRect, available);
    QFETCH(qreal, scale);
    QFETCH(qreal, expected);
    const QSize window(920, 600);
    const qreal shrink = ::fittingScale(available, window, scale);
    QCOMPARE(shrink, expected);
    // Shrunk, the window in device pixels fits the area's device pixels, or
    // it is at 100 %.
    if (shrink < 1.0 && scale * shrink > 1.0) {
        QVERIFY(window.width() * shrink <= available.width() + 1e-9);
        QVERIFY(window.height() * shrink <= available.height() + 1e-9);
    }
}

void TestWindowPlacement::shownWindowOnItsScreen()
{
    // The real window, at the scale CTest gives this run: inside the
    // screen's available area at its top-left, or centred there.
    WorkingDirectory cwd;
    QVERIFY(cwd.isValid());
    TestWindow window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    placeOnScreen(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect area = window.screen()->availableGeometry();
    QCOMPARE(window.size(), QSize(920, 600));
    QCOMPARE(window.pos(), windowPlacement(area, window.size()));
    // Its title band and Close are on the screen.
    QVERIFY(area.contains(window.geometry().topLeft()));
    QVERIFY(area.contains(window.geometry().topLeft() +
                          QPoint(qMin(window.width(), area.width()) - 1, 0)));
}

void TestWindowPlacement::secondStartHandsOver()
{
    const QString key = uniqueKey();
    QWidget window;
    window.show();
    window.showMinimized();
    SingleWindow first(key);
    QVERIFY(!first.handOver({}));
    QVERIFY(first.serve(&window));
    QSignalSpy received(&first, &SingleWindow::argumentsReceived);

    // The second start runs in another process; its side blocks, so here
    // it runs on a thread while the first serves.
    bool handed = false;
    QThread *second = QThread::create([&] {
        SingleWindow start(key);
        handed =
            start.handOver({QStringLiteral("C:\\\\固件\\\\package.bin"), QStringLiteral("--x")});
    });
    second->start();
    QTRY_VERIFY_WITH_TIMEOUT(second->isFinished(), 10000);
    delete second;
    QVERIFY(handed);
    QCOMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toStringList(),
             (QStringList{QStringLiteral("C:\\\\固件\\\\package.bin"), QStringLiteral("--x")}));
    QVERIFY(!window.isMinimized());
    QVERIFY(window.isVisible());
}

void TestWindowPlacement::staleNameTakenOver()
{
    // A window that ended without closing its server leaves the name
    // behind: the next start finds nobody answering, serves, and is found.
    const QString key = uniqueKey();
    {
        SingleWindow crashed(key);
        QVERIFY(!crashed.handOver({}));
        QWidget gone;
        QVERIFY(crashed.serve(&gone));
    }
    QLocalServer leftOver;
    const QString name = QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).exists() &&
                                 !qEnvironmentVariable("XDG_RUNTIME_DIR").isEmpty()
                             ? QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath(key)
                             : key;
    QVERIFY(leftOver.listen(name));
    leftOver.close();
#if defined(Q_OS_UNIX)
    // Closing removes the socket; a killed window leaves it: put one back.
    QFile stale(name.startsWith(QLatin1Char('/')) ? name : QDir(QDir::tempPath()).filePath(name));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();
#endif
    SingleWindow next(key);
    QVERIFY(!next.handOver({}));
    QWidget window;
    QVERIFY(next.serve(&window));
    bool handed = false;
    QThread *later = QThread::create([&] { handed = SingleWindow(key).handOver({}); });
    later->start();
    QTRY_VERIFY_WITH_TIMEOUT(later->isFinished(), 10000);
    delete later;
    QVERIFY(handed);
}

void TestWindowPlacement::badMessagesDropped_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("not JSON") << QByteArray("hello\n");
    QTest::newRow("not an object") << QByteArray("[\"a\"]\n");
    QTest::newRow("no arguments") << QByteArray("{\"open\":\"x\"}\n");
    QTest::newRow("an argument not a string") << QByteArray("{\"arguments\":[1]}\n");
    QTest::newRow("too long") << QByteArray(SingleWindow::MaxMessageBytes + 10, 'a');
}

void TestWindowPlacement::badMessagesDropped()
{
    // Anything else on the line is dropped unanswered, and the window is
    // still there for the next start.
    QFETCH(QByteArray, message);
    const QString key = uniqueKey();
    QWidget window;
    SingleWindow first(key);
    QVERIFY(!first.handOver({}));
    QVERIFY(first.serve(&window));
    QSignalSpy received(&first, &SingleWindow::argumentsReceived);

    QByteArray answer;
    bool closed = false;
    QThread *peer = QThread::create([&] {
        const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
        QLocalSocket socket;
        socket.connectToServer(!xdg.isEmpty() && QDir(xdg).exists() ? QDir(xdg).filePath(key)
                                                                    : key);
        if (!socket.waitForConnected(5000))
            return;
        socket.write(message);
        socket.waitForBytesWritten(5000);
        while (socket.state() == QLocalSocket::ConnectedState && socket.waitForReadyRead(7000))
            answer += socket.readAll();
        closed = socket.state() != QLocalSocket::ConnectedState;
    });
    peer->start();
    QTRY_VERIFY_WITH_TIMEOUT(peer->isFinished(), 15000);
    delete peer;
    QVERIFY(closed);
    QVERIFY(answer.isEmpty());
    QCOMPARE(received.count(), 0);

    bool handed = false;
    QThread *later = QThread::create([&] { handed = SingleWindow(key).handOver({"a"}); });
    later->start();
    QTRY_VERIFY_WITH_TIMEOUT(later->isFinished(), 10000);
    delete later;
    QVERIFY(handed);
    QCOMPARE(received.count(), 1);
}

WINDOW_TEST_MAIN(TestWindowPlacement)
#include "tst_windowplacement.moc"
