#pragma once

#include "GimbalBootloader.h"

#include <QByteArray>
#include <QString>

// A bootloader fault as a command line gives it (gimbal-sim's --fault, the
// demo window's): AXIS:STEP[:BLOCK]:KIND, e.g. y:block:3:drop (the third block
// after the last erase) or x:sync:silent.
class FaultPlan
{
public:
    // A late answer's delay (and a flood's length) in ms, unless a caller says otherwise.
    static constexpr int DefaultLateMs = 2000;
    // What a wrong acknowledgement sends unless a caller says otherwise: 0x12 0x11.
    static QByteArray defaultWrongAck();

    // The fault, with the default delay and wrong acknowledgement; false, with
    // the reason in why (a sentence without the option's name), for anything else.
    static bool parse(const QString &text, GimbalBootloader::Fault *fault, QString *why);
};
