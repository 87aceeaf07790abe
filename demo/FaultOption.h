#pragma once

#include "sim/SimulatedGimbal.h"

#include <QString>

// The demo's --fault, read as gimbal-sim reads its own: AXIS:STEP[:BLOCK]:KIND,
// e.g. y:block:3:drop (the third block after the last erase) or x:sync:silent, with gimbal-sim's
// default delay of a late answer and bytes of a wrong one. False, with the reason in why, for
// anything else.
bool parseFaultOption(const QString &text, SimulatedGimbal::Fault *fault, QString *why);
