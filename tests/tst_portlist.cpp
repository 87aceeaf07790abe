#include "port/PortList.h"

#include <QtTest>

class TestPortList : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { PortList::setProvider({}); }

    void selectionRule_data();
    void selectionRule();
    void providerReplacesAndRestoresSystemList();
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
    QTest::newRow("STM inside a word") << "ttyACM0"
                                       << "XSTM32" << true;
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
    QTest::newRow("empty port name") << ""
                                     << "USB Serial Device" << false;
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
        return QList<PortEntry>{{"/dev/vantrel-listed", "USB Serial Device"}, {"", "STM"}};
    });
    QList<PortEntry> got = PortList::available();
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
    for (const PortEntry &port : PortList::available())
        QVERIFY2(port.portName != QLatin1String("COM-VANTREL") &&
                     port.portName != QLatin1String("/dev/vantrel-listed"),
                 qPrintable(port.portName));
    QCOMPARE(firstAsked, 1);
    QCOMPARE(secondAsked, 1);
}

QTEST_APPLESS_MAIN(TestPortList)
#include "tst_portlist.moc"
