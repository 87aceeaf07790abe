#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class MainWindow;

// A firmware package that comes from outside the file dialog: one .bin file
// dropped onto the window, or named on the command line at start
// ("Vantrel_Tool PATH.bin", as "Open with" starts it). Either is chosen
// exactly as the dialog would choose it; anything else is ignored.
class PackageIntake : public QObject
{
    Q_OBJECT
public:
    // Takes drops for window.
    explicit PackageIntake(MainWindow *window);

    // The package among paths: exactly one, an existing file whose name
    // ends in .bin (in any case); its absolute path, or empty.
    static QString pick(const QStringList &paths);
    // The words of the window's command line (the program first) that name
    // no option: what --trace takes is its own.
    static QStringList pathArguments(const QStringList &arguments);

public slots:
    // The arguments a second start handed over (SingleWindow), without the
    // program: their package, if any, is chosen.
    void takeArguments(const QStringList &arguments);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    MainWindow *window;
};
