// Vantrel_Demo: the real window against a simulated gimbal in the same
// process, for trying every function without the hardware. --fault makes its
// bootloader misbehave once, as gimbal-sim's --fault does.

#include "app/HighDpi.h"
#include "app/MainWindow.h"
#include "app/MainWindowUi.h"
#include "app/WindowPlacement.h"
#include "port/PortList.h"
#include "sim/FaultPlan.h"
#include "sim/SimulatedGimbal.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDebug>
#include <cstdio>

namespace {

// The description the scan sees; it carries "USB", so the window tries it.
const char *const SimulatedPortName = "USB Serial Device (simulated gimbal)";

} // namespace

int main(int argc, char *argv[])
{
    enableHighDpiScaling();
    const std::unique_ptr<QApplication> app = makeFittedApplication(
        argc, argv, QSize(MainWindowUi::WindowWidth, MainWindowUi::WindowHeight));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The window against a simulated gimbal in the same process."));
    parser.addHelpOption();
    const QCommandLineOption faultOption(
        QStringLiteral("fault"),
        QStringLiteral("Misbehave once in a bootloader, as gimbal-sim --fault (see its --help), "
                       "e.g. y:block:3:drop or x:sync:silent."),
        QStringLiteral("AXIS:STEP[:BLOCK]:KIND"));
    parser.addOption(faultOption);
    parser.process(*app);

    SimulatedGimbal gimbal;
    if (parser.isSet(faultOption)) {
        SimulatedGimbal::Fault fault;
        QString why;
        if (!FaultPlan::parse(parser.value(faultOption), &fault, &why)) {
            std::fprintf(stderr, "Vantrel_Demo: --fault: %s\n", qPrintable(why));
            return 2;
        }
        gimbal.setFault(fault);
    }
    if (!gimbal.start()) {
        std::fputs("Vantrel_Demo: cannot open a pseudo-terminal for the simulated gimbal.\n",
                   stderr);
        return 1;
    }
    gimbal.setLogger([](const QString &line) { qDebug().noquote() << "gimbal:" << line; });
    // The window's scan finds only this port.
    PortList::setProvider([&gimbal] {
        return QList<PortEntry>{{gimbal.devicePath(), QString::fromUtf8(SimulatedPortName)}};
    });
    std::printf("Simulated gimbal on %s\n", qPrintable(gimbal.devicePath()));
    std::fflush(stdout);

    int code;
    {
        MainWindow window;
        window.setWindowFlags(Qt::FramelessWindowHint);
        placeOnScreen(&window);
        window.show();
        code = QApplication::exec();
    }
    PortList::setProvider({});
    gimbal.stop();
    return code;
}
