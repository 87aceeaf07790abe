#include "cli/GimbalRecord.h"

#include <QUuid>

QString GimbalRecord::resultName(Result result)
{
    switch (result) {
    case Result::Ok:
        return QStringLiteral("ok");
    case Result::Stopped:
        return QStringLiteral("stopped");
    case Result::Skipped:
        return QStringLiteral("skipped");
    case Result::Failed:
        break;
    }
    return QStringLiteral("failed");
}

QString GimbalRecord::verifiedName(Verified verified)
{
    switch (verified) {
    case Verified::Yes:
        return QStringLiteral("yes");
    case Verified::No:
        return QStringLiteral("no");
    case Verified::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QString GimbalRecord::newRecordId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}
