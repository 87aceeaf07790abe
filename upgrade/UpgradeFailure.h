#pragma once

#include <QMetaType>
#include <QString>

// Where a failed upgrade stopped and why. Built where that is known: the
// uploader for the steps of its exchange, the upgrade sequence for the
// package, the image folder, the port and a stop.
struct UpgradeFailure
{
    enum class Step {
        None,      // nothing failed
        Package,   // the package failed its check; code is the FirmwarePackage::Check
        Checksum,  // its published SHA-256; code is the PackageChecksum::Problem
        Split,     // the images could not be written to a folder of their own
        Port,      // the port would not open
        Sync,      // the bootloader's synchronisation
        Name,      // the image file's name does not end in ".bin"
        ImageOpen, // the image file would not open, or is shorter than its length field
        Erase,     // the erase of the axis's flash
        Block,     // the program block numbered block
        ImageRead, // a read of the image file
        Stopped,   // a stop was requested; code 0 when it came between two axes
    };

    int axis = -1;          // 0 x, 1 y, 2 z; -1 before any axis
    Step step = Step::None; // where it stopped
    int block = 0;          // for Step::Block, counted from 1
    int code = 0;           // the uploader's result code (0 for Split, the check for Package)

    bool failed() const { return step != Step::None; }
    // Before any byte of the upgrade went to the gimbal.
    bool beforeSending() const
    {
        return step == Step::Package || step == Step::Checksum || step == Step::Split;
    }
    // Stopped once the axis before had completed, before anything of axis was sent.
    bool beforeAxis() const { return step == Step::Stopped && code == 0; }
    // The package, not the computer or the gimbal, was at fault.
    bool packageRefused() const { return step == Step::Package || step == Step::Checksum; }

    // How it failed, for a person, to follow "The upgrade failed" or "was
    // refused": e.g. "on the y axis at block 3: the bootloader did not answer
    // in time (result -138)", or "before anything was sent: ...".
    QString describe() const;

    bool operator==(const UpgradeFailure &other) const
    {
        return axis == other.axis && step == other.step && block == other.block &&
               code == other.code;
    }
    bool operator!=(const UpgradeFailure &other) const { return !(*this == other); }
};

Q_DECLARE_METATYPE(UpgradeFailure)
