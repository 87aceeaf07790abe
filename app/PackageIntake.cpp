#include "app/PackageIntake.h"

#include "app/MainWindow.h"

#include <QDebug>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace {

const QString TraceOptionWord = QStringLiteral("--trace");

QStringList localFiles(const QMimeData *data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls())
        paths << (url.isLocalFile() ? url.toLocalFile() : QString());
    return paths;
}

} // namespace

PackageIntake::PackageIntake(MainWindow *window) : QObject(window), window(window)
{
    window->setAcceptDrops(true);
    window->installEventFilter(this);
}

QString PackageIntake::pick(const QStringList &paths)
{
    if (paths.size() != 1 || paths.first().isEmpty())
        return QString();
    const QFileInfo info(paths.first());
    if (!info.isFile() || info.suffix().compare(QLatin1String("bin"), Qt::CaseInsensitive) != 0)
        return QString();
    return info.absoluteFilePath();
}

QStringList PackageIntake::pathArguments(const QStringList &arguments)
{
    QStringList paths;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &word = arguments.at(i);
        if (word == TraceOptionWord)
            ++i;
        else if (!word.startsWith(QLatin1Char('-')))
            paths << word;
    }
    return paths;
}

void PackageIntake::takeArguments(const QStringList &arguments)
{
    const QString package = pick(pathArguments(QStringList{QString()} + arguments));
    if (package.isEmpty())
        return;
    qDebug().noquote() << "handed over" << package;
    window->choosePackage(package);
}

bool PackageIntake::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != window)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (!pick(localFiles(drag->mimeData())).isEmpty())
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const QString path = pick(localFiles(drop->mimeData()));
        if (path.isEmpty()) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        qDebug().noquote() << "dropped" << path;
        window->choosePackage(path);
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}
