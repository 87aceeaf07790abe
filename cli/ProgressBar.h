#pragma once

#include <QString>
#include <cstdio>

// Progress on standard output: on a terminal one bar with the percentage,
// redrawn in place; otherwise a plain line at every tenth, for logs.
class ProgressBar
{
public:
    ProgressBar(const QString &label, bool terminal, FILE *out = stdout);

    // Whether standard output is a terminal.
    static bool stdoutIsTerminal();

    // Shows 0% and begins the line.
    void start();
    // Values above 100 show as 100, below 0 as 0.
    void setValue(int percent);
    // Ends the bar's line so that what follows starts on a line of its own.
    void end();

    bool isActive() const { return active; }

private:
    void draw();

    QString label;
    bool terminal;
    FILE *out;
    int value = -1;
    int printedTenth = -1;
    bool active = false;
};
