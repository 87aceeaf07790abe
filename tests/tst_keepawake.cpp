// KeepAwake against a stand-in for logind on a private bus, and what it asks
// of Windows through its seam.

#include "desktop/KeepAwake.h"
#include "desktop/PowerCalls.h"
#include "port/TraceSink.h"

#ifndef Q_OS_WIN
#include "LogindBus.h"
#endif

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using Job = KeepAwake::Job;

namespace {

// What the seam was asked, in order.
QStringList seamCalls;

// Writes the flags as eight hexadecimal digits padded with zeros, so 0x80000001 is logged as
// "state 80000001", the form the rows of windowsCalls_data() expect.
std::uint32_t recordState(std::uint32_t flags)
{
    seamCalls << QStringLiteral("state %1").arg(flags, 8, 16, QLatin1Char('0'));
    return PowerCalls::Continuous;
}

// Logs the window as plain hexadecimal, 0x1234 as "1234", and copies the reason into a QString, so
// the entry does not depend on the caller's buffer. Returning true reports success to KeepAwake.
bool recordReason(void *window, const wchar_t *reason)
{
    seamCalls << QStringLiteral("reason %1 %2")
                     .arg(quintptr(window), 0, 16)
                     .arg(QString::fromWCharArray(reason));
    return true;
}

bool recordDestroy(void *window)
{
    seamCalls << QStringLiteral("destroy %1").arg(quintptr(window), 0, 16);
    return true;
}

// The order of the members matters: state, reason, destroy. KeepAwake is handed a pointer to this
// object, so it is a global that outlives each test.
const PowerCalls recorder{recordState, recordReason, recordDestroy};

QString inhibitor(const QString &why)
{
    return QStringLiteral("sleep:shutdown:idle|Vantrel_Tool|%1|block").arg(why);
}

} // namespace

class KeepAwakeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void logindHeldUntilReleased_data();
    void logindHeldUntilReleased();
    void anotherJobReplacesTheHold();
    void withoutLogindTheJobGoesOn();
    void windowsCalls_data();
    void windowsCalls();

private:
#ifndef Q_OS_WIN
    logindtest::LogindBus bus;
#endif
};

void KeepAwakeTest::initTestCase()
{
#ifndef Q_OS_WIN
    QVERIFY2(bus.start(), "dbus-daemon did not start (Debian: dbus-daemon)");
    // Before anything asks for the system bus: the tool's is then this one.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().toUtf8());
    QVERIFY(bus.startStandin());
#endif
}

void KeepAwakeTest::logindHeldUntilReleased_data()
{
    // The job travels as an int, so the enum needs no registration with Qt's meta-type system; the
    // test casts it back.
    QTest::addColumn<int>("job");
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QString>("why");
    QTest::newRow("upgrade") << int(Job::Upgrade) << false
                             << QStringLiteral("Firmware upgrade in progress");
    QTest::newRow("upgrade, Chinese") << int(Job::Upgrade) << true << QStringLiteral("固件升级中");
    QTest::newRow("calibration") << int(Job::Calibration) << false
                                 << QStringLiteral("IMU calibration in progress");
}

void KeepAwakeTest::logindHeldUntilReleased()
{
#ifdef Q_OS_WIN
    QSKIP("logind is for Linux");
#else
    QFETCH(int, job);
    QFETCH(bool, chinese);
    QFETCH(QString, why);
    // Declared before the trace, so the folder is removed only after the trace has gone.
    QTemporaryDir dir;
    QString error;
    auto trace = TraceSink::start(dir.filePath("t.txt"), {}, &error);
    QVERIFY2(trace, qPrintable(error));

    // Events of earlier rows stay in the list. With 2 already there, mid(2) is this row's inhibit
    // and mid(3) its release.
    const int before = bus.events().size();
    {
        // The inner block makes the destructor run before the checks below, which then cover it as
        // well as release().
        KeepAwake awake;
        awake.setTrace(trace);
        awake.hold(Job(job), KeepAwake::reasonText(Job(job), chinese));
        QVERIFY(awake.isHeld());
        // Taken before hold() returns: the job's first byte comes after.
        QCOMPARE(bus.held(), QStringList{inhibitor(why)});
        // The whole tail is compared, so a second inhibitor would fail here as surely as a missing
        // one.
        QTRY_COMPARE(bus.events().mid(before),
                     QStringList{QStringLiteral("inhibit ") + inhibitor(why)});
        awake.release();
        QVERIFY(!awake.isHeld());
        QTRY_COMPARE(bus.events().mid(before + 1),
                     QStringList{QStringLiteral("released ") + inhibitor(why)});
        QCOMPARE(bus.held(), QStringList());
        // Released once: a second release and the destructor leave it so.
        awake.release();
    }
    QCOMPARE(bus.held(), QStringList());
    QFile file(dir.filePath("t.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY2(text.contains(QStringLiteral("# keep awake: logind inhibitor sleep:shutdown:idle "
                                          "(block), \"%1\"")
                               .arg(why)),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("# keep awake: released")), qPrintable(text));
#endif
}

