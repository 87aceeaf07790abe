#pragma once

class QFile;
class QString;

// What a record needs to survive a power cut once it counts as written: for
// the report, the outbox and the files beside them alike.
namespace DiskSync {

// Flushes file and hands what was written to the disk, not only to the
// system (fsync, or _commit on Windows); false when either fails.
bool file(QFile &file);

// A new file's name is in its folder only once the folder is synced too
// (POSIX; Windows keeps the name with the file).
void folderOf(const QString &path);

} // namespace DiskSync
