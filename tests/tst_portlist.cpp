#include "link/port/PortList.h"

#include <QSerialPortInfo>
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
    const QList<PortEntry> own{{"/dev/pts/9", "USB Serial Device"}, {"", "STM"}};
    PortList::setProvider([own] { return own; });
    const QList<PortEntry> got = PortList::available();
    QCOMPARE(got.size(), 2);
    QCOMPARE(got.at(0).portName, QStringLiteral("/dev/pts/9"));
    QCOMPARE(got.at(0).friendlyName, QStringLiteral("USB Serial Device"));
    QCOMPARE(got.at(1).friendlyName, QStringLiteral("STM"));

    PortList::setProvider({});
    const auto system = QSerialPortInfo::availablePorts();
    const QList<PortEntry> restored = PortList::available();
    QCOMPARE(restored.size(), system.size());
    for (int i = 0; i < system.size(); ++i) {
        QCOMPARE(restored.at(i).portName, system.at(i).portName());
        QCOMPARE(restored.at(i).friendlyName, system.at(i).description());
    }
}

QTEST_APPLESS_MAIN(TestPortList)
#include "tst_portlist.moc"
