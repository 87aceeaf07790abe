/*
 * Turns a failed step, its axis, its block and its result code into one English phrase. describe()
 * first deals with the failures that came before any sending, which have wording of their own; for
 * the rest it joins the place, from axisPhrase() and stepPhrase(), to the cause from
 * codeMeaning(). What code means depends on step, so the two must be read together.
 */
#include "upgrade/UpgradeFailure.h"

#include "upgrade/FirmwarePackage.h"
#include "upgrade/Orlenk_Uploader.h"
#include "upgrade/PackageChecksum.h"

#include <QStringList>
#include <cstring>

namespace {

using Step = UpgradeFailure::Step;

QString axisPhrase(int axis)
{
    // A failure that belongs to no axis gives an empty phrase, which describe() leaves out. The
    // test also keeps axisLetter() from being asked for an axis out of range.
    if (axis < 0 || axis >= FirmwarePackage::AxisCount)
        return QString();
    return QStringLiteral("on the %1 axis").arg(FirmwarePackage::axisLetter(axis));
}

QString stepPhrase(Step step, int block)
{
    switch (step) {
    case Step::Sync:
        return QStringLiteral("at sync");
    case Step::Erase:
        return QStringLiteral("at erase");
    case Step::Block:
        return QStringLiteral("at block %1").arg(block);
    case Step::Port:
        return QStringLiteral("while opening the port");
    case Step::Name:
    case Step::ImageOpen:
        return QStringLiteral("while opening its image file");
    case Step::ImageRead:
        return QStringLiteral("while reading its image file");
    case Step::Stopped:
        return QStringLiteral("because it was stopped");
    // The last three have returned from describe() before this is called, and None has no place to
    // tell.
    case Step::None:
    case Step::Package:
    case Step::Checksum:
    case Step::Split:
        break;
    }
    return QString();
}

QString systemError(int code)
{
    // strerror() takes the positive number, so -5 is looked up as 5 (EIO on Linux). Zero and above
    // are no negated system error and get the general phrase.
    return code < 0 ? QString::fromLocal8Bit(std::strerror(-code))
                    : QStringLiteral("unexpected result");
}

QString codeMeaning(Step step, int code)
{
    // These carry a negated system error number, which may equal one of the
    // bootloader's codes (EIO is 5).
    if (step == Step::ImageRead || step == Step::Stopped)
        return systemError(code);
    switch (code) {
    case Orlenk_Uploader::AckTimeout:
        return QStringLiteral("the bootloader did not answer in time");
    case Orlenk_Uploader::WrongAck:
        return QStringLiteral("the bootloader sent a wrong acknowledgement");
    case Orlenk_Uploader::FileOpenError:
        return QStringLiteral("the image file could not be opened");
    case Orlenk_Uploader::PortOrNameError:
        // One code serves two causes; only the step tells a wrong file name from a port that did
        // not open.
        return step == Step::Name ? QStringLiteral("the image file is not a .bin file")
                                  : QStringLiteral("the port could not be opened");
    default:
        break;
    }
    return systemError(code);
}

} // namespace

QString UpgradeFailure::describe() const
{
    const QString beforeSending = QStringLiteral("before anything was sent: ");
    // For this step and the next, code is no upload result but the value of an enum,
    // FirmwarePackage::Check here and PackageChecksum::Problem below. They must be handled before
    // codeMeaning() could take it for a bootloader or system code.
    if (step == Step::Package)
        return beforeSending + FirmwarePackage::describe(FirmwarePackage::Check(code), axis);
    if (step == Step::Checksum)
        return beforeSending + PackageChecksum::describe(PackageChecksum::Problem(code));
    if (step == Step::Split)
        return beforeSending + QStringLiteral("the package could not be cut into its images in "
                                              "the temporary directory");

    if (beforeAxis())
        return QStringLiteral("before the %1 axis: it was stopped before anything of that axis "
                              "was sent")
            .arg(FirmwarePackage::axisLetter(axis));

    QStringList place;
    // Empty phrases are dropped so that no stray blank is joined in. With an axis and block 12 the
    // text reads "on the ... axis at block 12: " and the meaning; with neither axis nor step the
    // meaning stands alone.
    for (const QString &phrase : {axisPhrase(axis), stepPhrase(step, block)}) {
        if (!phrase.isEmpty())
            place << phrase;
    }
    const QString meaning = QStringLiteral("%1 (result %2)").arg(codeMeaning(step, code)).arg(code);
    return place.isEmpty() ? meaning
                           : place.join(QLatin1Char(' ')) + QStringLiteral(": ") + meaning;
}
