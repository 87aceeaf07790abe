#include "cli/ProgressBar.h"

#include <QByteArray>
#include <QtGlobal>

#if defined(Q_OS_WIN)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr int BarWidth = 30; // characters between the brackets
constexpr int MaxPercent = 100;

} // namespace

ProgressBar::ProgressBar(const QString &label, bool terminal, FILE *out)
    : label(label), terminal(terminal), out(out)
{
}

bool ProgressBar::stdoutIsTerminal()
{
#if defined(Q_OS_WIN)
    return _isatty(_fileno(stdout)) != 0;
#else
    return isatty(STDOUT_FILENO) != 0;
#endif
}

void ProgressBar::start()
{
    active = true;
    value = -1;
    printedTenth = -1;
    setValue(0);
}

void ProgressBar::setValue(int percent)
{
    percent = qBound(0, percent, MaxPercent);
    if (!active || percent == value)
        return;
    value = percent;
    draw();
}

void ProgressBar::draw()
{
    if (terminal) {
        const int filled = value * BarWidth / MaxPercent;
        const QByteArray bar = QByteArray(filled, '#') + QByteArray(BarWidth - filled, '.');
        std::fprintf(out, "\r%s [%s] %3d%%", label.toLocal8Bit().constData(), bar.constData(),
                     value);
    } else {
        // A log needs no hundred lines: one for each tenth reached.
        const int tenth = value / 10;
        if (tenth == printedTenth)
            return;
        printedTenth = tenth;
        std::fprintf(out, "%s: %d%%\n", label.toLocal8Bit().constData(), value);
    }
    std::fflush(out);
}

void ProgressBar::end()
{
    if (!active)
        return;
    active = false;
    if (terminal) {
        std::fputc('\n', out);
        std::fflush(out);
    }
}
