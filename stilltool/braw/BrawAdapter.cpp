// The stillgrab plug-in over the Blackmagic RAW SDK. It is built only when
// STILLGRAB_BRAW_SDK_DIR names the SDK's Linux "Include" folder (the header
// and its dispatch source); the SDK's own libraries are then loaded at run
// time from the libraries folder stillgrab hands over, never from the
// search path. This file only forwards: every call, status and object of
// the plug-in interface is the SDK's, one for one.
#include "../StillBackend.h"

#include "BlackmagicRawAPI.h"

#include <atomic>

namespace {

using namespace stillgrab;

// Only S_OK is mapped; any other HRESULT, S_FALSE included, passes through by value.
Status statusOf(HRESULT result)
{
    return result == S_OK ? ok : static_cast<Status>(result);
}

// Pairs one SDK job with the Job that stillgrab holds. The wrapper's address is stored in the SDK
// job as user data, which is how a callback that receives only the SDK's pointer finds its way
// back. release() ends both halves, and the private destructor keeps other code from deleting the
// wrapper alone.
class SdkJob final : public Job {
public:
    explicit SdkJob(IBlackmagicRawJob* job) : job_(job) { job_->SetUserData(this); }
    Status submit() override { return statusOf(job_->Submit()); }
    void release() override
    {
        job_->Release();
        delete this;
    }
    // The cast is unchecked, so this is right only for jobs whose user data the constructor above
    // has set. A null job or a failed lookup gives null.
    static SdkJob* of(IBlackmagicRawJob* job)
    {
        void* data = nullptr;
        if (!job || job->GetUserData(&data) != S_OK)
            return nullptr;
        return static_cast<SdkJob*>(data);
    }

private:
    ~SdkJob() override = default;
    IBlackmagicRawJob* job_;
};

// Borrows the SDK's frame: no reference is added or released. SdkCallback makes it on the stack,
// so it is usable only while readComplete runs.
class SdkFrame final : public Frame {
public:
    explicit SdkFrame(IBlackmagicRawFrame* frame) : frame_(frame) {}
    Status setResolutionScale(std::uint32_t scale) override
    {
        // The number goes to the SDK unchanged, so the scale and format constants of the plug-in
        // interface must have the SDK's own values.
        return statusOf(frame_->SetResolutionScale(static_cast<BlackmagicRawResolutionScale>(scale)));
    }
    Status setResourceFormat(std::uint32_t format) override
    {
        return statusOf(frame_->SetResourceFormat(static_cast<BlackmagicRawResourceFormat>(format)));
    }
    Status createJobDecodeAndProcessFrame(Job** job) override
    {
        IBlackmagicRawJob* made = nullptr;
        // The job is wrapped whenever the SDK made one, whatever the status says. A caller can
        // therefore get a failure together with a job it still has to release.
        const HRESULT result = frame_->CreateJobDecodeAndProcessFrame(nullptr, nullptr, &made);
        *job = made ? new SdkJob(made) : nullptr;
        return statusOf(result);
    }

private:
    IBlackmagicRawFrame* frame_;
};

// Borrowed in the same way as SdkFrame, for the length of processComplete; the memory resource()
// points to comes from the SDK's image, not from this wrapper.
class SdkImage final : public ProcessedImage {
public:
    explicit SdkImage(IBlackmagicRawProcessedImage* image) : image_(image) {}
    Status width(std::uint32_t* out) override { return statusOf(image_->GetWidth(out)); }
    Status height(std::uint32_t* out) override { return statusOf(image_->GetHeight(out)); }
    Status resourceSizeBytes(std::uint32_t* out) override { return statusOf(image_->GetResourceSizeBytes(out)); }
    Status resource(void** out) override { return statusOf(image_->GetResource(out)); }

private:
    IBlackmagicRawProcessedImage* image_;
};

// The SDK's callback, forwarding the two notifications stillgrab uses.
class SdkCallback final : public IBlackmagicRawCallback {
public:
    // Used without a null test by the two forwarding methods, so it must be set before the first
    // job runs.
    Callback* target = nullptr;

