// Station mode in-process: a port list that changes as gimbals are plugged
// in and out (the port list's provider), simulated gimbals on
// pseudo-terminals, and the records the run appends; and a run stopped at a
// moment only the simulator's own log can catch.

#include "CliHarness.h"
#include "cli/CommandLine.h"
#include "cli/FleetRun.h"
#include "cli/PortWatcher.h"
#include "port/PortList.h"
#include "port/TraceFolder.h"
#include "sim/SimWire.h"
#include "sim/SimulatedGimbal.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <mutex>

using namespace clitest;

namespace {

// Longer than two looks at the port list: a port seen again is not taken again.
constexpr int TwoPollsMs = 2 * PortWatcher::PollMs + 200;
// Bound for a whole station run, so a hang fails.
constexpr int StationTimeoutMs = 60000;

// The list of ports the test plugs gimbals into.
class Ports
{
public:
    Ports()
    {
        PortList::setProvider([this] {
            std::lock_guard<std::mutex> lock(mutex);
            return present;
        });
    }
    ~Ports() { PortList::setProvider(PortList::Provider()); }

    void set(const QList<PortEntry> &ports)
    {
        std::lock_guard<std::mutex> lock(mutex);
        present = ports;
    }

private:
    std::mutex mutex;
    QList<PortEntry> present;
};

PortEntry gimbalPort(const QString &path)
{
    return PortEntry{path, QStringLiteral("USB Serial Device")};
}

QStringList names(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &signal : spy)
        out << (signal.first().canConvert<QString>() ? signal.first().toString()
                                                     : signal.first().value<PortEntry>().portName);
    return out;
}

// A run's folder: the package, the report, and a temporary folder of its own
// as TMPDIR for as long as it lives, so that what the run leaves there shows.
class RunFolder
{
public:
    RunFolder() : tempDir(work.filePath(QStringLiteral("tmp")))
    {
        ready = work.isValid() && QDir().mkpath(tempDir);
        qputenv("TMPDIR", QFile::encodeName(tempDir));
    }
    ~RunFolder() { qunsetenv("TMPDIR"); }

    // False when the folder or the package could not be made.
    bool writePackage(const QByteArray &x, const QByteArray &y, const QByteArray &z)
    {
        return ready && writeFile(package, testdata::package(x, y, z));
    }

    // The report's records, in order.
    QList<QJsonObject> records() const
    {
        QList<QJsonObject> out;
        QFile file(report);
        if (file.open(QIODevice::ReadOnly))
            for (const QString &line : lines(QString::fromUtf8(file.readAll())))
                out << QJsonDocument::fromJson(line.toUtf8()).object();
        return out;
    }

    // What the run left in the temporary folder.
    QStringList leftInTemp() const
    {
        return QDir(tempDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    QTemporaryDir work;
    const QString tempDir;
    const QString package = work.filePath(QStringLiteral("firmware.bin"));
    const QString report = work.filePath(QStringLiteral("run.jsonl"));

private:
    bool ready = false;
};

} // namespace

Q_DECLARE_METATYPE(PortEntry)

class tst_FleetWatch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void watcherAnnouncesPlugIns();
    void stationUpgradesEachPlugIn();
    void firmwareChangedSinceIsFlashedAgain();
    void stopBetweenAxesRecorded();

private:
    QTemporaryDir dataHome;
};

void tst_FleetWatch::initTestCase()
{
    qRegisterMetaType<PortEntry>();
    QLoggingCategory::setFilterRules(QStringLiteral("vantrel.*.debug=false"));
    // The traces kept without --trace go here, not into the home folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
}

void tst_FleetWatch::watcherAnnouncesPlugIns()
{
    Ports ports;
    const PortEntry a = gimbalPort("ttyACM0");
    const PortEntry b = gimbalPort("ttyACM1");
    const PortEntry other{"ttyS0", "Bluetooth serial"};
    ports.set({a, other});

    PortWatcher watcher;
    QSignalSpy appeared(&watcher, &PortWatcher::appeared);
    QSignalSpy gone(&watcher, &PortWatcher::gone);
    watcher.start();
    // At once, and only the gimbal's.
    QCOMPARE(names(appeared), QStringList{"ttyACM0"});

    // Still there: not again.
    QTest::qWait(TwoPollsMs);
    QCOMPARE(appeared.size(), 1);
    // Unplugged, then plugged in again with a second gimbal.
    ports.set({other});
    QTRY_COMPARE(names(gone), QStringList{"ttyACM0"});
    ports.set({b, a});
    QTRY_COMPARE(names(appeared), QStringList({"ttyACM0", "ttyACM1", "ttyACM0"}));
    watcher.stop();
    ports.set({});
    QTest::qWait(TwoPollsMs);
    QCOMPARE(gone.size(), 1);
}