// Holding the same job twice must take one inhibitor, and holding another job must swap it. The
// count of events shows both: two inhibits and two releases, 4 in all, where a repeated hold that
// took its own would add more.
void KeepAwakeTest::anotherJobReplacesTheHold()
{
#ifdef Q_OS_WIN
    QSKIP("logind is for Linux");
#else
    const QString calibration = inhibitor(QStringLiteral("IMU calibration in progress"));
    const QString upgrade = inhibitor(QStringLiteral("Firmware upgrade in progress"));
    const int before = bus.events().size();
    KeepAwake awake;
    awake.hold(Job::Calibration, KeepAwake::reasonText(Job::Calibration, false));
    awake.hold(Job::Calibration, KeepAwake::reasonText(Job::Calibration, false));
    QCOMPARE(bus.held(), QStringList{calibration});
    awake.hold(Job::Upgrade, KeepAwake::reasonText(Job::Upgrade, false));
    QCOMPARE(awake.job(), Job::Upgrade);
    // The stand-in, as logind, hears of a closed descriptor a moment after the
    // close, and may take the next Inhibit call first.
    QTRY_COMPARE(bus.held(), QStringList{upgrade});
    awake.release();
    QTRY_COMPARE(bus.events().size() - before, 4);
    const QStringList events = bus.events().mid(before);
    QCOMPARE(events.first(), QStringLiteral("inhibit ") + calibration);
    // Only the middle two events may come in either order. Sorting puts "inhibit" before
    // "released", which gives one fixed list to compare with; the first and last events are
    // checked in place.
    QStringList replaced = events.mid(1, 2);
    replaced.sort();
    QCOMPARE(replaced, (QStringList{QStringLiteral("inhibit ") + upgrade,
                                    QStringLiteral("released ") + calibration}));
    QCOMPARE(events.last(), QStringLiteral("released ") + upgrade);
#endif
}

void KeepAwakeTest::withoutLogindTheJobGoesOn()
{
#ifdef Q_OS_WIN
    QSKIP("logind is for Linux");
#else
    // The bus itself keeps running, so the Inhibit call is answered with ServiceUnknown, as no one
    // owns the name.
    bus.stopStandin();
    // Must be set before hold(), which prints the message. QtTest also fails the test if the
    // expected message never comes.
    QTest::ignoreMessage(QtDebugMsg,
                         QRegularExpression("^keep awake: going on without a logind inhibitor: "
                                            "org.freedesktop.DBus.Error.ServiceUnknown"));
    KeepAwake awake;
    awake.hold(Job::Upgrade, KeepAwake::reasonText(Job::Upgrade, false));
    // isHeld() tells that a job is being held, not that logind granted anything.
    QVERIFY(awake.isHeld());
    // Nothing was taken, so nothing is said of a release.
    awake.release();
    QVERIFY(bus.startStandin());
#endif
}

void KeepAwakeTest::windowsCalls_data()
{
    QTest::addColumn<int>("job");
    QTest::addColumn<quintptr>("window");
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QStringList>("calls");
    const QString hold = QStringLiteral("state 80000001");
    const QString clear = QStringLiteral("state 80000000");
    // Each list is symmetrical in length: the first half is what hold() calls, the second half
    // what the release calls. windowsCalls() relies on this when it cuts the list in two, so a new
    // row must keep to it.
    QTest::newRow("upgrade in the window")
        << int(Job::Upgrade) << quintptr(0x1234) << false
        << QStringList{hold, QStringLiteral("reason 1234 Firmware upgrade in progress"),
                       QStringLiteral("destroy 1234"), clear};
    QTest::newRow("upgrade in the window, Chinese")
        << int(Job::Upgrade) << quintptr(0x1234) << true
        << QStringList{hold, QStringLiteral("reason 1234 固件升级中"),
                       QStringLiteral("destroy 1234"), clear};
    // A calibration cannot break the gimbal: it holds no shut-down back.
    QTest::newRow("calibration in the window")
        << int(Job::Calibration) << quintptr(0x1234) << false << QStringList{hold, clear};
    // Without a window there is nothing to attach a reason to, so even an upgrade makes only the
    // two state calls.
    QTest::newRow("upgrade without a window (vantrel-cli)")
        << int(Job::Upgrade) << quintptr(0) << false << QStringList{hold, clear};
}

void KeepAwakeTest::windowsCalls()
{
    QFETCH(int, job);
    QFETCH(quintptr, window);
    QFETCH(bool, chinese);
    QFETCH(QStringList, calls);
    // The list is global and would still hold the calls of the row before.
    seamCalls.clear();
    // Installed before the object exists and taken out only after its block, since the destructor
    // makes calls through it too.
    KeepAwake::setPowerCalls(&recorder);
    {
        KeepAwake awake;
        awake.setWindow(window);
        awake.hold(Job(job), KeepAwake::reasonText(Job(job), chinese));
        // Half of the calls are due by now: 2 of 4 for an upgrade in a window, 1 of 2 otherwise.
        QCOMPARE(seamCalls, calls.mid(0, calls.size() / 2));
        // The destructor releases what release() would.
    }
    // Reset before the last comparison, because a failing QCOMPARE returns at once and would leave
    // the recorder in place.
    KeepAwake::setPowerCalls(nullptr);
    QCOMPARE(seamCalls, calls);
}

QTEST_GUILESS_MAIN(KeepAwakeTest)
#include "tst_keepawake.moc"
