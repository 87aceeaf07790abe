#pragma once

#include <QString>

// What is known of one gimbal after a run on several: who it is, what it ran
// before and after, and how its upgrade ended. One line of the summary and
// one record of the report.
struct GimbalRecord
{
    enum class Result { Ok, Failed, Stopped, Skipped };
    // Whether the firmware after the command is known to be the one asked for.
    enum class Verified { Unknown, Yes, No };

    QString time; // when the result was known, UTC, ISO 8601
    QString toolVersion;
    QString package;
    QString packageSha256;
    QString port;
    QString portDescription;
    QString serial;
    QString hardware;
    QString firmwareBefore;
    QString firmwareAfter;
    Result result = Result::Failed;
    QString failure;     // the failure's description; empty when ok
    QString failureAxis; // x, y or z; empty before any axis
    QString failureStep; // the step's name, e.g. sync or block
    double seconds = 0;
    // Written after the fifteen above, in this order: readers of older
    // reports find those where they were.
    // A random UUID, the record's own: a server that gets it twice (a
    // delivery retried after a crash) sees the same record.
    QString recordId;
    QString station;
    QString operatorName;
    QString batch;
    QString command; // upgrade, calibrate or info
    QString portLocation;
    QString expectedFirmware;
    Verified verified = Verified::Unknown;
    bool duplicateSerial = false;
    QString signedBy; // the package's signer's key id; empty when unsigned

    static QString resultName(Result result);       // ok, failed, stopped, skipped
    static QString verifiedName(Verified verified); // yes, no, unknown
    // A fresh record_id.
    static QString newRecordId();
};
