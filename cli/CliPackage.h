#pragma once

#include "cli/CommandLine.h"

#include <QString>
#include <cstdio>

class PackageCheck;

// An upgrade's package as both paths take it before any port is opened:
// checked against what the command line gives, and a folder for its images.
namespace CliPackage {

// Runs check with the command line's SHA-256 (--sha256), trusted keys
// (--trusted-key, the configuration folders) and --require-signature; what
// the keys warn of goes to err first. True when the package may be flashed.
bool check(PackageCheck *check, const CommandLine &commandLine, FILE *err);

// The folder for the images (never the working directory), as ImageFolder
// chooses it, rid of the folders killed runs left in it. Empty when there is
// none, which is said on err, as is a folder other than the temporary
// location names.
QString imageFolder(FILE *err);

} // namespace CliPackage