void tst_FleetWatch::stationUpgradesEachPlugIn()
{
    RunFolder folder;
    const QByteArray images[3] = {pattern(600, 1), pattern(300, 2), pattern(700, 3)};
    QVERIFY(folder.writePackage(images[0], images[1], images[2]));
    const QString &package = folder.package;

    SimulatedGimbal gimbals[2];
    const char *const serials[2] = {"VT-STATION-A", "VT-STATION-B"};
    for (int i = 0; i < 2; ++i) {
        gimbals[i].setIdentityReply(
            simwire::CodeSerialNumber,
            {{SimulatedGimbal::frame(simwire::TypeSerialNumber, QByteArray(serials[i]) + '\0'),
              0}});
        QVERIFY(gimbals[i].start());
    }
    const PortEntry a = gimbalPort(gimbals[0].devicePath());
    const PortEntry b = gimbalPort(gimbals[1].devicePath());
    Ports ports;
    ports.set({a});

    CommandLine commandLine;
    QVERIFY(commandLine.parse(
        {"vantrel-cli", "upgrade", package, "--watch", "--report", folder.report}));
    FILE *out = std::tmpfile();
    QVERIFY(out);
    FleetRun station(out, out);

    auto recordCount = [&] { return folder.records().size(); };
    // The operator: waits for A, keeps it plugged in a while, swaps it for
    // B, plugs A in again beside B (it is known: left as it is), and ends
    // the station.
    int step = 0;
    bool takenTwice = false;
    QElapsedTimer since;
    QTimer operatorHand;
    operatorHand.setInterval(50);
    connect(&operatorHand, &QTimer::timeout, [&] {
        const int records = recordCount();
        if (step == 0 && records == 1) {
            since.start();
            step = 1;
        } else if (step == 1 && since.elapsed() > TwoPollsMs) {
            takenTwice = takenTwice || records != 1;
            ports.set({b});
            step = 2;
        } else if (step == 2 && records == 2) {
            ports.set({a, b});
            since.start();
            step = 3;
        } else if (step == 3 && since.elapsed() > 2 * TwoPollsMs) {
            takenTwice = takenTwice || records != 2;
            step = 5;
            station.requestEnd();
        }
    });
    operatorHand.start();
    QTimer::singleShot(StationTimeoutMs, &station, [&] { station.requestEnd(); });

    const int code = station.run(commandLine);
    operatorHand.stop();
    std::rewind(out);
    QByteArray shown;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;)
        shown.append(buffer, int(n));
    std::fclose(out);

    QCOMPARE(step, 5);
    QVERIFY(!takenTwice);
    QVERIFY2(code == 0, shown.right(900).constData());
    QStringList order;
    for (const QJsonObject &record : folder.records()) {
        QCOMPARE(record.value("result").toString(), QStringLiteral("ok"));
        QCOMPARE(record.value("port_description").toString(), QStringLiteral("USB Serial Device"));
        order << record.value("serial").toString();
    }
    QCOMPARE(order, QStringList({"VT-STATION-A", "VT-STATION-B"}));
    // A was asked who it is, and nothing more.
    QVERIFY2(shown.contains("already done in this run, left as it is"), shown.constData());
    QCOMPARE(gimbals[0].restartCount(2), 1);
    QCOMPARE(gimbals[1].restartCount(2), 1);
    QCOMPARE(gimbals[0].image(2), images[2]);
    // The counts so far, and the summary at the end.
    QVERIFY2(shown.contains("Station: 2 ok, 0 failed, 0 running"), shown.constData());
    QVERIFY2(shown.contains("2 ok, 0 failed\n"), shown.constData());
    QCOMPARE(folder.leftInTemp(), QStringList());
    // Without --trace each gimbal's trace is kept, named by its own start:
    // A, B, then A again, seconds after its first time.
    // Two started in one second sort by their ports' names, not by their order.
    const QStringList kept = QDir(TraceFolder::path()).entryList(QDir::Files, QDir::Name);
    const QString portA = QFileInfo(gimbals[0].devicePath()).fileName();
    const QString portB = QFileInfo(gimbals[1].devicePath()).fileName();
    const QStringList ofA = kept.filter(QRegularExpression('-' + portA + "\\.txt$"));
    QVERIFY2(kept.size() == 3 && ofA.size() == 2 &&
                 kept.filter(QRegularExpression('-' + portB + "\\.txt$")).size() == 1 &&
                 TraceFolder::runOf(ofA.first()) != TraceFolder::runOf(ofA.last()),
             qPrintable(kept.join(' ')));
}

