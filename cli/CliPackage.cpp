/*
 * Runs a PackageCheck with the checksum and keys of the command line, and finds the folder for the
 * images, writing warnings and problems to err.
 */
#include "cli/CliPackage.h"

#include "cli/CliText.h"
#include "upgrade/HeldFolder.h"
#include "upgrade/ImageFolder.h"
#include "upgrade/PackageCheck.h"
#include "upgrade/TrustedKeys.h"

#include <QDir>

// Key warnings are printed but don't decide the result. A refusal isn't explained here; the caller
// takes the reason from the check.
bool CliPackage::check(PackageCheck *check, const CommandLine &commandLine, FILE *err)
{
    // A damaged download passes the sizes but not its published checksum.
    check->setGivenSha256(commandLine.sha256());
    const TrustedKeys keys =
        TrustedKeys::standard(commandLine.trustedKeys(), commandLine.requireSignature());
    for (const QString &warning : keys.warnings())
        CliText::writeLine(err, warning);
    check->setTrustedKeys(keys);
    return check->run();
}

// An empty result means there is no folder and the upgrade can't go on; a problem reported along
// with a folder is only a note.
QString CliPackage::imageFolder(FILE *err)
{
    QString problem;
    const QString folder = ImageFolder::base(&problem);
    // What runs of this tool that were killed left there.
    HeldFolder::removeLeftovers(folder, {HeldFolder::UpgradePrefix, HeldFolder::PackagePrefix});
    if (folder.isEmpty())
        CliText::writeLine(err, CliText::noImageFolder(problem));
    else if (!problem.isEmpty())
        CliText::writeLine(err, QStringLiteral("Note: %1; the images go to %2.")
                                    .arg(problem, QDir::toNativeSeparators(folder)));
    return folder;
}
