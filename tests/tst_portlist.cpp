/*
 * Checks which serial ports are worth trying, where the list of ports comes from, and when two
 * names mean one device. The selection rule and the comparison of names are table-driven. The list
 * test swaps PortList's provider, a setting shared by the whole program, and cleanup() takes it
 * out again after each test. The name test opens real pseudo-terminals, so it runs on Unix only
 * and is skipped elsewhere.
 */
#include "port/PortIdentity.h"
#include "port/PortList.h"

#include <QTemporaryDir>
#include <QtTest>

#if defined(Q_OS_UNIX)
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#endif

class TestPortList : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this after every test function and data row, failed ones included. The
    // providers below capture local counters by reference, so one left behind by a QCOMPARE that
    // returned early would write to variables that are gone.
    void cleanup() { PortList::setProvider({}); }

    void selectionRule_data();
    void selectionRule();
    void providerReplacesAndRestoresSystemList();
    void oneDeviceByTwoNames_data();
    void oneDeviceByTwoNames();
};

void TestPortList::selectionRule_data()
{
    QTest::addColumn<QString>("portName");
    QTest::addColumn<QString>("friendlyName");
    QTest::addColumn<bool>("tried");

    QTest::newRow("USB") << "COM3"
                         << "USB Serial Device (COM3)" << true;
    QTest::newRow("STM without USB") << "COM4"
                                     << "STMicroelectronics Virtual COM Port" << true;
    // The letters STM count anywhere in the name, not just as a word.
    QTest::newRow("STM inside a word") << "ttyACM0"
                                       << "XSTM32" << true;
    // The match is case-sensitive: "usb" and "Usb" do not count as "USB".
    QTest::newRow("usb in lower case") << "COM5"
                                       << "usb serial device" << false;
    QTest::newRow("Usb mixed case") << "COM5"
                                    << "Usb Serial" << false;
    QTest::newRow("stm in lower case") << "COM6"
                                       << "stm32 port" << false;
    QTest::newRow("neither") << "ttyS0"
                             << "Communications Port" << false;
    QTest::newRow("empty friendly name") << "ttyS0"
                                         << "" << false;
    // The friendly name alone would qualify, but a port without a name cannot be opened.
    QTest::newRow("empty port name") << ""
                                     << "USB Serial Device" << false;
    // The port name may be a full path; the rule looks for its mark in the friendly name.
    QTest::newRow("device path") << "/dev/pts/3"
                                 << "USB Serial Device" << true;
}

void TestPortList::selectionRule()
{
    QFETCH(QString, portName);
    QFETCH(QString, friendlyName);
    QFETCH(bool, tried);
    QCOMPARE(PortList::isCandidate(PortEntry{portName, friendlyName}), tried);
}

void TestPortList::providerReplacesAndRestoresSystemList()
{
    int firstAsked = 0;
    PortList::setProvider([&firstAsked] {
        ++firstAsked;
        // The second entry has no port name, so isCandidate would refuse it. It must still come
        // back from available(), which passes the list on unfiltered.
        return QList<PortEntry>{{"/dev/vantrel-listed", "USB Serial Device"}, {"", "STM"}};
    });
    QList<PortEntry> got = PortList::available();
    // One call to available() asks the provider exactly once.
    QCOMPARE(firstAsked, 1);
    QCOMPARE(got.size(), 2);
    QCOMPARE(got.at(0).portName, QStringLiteral("/dev/vantrel-listed"));
    QCOMPARE(got.at(0).friendlyName, QStringLiteral("USB Serial Device"));
    QCOMPARE(got.at(1).portName, QString());
    QCOMPARE(got.at(1).friendlyName, QStringLiteral("STM"));

    // A second provider takes the first one's place.
    int secondAsked = 0;
    PortList::setProvider([&secondAsked] {
        ++secondAsked;
        return QList<PortEntry>{{"COM-VANTREL", "Communications Port"}};
    });
    got = PortList::available();
    QCOMPARE(secondAsked, 1);
    QCOMPARE(firstAsked, 1);
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.at(0).portName, QStringLiteral("COM-VANTREL"));
    QCOMPARE(got.at(0).friendlyName, QStringLiteral("Communications Port"));

    // An empty one gives the system's list back: neither is asked again,
    // and none of their ports is listed.
    PortList::setProvider({});
    // What the system lists depends on the machine, so the test can only check that the made-up
    // names are absent. An empty list passes too.
    for (const PortEntry &port : PortList::available())
        QVERIFY2(port.portName != QLatin1String("COM-VANTREL") &&
                     port.portName != QLatin1String("/dev/vantrel-listed"),
                 qPrintable(port.portName));
    QCOMPARE(firstAsked, 1);
    QCOMPARE(secondAsked, 1);
}

