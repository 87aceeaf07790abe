#include "app/TraceFailureNotice.h"

#include "app/MainWindow.h"
#include "i18n/Texts.h"
#include "port/TraceSink.h"

#include <QMessageBox>

TraceFailureNotice::TraceFailureNotice(const std::shared_ptr<TraceSink> &trace, MainWindow *window)
    : QObject(window), window(window), file(trace->fileName())
{
    // Heard on the Worker's thread that wrote; noted on the window's.
    const QPointer<TraceFailureNotice> self(this);
    trace->setFailureHandler([self](const QString &why) {
        if (self)
            QMetaObject::invokeMethod(
                self.data(), [self, why] { self->failed(why); }, Qt::QueuedConnection);
    });
    connect(window, &MainWindow::jobEnded, this, &TraceFailureNotice::jobEnded);
}

QString TraceFailureNotice::text(const QString &language, const QString &file, const QString &why)
{
    if (isChineseLanguage(language))
        return QStringLiteral("无法完整写入跟踪文件 %1：%2\n操作本身不受影响。").arg(file, why);
    return QStringLiteral("The trace %1 could not be written to its end: %2\nThe job itself was "
                          "not affected.")
        .arg(file, why);
}

void TraceFailureNotice::failed(const QString &why)
{
    failure = why;
    failureNoted = true;
}

void TraceFailureNotice::jobEnded()
{
    // The job's own result is shown first; the box follows once it is.
    QMetaObject::invokeMethod(this, &TraceFailureNotice::tellNow, Qt::QueuedConnection);
}

void TraceFailureNotice::tellNow()
{
    if (!failureNoted || told)
        return;
    told = true;
    const QString language = window ? window->currentLanguage() : englishLanguage();
    QMessageBox::warning(window, QStringLiteral("Vantrel_Tool"), text(language, file, failure));
}
