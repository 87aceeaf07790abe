#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdio>

class GimbalJob;

// What the operator sees of a run on several gimbals. On a terminal: one
// line per running gimbal (port, serial number, axis, percent), redrawn in
// place, a finished one's result line left above them, and a status line
// under them when there is one. Otherwise (a file, a pipe) one line per
// event and no control characters. At the end a summary table.
class FleetDisplay : public QObject
{
    Q_OBJECT
public:
    explicit FleetDisplay(bool terminal, FILE *out = stdout, QObject *parent = nullptr);
    ~FleetDisplay() override;

    // The job is shown until the end; it must outlive the display's use of it.
    void add(const GimbalJob *job);
    // The counts of a station run and of the records sent, under the gimbals;
    // one line each.
    void setStatus(const QString &status);
    // Something else wrote to the terminal: the next drawing starts below it.
    void forgetDrawing();
    // Draws what is due now and stops redrawing.
    void end();

    // The table of every job: port, serial number, firmware before -> after,
    // result, seconds, and the counts.
    static QStringList summary(const QList<const GimbalJob *> &jobs);

    // A piece of a terminal line: words that may be cut short when the
    // line is too long, or a number (axis, percent, result, seconds) that
    // may not.
    struct Piece
    {
        QString text;
        bool cuttable = true;
    };
    // port, then serial in a column of its own, then the pieces, in fewer
    // than columns characters: descriptions are cut first, then the serial
    // number, the port last; the numbers stay whole.
    static QString fitLine(const QString &port, int portWidth, const QString &serial,
                           const QList<Piece> &pieces, int columns);
    // One line of a job as the terminal shows it.
    static QString liveLine(const GimbalJob *job, int portWidth, int columns);

private:
    struct Seen
    {
        int phase = -1;
        int axis = -1;
        int tenth = -1;
        bool frozen = false;
    };

    void onChanged(const GimbalJob *job);
    void redraw();
    void eventLines(const GimbalJob *job, Seen &seen);
    void write(const QString &text);
    int width() const;

    bool terminal;
    FILE *out;
    QList<const GimbalJob *> jobs;
    QHash<const GimbalJob *, Seen> seen;
    QString status;
    QString printedStatus;
    int portWidth = 0;
    // The lengths of the lines drawn last, which a narrower terminal may
    // have wrapped, and the width they were drawn at.
    QList<int> drawnLengths;
    int drawnColumns = 0;
    bool ended = false;
    QTimer redrawTimer;
    QTimer resizeTimer;
};
