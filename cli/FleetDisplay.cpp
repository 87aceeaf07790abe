/*
 * Shows the progress of a run's jobs either as a block of terminal lines redrawn in place or as
 * log lines added one after another. A job's changed signal leads to onChanged(), which in a log
 * writes a line when something worth telling has changed, and on a terminal redraws at once for a
 * finished job or else starts a short timer. redraw() finds its way back to the top of the block
 * from the line lengths and width kept by the drawing before. Once end() has run, job changes and
 * redraws are ignored. summary() uses none of this state, only the jobs it is given.
 */
#include "cli/FleetDisplay.h"

#include "cli/CliText.h"
#include "cli/Console.h"
#include "cli/GimbalJob.h"
#include "port/PrintableText.h"
#include "upgrade/FirmwarePackage.h"

#include <QStringList>

#if defined(Q_OS_WIN)
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

// Redraws of the terminal lines are gathered over this long.
constexpr int RedrawMs = 100;
// Width of the serial number's column: a serial of the usual length fits.
constexpr int SerialWidth = 16;
// Terminal width when the system does not say.
constexpr int DefaultWidth = 80;
// How often the terminal's width is looked at, so a resize redraws.
constexpr int ResizeCheckMs = 250;
// Marks a text cut short.
const QChar Ellipsis(0x2026);

// Erases the row the cursor is on, so a shorter line leaves nothing behind of a longer one it
// replaces.
const char *const ClearLine = "\x1b[2K";

using Phase = GimbalJob::Phase;
using Result = GimbalRecord::Result;

QString orDash(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("-") : text;
}

QString seconds(double value)
{
    return QStringLiteral("%1 s").arg(value, 0, 'f', 1);
}

// The firmware column: before -> after for a completed upgrade (also one
// that ended with another firmware than expected), else what was read.
QString firmware(const GimbalRecord &r, bool upgrade)
{
    // A failure at the verify step also gets the arrow, with a question mark when no version was
    // read afterwards.
    if (upgrade && (r.result == Result::Ok || r.failureStep == QLatin1String("verify")))
        return orDash(r.firmwareBefore) + QStringLiteral(" -> ") +
               (r.firmwareAfter.isEmpty() ? QStringLiteral("?") : r.firmwareAfter);
    return orDash(r.firmwareBefore);
}

// Where a job stands, in a few words.
QString state(const GimbalJob *job)
{
    const GimbalRecord &r = job->record();
    switch (job->phase()) {
    case Phase::Waiting:
        return QStringLiteral("waiting");
    case Phase::Identity:
        return QStringLiteral("reading the identity");
    case Phase::Calibrating:
        return QStringLiteral("calibrating %1%").arg(job->percent());
    case Phase::Upgrading:
        if (job->axis() < 0)
            return QStringLiteral("starting the upgrade");
        return QStringLiteral("%1 axis %2%")
            .arg(FirmwarePackage::axisLetter(job->axis()))
            .arg(job->percent());
    case Phase::IdentityAfter:
        return QStringLiteral("upgraded, reading the identity again");
    case Phase::Done:
        break;
    }
    // Tested before the result, so a repeat never shows a result or a time.
    if (job->isRepeat())
        return QStringLiteral("already done in this run, left as it is");
    // The result name must stay first and the seconds last: statePieces() takes this text apart by
    // the lengths of those two.
    QString line = GimbalRecord::resultName(r.result);
    if (r.result == Result::Skipped)
        line += QStringLiteral(", firmware %1 already").arg(r.firmwareBefore);
    else if (r.result == Result::Ok && job->kind() == GimbalJob::Task::Upgrade)
        line += QStringLiteral(", firmware ") + firmware(r, true);
    else if (r.result == Result::Ok && job->kind() == GimbalJob::Task::Info)
        line += QStringLiteral(", firmware %1, hardware %2").arg(r.firmwareBefore, r.hardware);
    else if (!r.failure.isEmpty())
        line += QStringLiteral(": ") + r.failure;
    return line + QStringLiteral(" (") + seconds(r.seconds) + QLatin1Char(')');
}

using Piece = FleetDisplay::Piece;