void tst_FleetWatch::firmwareChangedSinceIsFlashedAgain()
{
    RunFolder folder;
    const QByteArray images[3] = {pattern(600, 1), pattern(300, 2), pattern(700, 3)};
    QVERIFY(folder.writePackage(images[0], images[1], images[2]));
    const QString &package = folder.package;

    // 1.3.00 and 1.2.05 as the gimbal sends them, the last number first.
    const QByteArray expected("\x00\x00\x03\x01", 4);
    const QByteArray older("\x05\x00\x02\x01", 4);
    auto firmwareReply = [](const QByteArray &version) {
        return QVector<SimulatedGimbal::Piece>{
            {SimulatedGimbal::frame(simwire::TypeFirmware, version), 0}};
    };
    SimulatedGimbal gimbal;
    gimbal.setIdentityReply(
        simwire::CodeSerialNumber,
        {{SimulatedGimbal::frame(simwire::TypeSerialNumber, QByteArray("VT-STATION-C") + '\0'),
          0}});
    gimbal.setIdentityReply(simwire::CodeFirmware, firmwareReply(expected));
    gimbal.setIdentityAfterUpgrade(simwire::CodeFirmware, firmwareReply(expected));
    QVERIFY(gimbal.start());
    const PortEntry port = gimbalPort(gimbal.devicePath());
    Ports ports;
    ports.set({port});

    CommandLine commandLine;
    QVERIFY(commandLine.parse({"vantrel-cli", "upgrade", package, "--watch", "--report",
                               folder.report, "--expect-firmware", "1.3.00", "--skip-current"}));
    FILE *out = std::tmpfile();
    QVERIFY(out);
    FleetRun station(out, out);
    auto recordCount = [&] { return folder.records().size(); };
    // Skipped, as it runs 1.3.00; unplugged, given an older firmware
    // elsewhere, and plugged in again: this station upgrades it after all.
    int step = 0;
    QElapsedTimer since;
    QTimer operatorHand;
    operatorHand.setInterval(50);
    connect(&operatorHand, &QTimer::timeout, [&] {
        const int records = recordCount();
        if (step == 0 && records == 1) {
            ports.set({});
            since.start();
            step = 1;
        } else if (step == 1 && since.elapsed() > TwoPollsMs) {
            gimbal.setIdentityReply(simwire::CodeFirmware, firmwareReply(older));
            ports.set({port});
            step = 2;
        } else if (step == 2 && records == 2) {
            step = 3;
            station.requestEnd();
        }
    });
    operatorHand.start();
    QTimer::singleShot(StationTimeoutMs, &station, [&] { station.requestEnd(); });
    const int code = station.run(commandLine);
    operatorHand.stop();
    std::fclose(out);

    QCOMPARE(step, 3);
    QCOMPARE(code, 0);
    QStringList seen;
    for (const QJsonObject &record : folder.records()) {
        seen << record.value("result").toString() + " " +
                    record.value("firmware_before").toString() + " -> " +
                    record.value("firmware_after").toString();
    }
    QCOMPARE(seen, QStringList({"skipped 1.3.00 -> 1.3.00", "ok 1.2.05 -> 1.3.00"}));
    QCOMPARE(gimbal.restartCount(2), 1);
}

void tst_FleetWatch::stopBetweenAxesRecorded()
{
    RunFolder folder;
    QVERIFY(folder.writePackage(pattern(600, 1), pattern(300, 2), pattern(700, 3)));
    SimulatedGimbal gimbal;
    QVERIFY(gimbal.start());

    CommandLine commandLine;
    QVERIFY(commandLine.parse({"vantrel-cli", "upgrade", folder.package, "--report", folder.report,
                               "--port", gimbal.devicePath()}));
    FILE *out = std::tmpfile();
    QVERIFY(out);
    FleetRun run(out, out);
    // As y restarts: the stop falls in the pause before z.
    gimbal.setLogger([&run](const QString &line) {
        if (line.startsWith(QLatin1String("y: restart")))
            QMetaObject::invokeMethod(
                &run, [&run] { run.requestEnd(); }, Qt::QueuedConnection);
    });
    run.run(commandLine);
    std::fclose(out);

    const QList<QJsonObject> records = folder.records();
    QCOMPARE(records.size(), 1);
    const QJsonObject &record = records.first();
    QCOMPARE(record.value("result").toString(), QStringLiteral("stopped"));
    QCOMPARE(record.value("failure_step").toString(), QStringLiteral("stopped"));
    QCOMPARE(record.value("failure_axis").toString(), QStringLiteral("z"));
    QCOMPARE(record.value("failure").toString(),
             QStringLiteral("stopped by a request to end: The upgrade was stopped after the y "
                            "axis, before anything was sent to the z axis: the x and y axes have "
                            "the new firmware and the z axis still has the earlier one, so run the "
                            "upgrade again before using the gimbal."));
    QCOMPARE(gimbal.restartCount(1), 1);
    QCOMPARE(gimbal.restartCount(2), 0);
    QCOMPARE(folder.leftInTemp(), QStringList());
}

QTEST_GUILESS_MAIN(tst_FleetWatch)
#include "tst_fleetwatch.moc"
