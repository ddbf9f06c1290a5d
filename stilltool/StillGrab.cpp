// stillgrab <in.braw> <out.png> <libraries-dir> [eighth|quarter|half]
//
// Writes one still of a Blackmagic RAW clip, about a tenth of the way in,
// as an sRGB PNG. The decoder is the plug-in in <libraries-dir>, loaded by
// its absolute path only: the library search path is never consulted, so no
// library lying in the working folder or named by LD_LIBRARY_PATH can stand
// in for it. Failure shows only as the exit status and one short line on
// standard error; standard output stays empty.
#include "StillBackend.h"
#include "WritePng.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace stillgrab;

// Set once before the first job exists; read by processComplete.
std::string g_outputPath;

class ThumbCallback final : public Callback {
public:
    std::uint32_t scale = scaleEighth;
    // Read only after flushJobs has returned, so it needs no lock.
    bool written = false;

    void readComplete(Job* job, Status result, Frame* frame) override
    {
        if (result == ok && frame) {
            (void)frame->setResolutionScale(scale);
            if (frame->setResourceFormat(formatRGBAU8) == ok) {
                Job* decode = nullptr;
                if (frame->createJobDecodeAndProcessFrame(&decode) == ok) {
                    if (decode && decode->submit() != ok)
                        decode->release();
                } else if (decode) {
                    decode->release();
                }
            }
        }
        if (job)
            job->release();
    }

    void processComplete(Job* job, Status result, ProcessedImage* image) override
    {
        if (result == ok && image) {
            std::uint32_t width = 0, height = 0, size = 0;
            void* pixels = nullptr;
            if (image->width(&width) == ok && image->height(&height) == ok && image->resourceSizeBytes(&size) == ok
                && image->resource(&pixels) == ok)
                written = writePng(g_outputPath.c_str(), width, height, size, pixels);
        }
        if (job)
            job->release();
    }
};

void say(const char* line)
{
    std::fputs(line, stderr);
    std::fputc('\n', stderr);
}

// Only its owner (root or the user running us) may change what we load:
// the file itself and the folder that holds it, so nobody can swap the file
// out from under us either.
bool ownedAndClosed(const struct stat& st)
{
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return false;
    return st.st_uid == 0 || st.st_uid == ::geteuid();
}

// The decoder's factory from the libraries folder, or none.
//
// The plug-in is opened once, never through a link, and what was opened is
// checked and loaded: dlopen goes through this process's own descriptor, so
// the file checked is the file mapped, whatever happens to the name between.
Factory* loadFactory(const char* librariesDir, void** handle)
{
    char resolved[PATH_MAX];
    if (!librariesDir || !*librariesDir || !::realpath(librariesDir, resolved))
        return nullptr;
    const std::string folder(resolved);
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return nullptr;
    struct stat folderStat {};
    const bool folderSound = ::fstat(folderFd, &folderStat) == 0 && ownedAndClosed(folderStat);
    const int fd = folderSound
                       ? ::openat(folderFd, pluginFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                       : -1;
    ::close(folderFd);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !ownedAndClosed(st)) {
        ::close(fd);
        return nullptr;
    }
    const std::string opened = "/proc/self/fd/" + std::to_string(fd);
    void* library = ::dlopen(opened.c_str(), RTLD_NOW | RTLD_LOCAL);
    // The loader holds its own mapping: the descriptor is not needed again.
    ::close(fd);
    if (!library)
        return nullptr;
    auto version = reinterpret_cast<VersionFunction>(::dlsym(library, versionSymbol));
    auto create = reinterpret_cast<FactoryFunction>(::dlsym(library, factorySymbol));
    Factory* factory = (version && create && version() == backendVersion) ? create(folder.c_str()) : nullptr;
    if (!factory) {
        ::dlclose(library);
        return nullptr;
    }
    *handle = library;
    return factory;
}

// Frame 0 for clips of ten frames or fewer, else a tenth of the way in.
std::uint64_t frameIndexFor(std::uint64_t count)
{
    return count <= 10 ? 0 : count / 10;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        say("Usage: stillgrab <in.braw> <out.png> <libraries-dir> [eighth|quarter|half]");
        return 2;
    }
    const std::string input = argv[1];
    g_outputPath = argv[2];
    const std::string librariesDir = argv[3];
    ThumbCallback callback;
    if (argc > 4) {
        // Exact words only: "HALF" keeps the eighth.
        if (std::strcmp(argv[4], "quarter") == 0)
            callback.scale = scaleQuarter;
        else if (std::strcmp(argv[4], "half") == 0)
            callback.scale = scaleHalf;
    }

    void* library = nullptr;
    Factory* factory = nullptr;
    Codec* codec = nullptr;
    Clip* clip = nullptr;
    bool reachedEnd = false;

    do {
        factory = loadFactory(librariesDir.c_str(), &library);
        if (!factory) {
            say("no factory (bad libraries dir?)");
            break;
        }
        if (factory->createCodec(&codec) != ok || !codec) {
            codec = nullptr;
            say("no codec");
            break;
        }
        if (codec->openClip(input.c_str(), &clip) != ok || !clip) {
            clip = nullptr;
            say("open failed");
            break;
        }
        if (codec->setCallback(&callback) != ok) {
            say("callback failed");
            break;
        }
        std::uint64_t count = 0;
        if (clip->frameCount(&count) != ok)
            count = 0;
        Job* read = nullptr;
        if (clip->createJobReadFrame(frameIndexFor(count), &read) != ok || !read) {
            say("read job failed");
            break;
        }
        if (read->submit() != ok) {
            read->release();
            say("submit failed");
            break;
        }
        (void)codec->flushJobs();
        reachedEnd = true;
    } while (false);

    if (clip)
        clip->release();
    if (codec)
        codec->release();
    if (factory)
        factory->release();
    // The plug-in stays mapped until exit: a decoder may still hold threads
    // of its own that run its code while the process winds down.
    (void)library;
    return reachedEnd && callback.written ? 0 : 1;
}
