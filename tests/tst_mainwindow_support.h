#pragma once

// Shared fixture of the main window tests: their main(), a private working
// directory for the settings file, a window whose dialogs are answered by the
// test, and helpers to reach widgets by object name and compare pictures.

#include "app/HighDpi.h"
#include "app/MainWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// Before the application object, as the tool's main() does. Offscreen reports
// 100 DPI where a desktop at 100 % reports 96, which the window would take
// for a scale of 104 %: a run that names no font DPI of its own gets 96.
inline void prepareWindowTestApplication()
{
    if (!qEnvironmentVariableIsSet("QT_FONT_DPI"))
        qputenv("QT_FONT_DPI", "96");
    enableHighDpiScaling();
}

// QTEST_MAIN for the tests that show the window.
#define WINDOW_TEST_MAIN(TestObject)                                                               \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        prepareWindowTestApplication();                                                            \
        QApplication app(argc, argv);                                                              \
        TestObject test;                                                                           \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&test, argc, argv);                                                    \
    }

// Makes a fresh temporary directory the working directory for its lifetime,
// so no real languageConfig.ini is read or written.
class WorkingDirectory
{
public:
    WorkingDirectory() : previous(QDir::currentPath()) { QDir::setCurrent(dir.path()); }
    ~WorkingDirectory() { QDir::setCurrent(previous); }
    WorkingDirectory(const WorkingDirectory &) = delete;
    WorkingDirectory &operator=(const WorkingDirectory &) = delete;

    bool isValid() const { return dir.isValid() && QDir::currentPath() == QDir(dir.path()).path(); }
    QString filePath(const QString &name) const { return dir.filePath(name); }
    QString settingsFile() const { return filePath(QStringLiteral("languageConfig.ini")); }

    // Writes the language entry the way the tool itself stores it.
    void storeLanguage(const QString &value) const
    {
        QSettings settings(settingsFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("language"), value);
    }
    QString storedLanguage() const
    {
        QSettings settings(settingsFile(), QSettings::IniFormat);
        return settings.value(QStringLiteral("language")).toString();
    }
    QByteArray settingsBytes() const
    {
        QFile file(settingsFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir dir;
    QString previous;
};

// The real window; the file dialog and the close question are answered by
// the test instead of a modal dialog.
class TestWindow : public MainWindow
{
public:
    QString nextFile;
    int fileQuestions = 0;
    bool closeAnswer = false;
    int closeQuestions = 0;
    // Shows the window's own close question instead of answering it.
    bool realCloseQuestion = false;

    // How many receivers a signal of the window has, e.g. SIGNAL(doCloseSerial()).
    int receiverCount(const char *signal) const { return receivers(signal); }

protected:
    bool confirmCloseDuringUpgrade() override
    {
        ++closeQuestions;
        if (realCloseQuestion)
            return MainWindow::confirmCloseDuringUpgrade();
        return closeAnswer;
    }
    QString chooseFirmwareFile() override
    {
        ++fileQuestions;
        return nextFile;
    }
};

// How the file field shows a path the dialog returned: with Windows'
// separators there (Qt's dialogs return forward slashes).
inline QString shownPath(const QString &path)
{
#if defined(Q_OS_WIN)
    return QString(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
#else
    return path;
#endif
}

template <class T> T *child(const QObject &window, const char *name)
{
    T *widget = window.findChild<T *>(QString::fromLatin1(name));
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

inline QImage normalised(const QImage &image)
{
    return image.convertToFormat(QImage::Format_ARGB32);
}

// True when the label shows exactly the picture at path (which must exist).
inline bool showsPixmap(const QLabel *label, const QString &path)
{
    const QPixmap expected(path);
    const QPixmap shown = label->pixmap(Qt::ReturnByValue);
    return !expected.isNull() && !shown.isNull() &&
           normalised(shown.toImage()) == normalised(expected.toImage());
}

// True when the icon draws the picture at path at the picture's own size.
inline bool showsIcon(const QIcon &icon, const QString &path)
{
    const QPixmap expected(path);
    if (expected.isNull() || icon.isNull())
        return false;
    return normalised(icon.pixmap(expected.size()).toImage()) == normalised(expected.toImage());
}

// The status button's style sheet for one pill, as the tool must write it.
inline QString pillStyleSheet(const QString &image)
{
    return QStringLiteral("QPushButton{border-image: url(") + image +
           QStringLiteral(");}QPushButton:hover{border-image: url(") + image +
           QStringLiteral(");}QPushButton:pressed{border-image: url(") + image +
           QStringLiteral(");}");
}

inline QString textOf(const QObject &window, const char *name)
{
    QObject *object = window.findChild<QObject *>(QString::fromLatin1(name));
    if (!object)
        qFatal("no widget %s", name);
    return object->property("text").toString();
}

// A new window in the given language, shown; the caller deletes it.
inline TestWindow *shownWindow(const WorkingDirectory &cwd, const QString &language)
{
    cwd.storeLanguage(language);
    auto *window = new TestWindow;
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        qFatal("the window is not shown");
    return window;
}

// The device pixels of a grab of window that cover widget, grown by margin
// logical pixels on each side.
inline QRect devicePixels(const QWidget &window, const QWidget *widget, qreal ratio, int margin = 0)
{
    const QRectF area = QRectF(QRectF(widget->mapTo(&window, QPoint(0, 0)), QSizeF(widget->size())))
                            .adjusted(-margin, -margin, margin, margin);
    return QRect(QPoint(qFloor(area.left() * ratio), qFloor(area.top() * ratio)),
                 QPoint(qCeil(area.right() * ratio) - 1, qCeil(area.bottom() * ratio) - 1));
}
