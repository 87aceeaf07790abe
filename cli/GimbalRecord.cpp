#include "cli/GimbalRecord.h"

QString GimbalRecord::resultName(Result result)
{
    switch (result) {
    case Result::Ok:
        return QStringLiteral("ok");
    case Result::Stopped:
        return QStringLiteral("stopped");
    case Result::Failed:
        break;
    }
    return QStringLiteral("failed");
}
