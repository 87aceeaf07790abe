#pragma once

#include <QStringList>

// The record's fields as a quality engineer's tools read them, in their
// order, written out here rather than taken from the code that writes them.
inline const QStringList RecordFields{"time",
                                      "tool_version",
                                      "package",
                                      "package_sha256",
                                      "port",
                                      "port_description",
                                      "serial",
                                      "hardware",
                                      "firmware_before",
                                      "firmware_after",
                                      "result",
                                      "failure",
                                      "failure_axis",
                                      "failure_step",
                                      "seconds",
                                      "record_id",
                                      "station",
                                      "operator",
                                      "batch",
                                      "command",
                                      "port_location",
                                      "expected_firmware",
                                      "verified",
                                      "duplicate_serial",
                                      "signed_by"};
