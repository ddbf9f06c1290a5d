#pragma once

#include <cstdint>

// The boundary between stillgrab and the decoder of Blackmagic RAW clips.
// The maker's SDK is a closed library, so it never links into the program:
// a plug-in in the application's own library folder implements these
// interfaces (the real one over the SDK, a fake one for the tests) and is
// loaded by its absolute path. The interfaces follow the SDK's own
// conventions: every call answers a status (0 is success), objects are
// released explicitly, and jobs report through the callback on the
// decoder's own threads.
namespace stillgrab {

using Status = std::int32_t;
inline constexpr Status ok = 0;
// What the SDK answers for an interface it does not implement.
inline constexpr Status notImplemented = static_cast<Status>(0x80000001u);
inline constexpr Status failed = static_cast<Status>(0x80004005u);

constexpr std::uint32_t fourCC(char a, char b, char c, char d)
{
    return (std::uint32_t(std::uint8_t(a)) << 24) | (std::uint32_t(std::uint8_t(b)) << 16)
           | (std::uint32_t(std::uint8_t(c)) << 8) | std::uint32_t(std::uint8_t(d));
}

// Decode resolutions and the one pixel format stillgrab asks for.
inline constexpr std::uint32_t scaleEighth = fourCC('e', 'i', 't', 'h');
inline constexpr std::uint32_t scaleQuarter = fourCC('q', 'r', 't', 'r');
inline constexpr std::uint32_t scaleHalf = fourCC('h', 'a', 'l', 'f');
inline constexpr std::uint32_t formatRGBAU8 = fourCC('r', 'g', 'b', 'a');

class Job {
public:
    virtual Status submit() = 0;
    virtual void release() = 0;

protected:
    virtual ~Job() = default;
};

// Valid only inside the callback that hands it out.
class Frame {
public:
    virtual Status setResolutionScale(std::uint32_t scale) = 0;
    virtual Status setResourceFormat(std::uint32_t format) = 0;
    // On failure *job may still hold a job, which the caller releases.
    virtual Status createJobDecodeAndProcessFrame(Job** job) = 0;

protected:
    virtual ~Frame() = default;
};

// Valid only inside the callback that hands it out; the pixels stay the
// decoder's.
class ProcessedImage {
public:
    virtual Status width(std::uint32_t* out) = 0;
    virtual Status height(std::uint32_t* out) = 0;
    virtual Status resourceSizeBytes(std::uint32_t* out) = 0;
    virtual Status resource(void** out) = 0;

protected:
    virtual ~ProcessedImage() = default;
};

// The program's side: called on the decoder's worker threads.
class Callback {
public:
    virtual void readComplete(Job* job, Status result, Frame* frame) = 0;
    virtual void processComplete(Job* job, Status result, ProcessedImage* image) = 0;

protected:
    virtual ~Callback() = default;
};

class Clip {
public:
    virtual Status frameCount(std::uint64_t* out) = 0;
    virtual Status createJobReadFrame(std::uint64_t index, Job** job) = 0;
    virtual void release() = 0;

protected:
    virtual ~Clip() = default;
};

class Codec {
public:
    virtual Status openClip(const char* path, Clip** clip) = 0;
    virtual Status setCallback(Callback* callback) = 0;
    // Returns once every submitted job and its callbacks have finished.
    virtual Status flushJobs() = 0;
    virtual void release() = 0;

protected:
    virtual ~Codec() = default;
};

class Factory {
public:
    virtual Status createCodec(Codec** codec) = 0;
    virtual void release() = 0;

protected:
    virtual ~Factory() = default;
};

// The plug-in's file name in the libraries folder and its two symbols.
inline constexpr const char* pluginFileName = "libstillgrab-braw.so";
inline constexpr const char* versionSymbol = "StillgrabBackendVersion";
inline constexpr const char* factorySymbol = "StillgrabCreateFactory";
// Raised whenever an interface above changes, so an old plug-in is refused
// instead of called through a vtable it does not have.
inline constexpr std::int32_t backendVersion = 1;

using VersionFunction = std::int32_t (*)();
// The libraries folder, absolute: the SDK's own libraries are loaded from
// there. None when the decoder cannot be made.
using FactoryFunction = Factory* (*)(const char* librariesDir);

} // namespace stillgrab