void TestPortList::oneDeviceByTwoNames_data()
{
    // {pty} and {other} are two pseudo-terminals' paths, {link} a symbolic
    // link to the first, {dir} a folder of the test's.
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");

    QTest::newRow("as written") << "{pty}"
                                << "{pty}" << true;
    // {short} is the path without its first five characters: /dev/pts/3 becomes pts/3.
    QTest::newRow("without /dev/") << "{pty}"
                                   << "{short}" << true;
    QTest::newRow("symbolic link") << "{link}"
                                   << "{pty}" << true;
    QTest::newRow("link and short") << "{link}"
                                    << "{short}" << true;
    // Neither x nor gone exists, so the dots have to be resolved in the text itself. With /tmp/ab
    // as the folder, /tmp/ab/../ab/x/../gone comes down to /tmp/ab/gone.
    QTest::newRow("dots in the path") << "{dir}/../{dirname}/x/../gone"
                                      << "{dir}/gone" << true;
    QTest::newRow("two terminals") << "{pty}"
                                   << "{other}" << false;
    QTest::newRow("link and another") << "{link}"
                                      << "{other}" << false;
    // Neither path exists, so the spelling alone decides.
    QTest::newRow("case counts") << "{dir}/ttyACM0"
                                 << "{dir}/TTYACM0" << false;
}

void TestPortList::oneDeviceByTwoNames()
{
#if defined(Q_OS_UNIX)
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    int masters[2];
    QString paths[2];
    for (int i = 0; i < 2; ++i) {
        // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal.
        masters[i] = ::posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(masters[i] >= 0);
        QVERIFY(::grantpt(masters[i]) == 0 && ::unlockpt(masters[i]) == 0);
        // ptsname may reuse its buffer on the next call, so the path is copied at once.
        paths[i] = QString::fromLocal8Bit(::ptsname(masters[i]));
    }
    // Closes both masters on an early return as well. They must stay open until the comparisons
    // are done, because a terminal's /dev entry can vanish with its master.
    auto closeMasters = qScopeGuard([&] {
        ::close(masters[0]);
        ::close(masters[1]);
    });
    QTemporaryDir dir;
    QVERIFY(QFile::link(paths[0], dir.filePath("gimbal")));
    // Takes the text by value because replace edits it in place. {dir} includes its closing brace,
    // so it cannot match the start of {dirname}.
    const auto fill = [&](QString text) {
        return text.replace("{pty}", paths[0])
            .replace("{short}", paths[0].mid(5))
            .replace("{other}", paths[1])
            .replace("{link}", dir.filePath("gimbal"))
            .replace("{dirname}", QFileInfo(dir.path()).fileName())
            .replace("{dir}", dir.path());
    };
    QCOMPARE(PortIdentity::same(fill(a), fill(b)), same);
    // A pseudo-terminal is plugged in nowhere.
    QCOMPARE(PortIdentity::location(paths[0]), QString());
#else
    QSKIP("pseudo-terminals are POSIX");
#endif
}

// No application object is created; the tests run without an event loop.
QTEST_APPLESS_MAIN(TestPortList)
#include "tst_portlist.moc"
