#include "clipcheck/NameFolding.h"

#include "foundation/PathText.h"
#include "foundation/VolumeFacts.h"

#include <QStringList>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#ifndef FS_CASEFOLD_FL
#define FS_CASEFOLD_FL 0x40000000
#endif

namespace tolvane::NameFolding {

namespace {

bool hasOption(const QString& options, const QString& word)
{
    for (const QString& o : options.split(u','))
        if (o.trimmed() == word)
            return true;
    return false;
}

bool folderFlagSet(const QString& folder)
{
    const int fd = ::open(PathText::native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    const bool known = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
    return known && (flags & FS_CASEFOLD_FL);
}

} // namespace

bool foldsCase(const QString& fileSystem, const QString& mountOptions, bool folderFoldsCase)
{
    const QString fs = fileSystem.toLower();
    if (fs == u"vfat" || fs == u"msdos" || fs == u"fat" || fs == u"exfat" || fs == u"hfs")
        return true;
    // Mac OS Extended comes in a case-sensitive form (HFSX) that the type
    // name does not tell apart, so it is not taken to fold.
    // Linux's NTFS drivers keep case apart unless told otherwise.
    if (fs == u"ntfs" || fs == u"ntfs3" || fs == u"ntfs-3g")
        return hasOption(mountOptions, QStringLiteral("nocase"))
            || hasOption(mountOptions, QStringLiteral("ignore_case"));
    // These fold case per folder, and only where the folder says so.
    if (fs == u"ext4" || fs == u"f2fs" || fs == u"tmpfs")
        return folderFoldsCase;
    return false;
}

bool ofFolder(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    const auto facts = VolumeFactsReader::system().facts(folder);
    if (!facts)
        return false;
    const QString options = facts->mount.options + u',' + facts->mount.superOptions;
    return foldsCase(facts->fileSystem, options, folderFlagSet(folder));
}

} // namespace tolvane::NameFolding
