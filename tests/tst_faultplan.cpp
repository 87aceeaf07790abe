// The one reading of a fault on a command line, which gimbal-sim and the demo
// window share: blocks counted from 1 as the tool's messages count them, the
// defaults a fault takes, and what is refused.

#include "sim/FaultPlan.h"

#include <QtTest>

using Step = GimbalBootloader::Step;
using Kind = GimbalBootloader::FaultKind;

// Runs FaultPlan::parse() over two tables: texts it must read, with the fields of the resulting
// fault, and texts it must refuse, with the exact reason. The first table fixes the step from the
// typed block number to the model's index; the second fixes that a refused text leaves the kind
// the caller had set.
class tst_FaultPlan : public QObject
{
    Q_OBJECT
private slots:
    void reads_data();
    void reads();
    void refuses_data();
    void refuses();
};

void tst_FaultPlan::reads_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("axis");
    // Enums travel as int, so they need no meta-type declaration.
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("block"); // the model's index
    QTest::addColumn<int>("kind");

    QTest::newRow("x sync silent")
        << "x:sync:silent" << 0 << int(Step::Sync) << 0 << int(Kind::Silent);
    QTest::newRow("the third block is index 2")
        << "y:block:3:drop" << 1 << int(Step::Block) << 2 << int(Kind::DropLink);
    // With three parts there is no block number and the index is 0, the same as for an explicit 1.
    QTest::newRow("a block without a number is the first")
        << "z:block:half-ack" << 2 << int(Step::Block) << 0 << int(Kind::HalfAck);
    QTest::newRow("erase wrong-ack")
        << "z:erase:wrong-ack" << 2 << int(Step::Erase) << 0 << int(Kind::WrongAck);
    QTest::newRow("restart late-ack")
        << "x:restart:late-ack" << 0 << int(Step::Restart) << 0 << int(Kind::LateAck);
    QTest::newRow("flood") << "y:sync:flood" << 1 << int(Step::Sync) << 0 << int(Kind::Flood);
}

void tst_FaultPlan::reads()
{
    QFETCH(QString, text);
    QFETCH(int, axis);
    QFETCH(int, step);
    QFETCH(int, block);
    QFETCH(int, kind);

    GimbalBootloader::Fault fault;
    QString why;
    QVERIFY2(FaultPlan::parse(text, &fault, &why), qPrintable(why));
    QCOMPARE(fault.axis, axis);
    QCOMPARE(int(fault.step), step);
    QCOMPARE(fault.block, block);
    QCOMPARE(int(fault.kind), kind);
    // No row names a delay or an acknowledgement, so these two must hold their defaults whatever
    // the kind.
    QCOMPARE(fault.delayMs, 2000);
    QCOMPARE(fault.ack, QByteArray("\x12\x11", 2));
}

void tst_FaultPlan::refuses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("why");

    const QString shape = "a fault is AXIS:STEP[:BLOCK]:KIND";
    const QString number = "only the block step takes a block number (1 is the first)";
    QTest::newRow("empty") << "" << shape;
    QTest::newRow("two parts") << "x:sync" << shape;
    // One part too many is a matter of shape, even though the step takes a block number.
    QTest::newRow("five parts") << "x:block:1:2:drop" << shape;
    QTest::newRow("axis") << "w:sync:silent"
                          << "the axis is x, y or z";
    // Letters are matched by case, so X is not x.
    QTest::newRow("upper-case axis") << "X:sync:silent"
                                     << "the axis is x, y or z";
    QTest::newRow("step") << "x:flash:silent"
                          << "the step is sync, erase, block or restart";
    QTest::newRow("block 0") << "x:block:0:drop" << number;
    QTest::newRow("negative block") << "x:block:-1:drop" << number;
    QTest::newRow("block not a number") << "x:block:two:drop" << number;
    // 1 would be a valid block, but erase has no blocks, so the number itself is refused.
    QTest::newRow("a number on another step") << "x:erase:1:drop" << number;
    QTest::newRow("kind") << "x:sync:noisy"
                          << "the kind is silent, wrong-ack, late-ack, half-ack, drop or flood";
}

void tst_FaultPlan::refuses()
{
    QFETCH(QString, text);
    QFETCH(QString, why);

    GimbalBootloader::Fault fault;
    // Set to a known value so that the last check can notice a write: for w:sync:silent, a parse
    // that stored the kind before refusing the axis would leave Silent here.
    fault.kind = Kind::None;
    QString reason;
    QVERIFY(!FaultPlan::parse(text, &fault, &reason));
    QCOMPARE(reason, why);
    QCOMPARE(int(fault.kind), int(Kind::None)); // left as it was
}

QTEST_GUILESS_MAIN(tst_FaultPlan)
#include "tst_faultplan.moc"
