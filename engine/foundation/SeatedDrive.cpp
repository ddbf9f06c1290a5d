/*
 * Opens a folder on a seated drive by passing the stored root and identity to one walk, then turns
 * the walk's outcome into a descriptor or a worded error with its code.
 */
#include "foundation/SeatedDrive.h"

#include "foundation/FolderMaking.h"
#include "foundation/PathText.h"

#include <cstring>

namespace tolvane {

namespace {

QString words(int code)
{
    // The GNU call may return a fixed string and leave buffer untouched, so its return value is
    // what gets read.
    char buffer[256];
    return QString::fromLocal8Bit(::strerror_r(code, buffer, sizeof buffer)); // GNU form
}

} // namespace

SeatedDrive::SeatedDrive(QString root, DriveIdentity seated) : root_(std::move(root)), seated_(seated) {}

Result<Descriptor> SeatedDrive::openFolder(const QString& path, bool make, std::vector<QString>* created) const
{
    Descriptor opened;
    const FolderMaking::Outcome ended = FolderMaking::walkOnDrive(path, root_, seated_, make, created, &opened);
    if (ended.error == 0)
        return opened;
    // Tested before the general case because this message names the drive, not the path where the
    // walk ended.
    if (ended.error == awayCode)
        return fail(QStringLiteral("“%1” is not the drive that was seated — nothing is written there")
                        .arg(PathText::lastComponent(root_)),
                    awayCode);
    return fail(QStringLiteral("couldn't open “%1” — %2").arg(ended.at, words(ended.error)),
                ended.error);
}

} // namespace tolvane