// Where a job stands, as pieces of a line: the same words as state().
QList<Piece> statePieces(const GimbalJob *job)
{
    const GimbalRecord &r = job->record();
    switch (job->phase()) {
    case Phase::Calibrating:
        return {{QStringLiteral("calibrating "), true},
                {QStringLiteral("%1%").arg(job->percent()), false}};
    case Phase::Upgrading:
        // With no axis to show there is no number to protect, so the text goes out below as one
        // cuttable piece.
        if (job->axis() < 0)
            break;
        return {{QStringLiteral("%1 axis %2%")
                     .arg(FirmwarePackage::axisLetter(job->axis()))
                     .arg(job->percent()),
                 false}};
    case Phase::Done: {
        if (job->isRepeat())
            break;
        // The middle is what remains between the two ends: in a text of 40 characters with a
        // result of 6 and a time of 8, such as " (3.0 s)", it is the 26 characters from position
        // 6.
        const QString full = state(job);
        const QString result = GimbalRecord::resultName(r.result);
        const QString time = QStringLiteral(" (") + seconds(r.seconds) + QLatin1Char(')');
        // result, then the words, then the time.
        return {{result, false},
                {full.mid(result.size(), full.size() - result.size() - time.size()), true},
                {time, false}};
    }
    default:
        break;
    }
    return {{state(job), true}};
}

// text cut to at most length characters, the cut marked.
QString cut(const QString &text, int length)
{
    if (text.size() <= length)
        return text;
    // The mark counts towards the length: abcdef cut to 4 is abc and the mark. A length of zero or
    // less gives an empty text, which fitLine() relies on when it takes away more than there is.
    return length <= 0 ? QString() : text.left(length - 1) + Ellipsis;
}

} // namespace