    void ReadComplete(IBlackmagicRawJob* job, HRESULT result, IBlackmagicRawFrame* frame) override
    {
        SdkFrame wrapped(frame);
        // A missing frame is passed on as null, not as a wrapper around null, so the target can
        // test the pointer itself.
        target->readComplete(SdkJob::of(job), statusOf(result), frame ? &wrapped : nullptr);
    }
    void ProcessComplete(IBlackmagicRawJob* job, HRESULT result, IBlackmagicRawProcessedImage* image) override
    {
        SdkImage wrapped(image);
        // SdkJob::of returns the same wrapper the create call handed out, so the target can
        // compare it with, or release it as, the job it knows.
        target->processComplete(SdkJob::of(job), statusOf(result), image ? &wrapped : nullptr);
    }
    void DecodeComplete(IBlackmagicRawJob*, HRESULT) override {}
    void TrimProgress(IBlackmagicRawJob*, float) override {}
    void TrimComplete(IBlackmagicRawJob*, HRESULT) override {}
    void SidecarMetadataParseWarning(IBlackmagicRawClip*, const char*, uint32_t, const char*) override {}
    void SidecarMetadataParseError(IBlackmagicRawClip*, const char*, uint32_t, const char*) override {}
    void PreparePipelineComplete(void*, HRESULT) override {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, LPVOID* out) override
    {
        // Cleared so that a caller that ignores the status does not go on with a stale pointer.
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }
    // References are not counted: the object is a member of SdkCodec and lives as long as that
    // does, so a Release from the SDK must not delete it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 0; }
    ULONG STDMETHODCALLTYPE Release() override { return 0; }
};

// Takes over the reference OpenClip returned and gives it back in release(), which also ends the
// wrapper.
class SdkClip final : public Clip {
public:
    explicit SdkClip(IBlackmagicRawClip* clip) : clip_(clip) {}
    Status frameCount(std::uint64_t* out) override { return statusOf(clip_->GetFrameCount(out)); }
    Status createJobReadFrame(std::uint64_t index, Job** job) override
    {
        IBlackmagicRawJob* made = nullptr;
        const HRESULT result = clip_->CreateJobReadFrame(index, &made);
        *job = made ? new SdkJob(made) : nullptr;
        return statusOf(result);
    }
    void release() override
    {
        clip_->Release();
        delete this;
    }

private:
    ~SdkClip() override = default;
    IBlackmagicRawClip* clip_;
};

class SdkCodec final : public Codec {
public:
    explicit SdkCodec(IBlackmagicRaw* codec) : codec_(codec) {}
    Status openClip(const char* path, Clip** clip) override
    {
        IBlackmagicRawClip* opened = nullptr;
        // Stricter than for jobs: a clip is handed out only with S_OK, and *clip is null in every
        // other case.
        const HRESULT result = codec_->OpenClip(path, &opened);
        *clip = (result == S_OK && opened) ? new SdkClip(opened) : nullptr;
        return statusOf(result);
    }
    Status setCallback(Callback* callback) override
    {
        // The target is set before the SDK learns of callback_, so no notification can arrive
        // while it is still empty.
        callback_.target = callback;
        return statusOf(codec_->SetCallback(&callback_));
    }
    Status flushJobs() override { return statusOf(codec_->FlushJobs()); }
    void release() override
    {
        // The SDK's codec goes first, because callback_, which it was given by address, dies with
        // this object.
        codec_->Release();
        delete this;
    }

private:
    ~SdkCodec() override = default;
    IBlackmagicRaw* codec_;
    SdkCallback callback_;
};

class SdkFactory final : public Factory {
public:
    explicit SdkFactory(IBlackmagicRawFactory* factory) : factory_(factory) {}
    Status createCodec(Codec** codec) override
    {
        IBlackmagicRaw* made = nullptr;
        const HRESULT result = factory_->CreateCodec(&made);
        *codec = (result == S_OK && made) ? new SdkCodec(made) : nullptr;
        return statusOf(result);
    }
    void release() override
    {
        factory_->Release();
        delete this;
    }

private:
    ~SdkFactory() override = default;
    IBlackmagicRawFactory* factory_;
};

} // namespace

// C linkage and default visibility keep the name plain and exported, so that it can be looked up
// once the library is loaded.
extern "C" __attribute__((visibility("default"))) std::int32_t StillgrabBackendVersion()
{
    return stillgrab::backendVersion;
}

extern "C" __attribute__((visibility("default"))) stillgrab::Factory* StillgrabCreateFactory(const char* librariesDir)
{
    // Null from the SDK stays null here; otherwise the caller owns the factory and ends it with
    // release().
    IBlackmagicRawFactory* factory = CreateBlackmagicRawFactoryInstanceFromPath(librariesDir);
    return factory ? new SdkFactory(factory) : nullptr;
}