FleetDisplay::FleetDisplay(bool terminal, FILE *out, QObject *parent)
    : QObject(parent), terminal(terminal), out(out)
{
#if defined(Q_OS_WIN)
    // Redrawing in place needs the console to read escape sequences; where it
    // cannot, the lines of a log are shown instead.
    if (this->terminal) {
        HANDLE console = HANDLE(::_get_osfhandle(::_fileno(out)));
        DWORD mode = 0;
        // The member is named through this because the parameter of the same name hides it. If
        // either call fails, the display works as a log from here on.
        this->terminal = ::GetConsoleMode(console, &mode) &&
                         ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
#endif
    // The timer is started only when it is not already running, so a steady stream of changes is
    // drawn at this interval and cannot keep pushing the drawing back.
    redrawTimer.setSingleShot(true);
    redrawTimer.setInterval(RedrawMs);
    connect(&redrawTimer, &QTimer::timeout, this, &FleetDisplay::redraw);
    if (this->terminal) {
        resizeTimer.setInterval(ResizeCheckMs);
        connect(&resizeTimer, &QTimer::timeout, this, [this] {
            // Zero columns means nothing has been drawn yet, so there is nothing to correct.
            if (drawnColumns != 0 && width() != drawnColumns)
                redraw();
        });
        resizeTimer.start();
    }
}

FleetDisplay::~FleetDisplay() = default;

void FleetDisplay::add(const GimbalJob *job)
{
    jobs.append(job);
    seen.insert(job, Seen());
    // The port column only grows, and is measured on the printable text because that is what gets
    // shown.
    portWidth = qMax(portWidth, printableText(job->record().port).size());
    connect(job, &GimbalJob::changed, this, [this, job] { onChanged(job); });
    // The job's present state has sent no signal to this display, so it is reported by hand. In a
    // log this writes the job's first line.
    onChanged(job);
}

void FleetDisplay::setStatus(const QString &text)
{
    status = text;
    if (terminal) {
        if (!redrawTimer.isActive())
            redrawTimer.start();
    } else if (status != printedStatus) {
        // Remembering the last text written keeps a status that is set again unchanged from
        // filling the log with copies.
        printedStatus = status;
        write(status + QLatin1Char('\n'));
    }
}

void FleetDisplay::forgetDrawing()
{
    // With no lengths kept, redraw() skips the move upwards and starts at the cursor. Lines drawn
    // before stay where they are.
    drawnLengths.clear();
}

void FleetDisplay::end()
{
    if (ended)
        return;
    redrawTimer.stop();
    resizeTimer.stop();
    if (terminal)
        redraw();
    // Set only after the last drawing, because redraw() does nothing once this is true.
    ended = true;
}

void FleetDisplay::onChanged(const GimbalJob *job)
{
    if (ended)
        return;
    if (!terminal) {
        eventLines(job, seen[job]);
        return;
    }
    // A result is shown at once; progress is gathered.
    if (job->isDone())
        redraw();
    else if (!redrawTimer.isActive())
        redrawTimer.start();
}

void FleetDisplay::eventLines(const GimbalJob *job, Seen &s)
{
    const int phase = int(job->phase());
    // Progress is logged by tens: going from 37 to 39 percent stays in step 3 and writes nothing,
    // while 40 starts step 4.
    const int tenth = job->percent() / 10;
    const QString prefix = printableText(job->record().port) + QStringLiteral(": ");
    // Written once, on entering the upgrade, and before s.phase is updated below, since the test
    // needs the old phase.
    if (phase != s.phase && job->phase() == Phase::Upgrading) {
        const GimbalRecord &r = job->record();
        write(prefix + QStringLiteral("serial %1, firmware %2, hardware %3\n")
                           .arg(orDash(r.serial), orDash(r.firmwareBefore), orDash(r.hardware)));
    }
    // A finished job gets no further line when only its percentage changes. The starting phase of
    // -1 matches no real one, so a new job gets past this test.
    if (phase == s.phase && job->axis() == s.axis && (tenth == s.tenth || job->isDone()))
        return;
    s.phase = phase;
    s.axis = job->axis();
    s.tenth = tenth;
    write(prefix + state(job) + QLatin1Char('\n'));
}

QString FleetDisplay::fitLine(const QString &port, int portWidth, const QString &serial,
                              const QList<Piece> &pieces, int columns)
{
    // One column stays free, so that a full line does not reach the terminal's edge and wrap.
    const int room = qMax(1, columns - 1);
    QString portText = port;
    QString serialText = serial;
    int serialWidth = SerialWidth + 2;
    QList<Piece> parts = pieces;
    // Captures by reference, so each step below measures what the steps before it have left.
    const auto length = [&] {
        int total = qMax(portText.size(), portWidth) + 2 + serialWidth;
        for (const Piece &piece : qAsConst(parts))
            total += piece.text.size();
        return total;
    };
    // Descriptions first, the last one first.
    for (int i = parts.size() - 1; i >= 0 && length() > room; --i) {
        // At 80 columns the room is 79. A port column of 4 takes 6, the serial column 18, and 60
        // characters of pieces bring the total to 84, so the last cuttable piece loses 5. If it is
        // shorter than that it vanishes, and the next one to its left gives up the rest.
        if (parts[i].cuttable)
            parts[i].text = cut(parts[i].text, parts[i].text.size() - (length() - room));
    }
    // Then the serial number's column: its padding, then the serial number.
    if (length() > room)
        serialWidth = qMax(serialText.size() + 2, serialWidth - (length() - room));
    // The column's spare padding is gone by now, so the serial number itself is shortened. When
    // nothing of it is left, its two-space gap goes too.
    if (length() > room) {
        serialText = cut(serialText, serialText.size() - (length() - room));
        serialWidth = serialText.isEmpty() ? 0 : serialText.size() + 2;
    }
    // The port last, from its start: its end tells ports apart.
    if (length() > room)
        portWidth = portText.size();
    if (length() > room) {
        // The mark is part of what is kept: a port of 12 characters that is 4 too long becomes the
        // mark and its last 7 characters. At least the mark remains, even if the line is still too
        // long.
        const int keep = qMax(1, portText.size() - (length() - room));
        portText = Ellipsis + portText.right(keep - 1);
        portWidth = portText.size();
    }
    // leftJustified() pads but does not cut, so the widths worked out above must already allow for
    // the whole texts.
    QString line = portText.leftJustified(portWidth + 2) + serialText.leftJustified(serialWidth);
    for (const Piece &piece : qAsConst(parts))
        line += piece.text;
    return line;
}

QString FleetDisplay::liveLine(const GimbalJob *job, int portWidth, int columns)
{
    return fitLine(printableText(job->record().port), portWidth, orDash(job->record().serial),
                   statePieces(job), columns);
}

void FleetDisplay::redraw()
{
    if (ended)
        return;
    const int columns = width();
    QString text;
    if (!drawnLengths.isEmpty()) {
        // A terminal made narrower wraps what it shows: each line drawn
        // before now takes as many rows as it needs at the new width.
        int rows = 0;
        // A line of 79 characters drawn at 80 columns takes (79 + 49) / 50 = 2 rows once the
        // terminal is 50 wide. An empty line still takes one row. Too low a count would leave old
        // rows above the new block, and too high a count would overwrite finished lines.
        for (const int length : qAsConst(drawnLengths))
            rows += columns < drawnColumns ? qMax(1, (length + columns - 1) / columns) : 1;
        // Moves the cursor up by that many rows and back to the first column.
        text += QStringLiteral("\x1b[%1A\r").arg(rows);
    }
    // Finished gimbals leave their line above the running ones for good.
    QStringList live;
    for (const GimbalJob *job : qAsConst(jobs)) {
        Seen &s = seen[job];
        if (s.frozen)
            continue;
        const QString line = liveLine(job, portWidth, columns);
        if (job->isDone()) {
            // A frozen line is left out of drawnLengths, so later drawings never move up over it.
            // It goes into the text before the live lines, which puts it above them.
            s.frozen = true;
            text += QLatin1String(ClearLine) + line + QLatin1Char('\n');
        } else {
            live << line;
        }
    }
    if (!status.isEmpty()) {
        // Each part becomes a live line of its own, because drawnLengths must hold one entry per
        // line for the count of rows to be right.
        for (const QString &part : status.split(QLatin1Char('\n')))
            live << cut(part, columns - 1);
    }
    drawnLengths.clear();
    for (const QString &line : qAsConst(live)) {
        text += QLatin1String(ClearLine) + line + QLatin1Char('\n');
        drawnLengths << line.size();
    }
    // Lines drawn before and not drawn now are cleared.
    text += QLatin1String("\x1b[J");
    // Kept for the resize check and for working out how many rows the old lines now take.
    drawnColumns = columns;
    write(text);
}

void FleetDisplay::write(const QString &text)
{
    Console::write(out, text);
}

int FleetDisplay::width() const
{
#if defined(Q_OS_WIN)
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (::GetConsoleScreenBufferInfo(HANDLE(::_get_osfhandle(::_fileno(out))), &info))
        return qMax(20, int(info.srWindow.Right - info.srWindow.Left + 1));
#else
    struct winsize size;
    // A terminal may report zero columns when it does not know its size, and the default is used
    // then. Widths under 20 are treated as 20.
    if (::ioctl(::fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return qMax(20, int(size.ws_col));
#endif
    return DefaultWidth;
}

QStringList FleetDisplay::summary(const QList<const GimbalJob *> &jobs)
{
    QList<QStringList> rows;
    rows << QStringList{"Port", "Serial", "Firmware", "Result", "Seconds"};
    int ok = 0;
    int failed = 0;
    int stopped = 0;
    int skipped = 0;
    for (const GimbalJob *job : jobs) {
        // A repeat adds neither a row nor a count, so a gimbal already done in this run is not
        // counted again.
        if (job->isRepeat())
            continue;
        const GimbalRecord &r = job->record();
        const bool upgrade = job->kind() == GimbalJob::Task::Upgrade;
        rows << QStringList{printableText(r.port), orDash(r.serial), firmware(r, upgrade),
                            GimbalRecord::resultName(r.result), QString::number(r.seconds, 'f', 1)};
        // Each comparison adds 1 when true and 0 when false, so a row raises at most one of the
        // four counts.
        ok += r.result == Result::Ok;
        failed += r.result == Result::Failed;
        stopped += r.result == Result::Stopped;
        skipped += r.result == Result::Skipped;
    }
    // The headings are the first row, so a column is never narrower than its heading, even with no
    // jobs at all.
    QVector<int> widths(rows.first().size(), 0);
    for (const QStringList &row : qAsConst(rows)) {
        for (int i = 0; i < row.size(); ++i)
            widths[i] = qMax(widths[i], row.at(i).size());
    }
    QStringList lines;
    for (const QStringList &row : qAsConst(rows)) {
        QString line;
        for (int i = 0; i < row.size(); ++i) {
            // The seconds are numbers: aligned on the right.
            line += i + 1 == row.size() ? row.at(i).rightJustified(widths[i])
                                        : row.at(i).leftJustified(widths[i] + 2);
        }
        lines << line;
    }
    QString counts = QStringLiteral("%1 ok, %2 failed").arg(ok).arg(failed);
    // Skipped and stopped appear only when there are some, as in "3 ok, 1 failed, 2 skipped". The
    // first two counts are shown even at zero.
    if (skipped > 0)
        counts += QStringLiteral(", %1 skipped").arg(skipped);
    if (stopped > 0)
        counts += QStringLiteral(", %1 stopped").arg(stopped);
    lines << counts;
    return lines;
}
