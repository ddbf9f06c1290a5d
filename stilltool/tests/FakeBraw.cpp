// A stand-in for the Blackmagic RAW SDK behind stillgrab's plug-in boundary,
// built for the tests only. It reads a tiny clip format of our own under a
// .braw name:
//
//   FAKEBRAW\n
//   frames <count>\n
//   size <width> <height>\n
//   \n
//   <width x height x 4 bytes of red, green, blue and a spare byte>
//
// and behaves as the SDK is documented to: jobs run their callbacks on a
// worker thread of the codec, flushJobs waits for every job and the jobs
// those callbacks submit. STILLGRAB_FAKE_FAIL lists the calls that fail
// (factory, codec, open, callback, framecount, readjob, submit, read, format,
// decodejob, process, width, height, size, resource, shortbuffer);
// STILLGRAB_FAKE_TRACE names a file that receives one line per notable call,
// and "live N" (objects never released) when the factory goes.
#include "../StillBackend.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace stillgrab;

// Counts jobs, codecs and clips, the types that derive from Counted. It is atomic because decode
// jobs are made on the worker while other objects are made on the caller's thread.
std::atomic<int> liveObjects{0};
std::mutex traceLock;

// The environment is read on every call and names are compared whole: "read,size" fails those two
// points but not "readjob". Blanks are not trimmed, so "read, size" fails only "read".
bool fails(const char* point)
{
    const char* list = std::getenv("STILLGRAB_FAKE_FAIL");
    if (!list)
        return false;
    std::stringstream words(list);
    std::string word;
    while (std::getline(words, word, ','))
        if (word == point)
            return true;
    return false;
}

// The file is opened for appending and closed again for each line, so the lines already traced are
// on record even if the process ends early. The lock keeps lines from the worker and the caller in
// one piece and in order.
void trace(const std::string& line)
{
    const char* path = std::getenv("STILLGRAB_FAKE_TRACE");
    if (!path)
        return;
    std::lock_guard guard(traceLock);
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// Spells a four-byte code from its high byte down: 0x68616c66 becomes "half".
std::string word(std::uint32_t code)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8)
        s.push_back(char((code >> shift) & 0xff));
    return s;
}

struct Counted {
    Counted() { ++liveObjects; }
    ~Counted() { --liveObjects; }
};

// Rows run from the top without padding, four bytes to a pixel. One picture serves every frame of
// the clip.
struct Picture {
    std::uint64_t frames = 0;
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

class FakeCodec;

// A unit of work for the codec's worker. The work is given the job itself, so that the callback
// can be told which job has finished. That callback may release the job, which destroys work_ and
// what it captured, so neither the work nor the loop may use the job after the callback returns.
class FakeJob final : public Job, Counted {
public:
    FakeJob(FakeCodec& codec, std::function<void(FakeJob*)> work, const char* kind)
        : codec_(codec), work_(std::move(work)), kind_(kind) {}
    Status submit() override;
    void release() override
    {
        trace(std::string("release ") + kind_);
        delete this;
    }
    void run() { work_(this); }

private:
    FakeCodec& codec_;
    std::function<void(FakeJob*)> work_;
    const char* kind_;
};

class FakeImage final : public ProcessedImage {
public:
    std::uint32_t w = 0, h = 0;
    std::vector<std::uint8_t> pixels;
    // The comma stores the value and then yields ok; a failing call leaves *out untouched.
    Status width(std::uint32_t* out) override { return fails("width") ? failed : (*out = w, ok); }
    Status height(std::uint32_t* out) override { return fails("height") ? failed : (*out = h, ok); }
    // With "shortbuffer" an 8 x 4 image reports 124 bytes instead of 128 while its width and
    // height stay as they are, so the size no longer covers the picture.
    Status resourceSizeBytes(std::uint32_t* out) override
    {
        if (fails("size"))
            return failed;
        // A decoder that claims more rows than its buffer holds.
        *out = std::uint32_t(pixels.size()) - (fails("shortbuffer") ? 4u : 0u);
        return ok;
    }
    Status resource(void** out) override { return fails("resource") ? failed : (*out = pixels.data(), ok); }
};

// Runs jobs one at a time, in the order submitted, on a single worker thread. mutex_ guards
// queue_, busy_ and stopping_; callback_ is read without it and so has to be set before the first
// submit.
class FakeCodec final : public Codec, Counted {
public:
    FakeCodec() : worker_([this] { loop(); }) {}
    Status openClip(const char* path, Clip** clip) override;
    Status setCallback(Callback* callback) override
    {
        if (fails("callback"))
            return failed;
        callback_ = callback;
        return ok;
    }
    Status flushJobs() override
    {
        std::unique_lock lock(mutex_);
        // An empty queue is not enough, since the running job may submit another from its
        // callback. That happens before busy_ drops, so a read job that queues a decode job keeps
        // the wait going until both are done. Called on the worker itself, this would wait
        // forever.
        idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
        trace("flushed");
        return ok;
    }
    void release() override
    {
        {
            // Set under the lock, or the worker could test the flag, miss the change and go to
            // sleep after the notification. Jobs still queued are run before the join returns.
            std::lock_guard guard(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        worker_.join();
        trace("release codec");
        delete this;
    }
    void enqueue(FakeJob* job)
    {
        {
            std::lock_guard guard(mutex_);
            queue_.push_back(job);
        }
        wake_.notify_all();
    }
    Callback* callback() const { return callback_; }
    std::thread::id workerId() const { return worker_.get_id(); }

private:
    ~FakeCodec() override = default;
    void loop()
    {
        for (;;) {
            FakeJob* job = nullptr;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                // The wait ends with an empty queue only when stopping_ is set, so this is the way
                // out of the thread.
                if (queue_.empty())
                    return;
                job = queue_.front();
                queue_.pop_front();
                // Raised in the same locked section as the pop, so flushJobs cannot see an empty
                // queue while a job is about to run.
                busy_ = true;
            }
            // Runs without the lock: a callback that submits a job reaches enqueue, which takes
            // mutex_ again and would deadlock.
            job->run();
            {
                std::lock_guard guard(mutex_);
                busy_ = false;
            }
            idle_.notify_all();
        }
    }

    Callback* callback_ = nullptr;
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<FakeJob*> queue_;
    bool busy_ = false;
    bool stopping_ = false;
    // Declared last because the thread starts in the constructor and loop() uses the members above
    // at once.
    std::thread worker_;
};

// A failed submit leaves the job out of the queue but alive, so its maker must still release it.
Status FakeJob::submit()
{
    if (fails("submit"))
        return failed;
    codec_.enqueue(this);
    return ok;
}

// Unknown codes count as full size. With the eighth, a 64 x 32 picture becomes 8 x 4.
std::uint32_t divisorOf(std::uint32_t scale)
{
    if (scale == scaleHalf)
        return 2;
    if (scale == scaleQuarter)
        return 4;
    if (scale == scaleEighth)
        return 8;
    return 1;
}

// Lives on the worker's stack during readComplete and refers to the picture inside the clip.
class FakeFrame final : public Frame {
public:
    FakeFrame(FakeCodec& codec, const Picture& picture) : codec_(codec), picture_(picture) {}
    Status setResolutionScale(std::uint32_t scale) override
    {
        trace("scale " + word(scale));
        scale_ = scale;
        return ok;
    }
    Status setResourceFormat(std::uint32_t format) override
    {
        trace("format " + word(format));
        if (fails("format") || format != formatRGBAU8)
            return failed;
        return ok;
    }
    Status createJobDecodeAndProcessFrame(Job** job) override
    {
        const std::uint32_t d = divisorOf(scale_);
        // The decode job runs after this frame is gone, so it gets its own pixels and a reference
        // to the codec, not the frame. The image is shared because std::function needs work that
        // can be copied.
        auto image = std::make_shared<FakeImage>();
        // A side shorter than the divisor would come to 0, as 5 / 8 does; it is kept at one pixel.
        image->w = std::max<std::uint32_t>(1, picture_.width / d);
        image->h = std::max<std::uint32_t>(1, picture_.height / d);
        image->pixels.resize(std::size_t(image->w) * image->h * 4);
        // Takes each d-th pixel of each d-th row, without averaging. At an eighth of a 64-wide
        // picture, pixel (1, 1) is copied from (8, 8), byte 2080.
        for (std::uint32_t y = 0; y < image->h; ++y)
            for (std::uint32_t x = 0; x < image->w; ++x)
                std::memcpy(&image->pixels[(std::size_t(y) * image->w + x) * 4],
                            &picture_.rgba[(std::size_t(y * d) * picture_.width + x * d) * 4], 4);
        FakeCodec& codec = codec_;
        *job = new FakeJob(
            codec_,
            [&codec, image](FakeJob* self) {
                const bool broken = fails("process");
                codec.callback()->processComplete(self, broken ? failed : ok, broken ? nullptr : image.get());
            },
            "decode");
        // A failing SDK may still hand out a job; the caller must release it.
        return fails("decodejob") ? failed : ok;
    }

private:
    FakeCodec& codec_;
    const Picture& picture_;
    std::uint32_t scale_ = 0;
};

// Owns the picture that its read jobs refer to, so it must not be released before they have run.
class FakeClip final : public Clip, Counted {
public:
    FakeClip(FakeCodec& codec, Picture picture) : codec_(codec), picture_(std::move(picture)) {}
    Status frameCount(std::uint64_t* out) override
    {
        if (fails("framecount"))
            return failed;
        *out = picture_.frames;
        return ok;
    }
    // The index is traced but not checked against the frame count, and it does not change the
    // picture.
    Status createJobReadFrame(std::uint64_t index, Job** job) override
    {
        trace("read " + std::to_string(index));
        if (fails("readjob"))
            return failed;
        FakeCodec& codec = codec_;
        const Picture& picture = picture_;
        *job = new FakeJob(
            codec_,
            [&codec, &picture](FakeJob* self) {
                if (std::this_thread::get_id() == codec.workerId())
                    trace("read on worker");
                if (fails("read")) {
                    codec.callback()->readComplete(self, failed, nullptr);
                    return;
                }
                FakeFrame frame(codec, picture);
                codec.callback()->readComplete(self, ok, &frame);
            },
            "read");
        return ok;
    }
    void release() override
    {
        trace("release clip");
        delete this;
    }

private:
    ~FakeClip() override = default;
    FakeCodec& codec_;
    Picture picture_;
};

// Stops at the first line that does not fit; picture may then be partly filled and is not to be
// used.
bool parse(const char* path, Picture& picture)
{
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line) || line != "FAKEBRAW")
        return false;
    if (!std::getline(in, line) || std::sscanf(line.c_str(), "frames %lu", &picture.frames) != 1)
        return false;
    if (!std::getline(in, line) || std::sscanf(line.c_str(), "size %u %u", &picture.width, &picture.height) != 2)
        return false;
    // The blank line must be exactly empty. The limit on both sides comes before the resize and
    // holds the buffer to 8192 x 8192 x 4 bytes, 256 MiB.
    if (!std::getline(in, line) || !line.empty() || picture.width == 0 || picture.height == 0
        || picture.width > 8192 || picture.height > 8192)
        return false;
    picture.rgba.resize(std::size_t(picture.width) * picture.height * 4);
    in.read(reinterpret_cast<char*>(picture.rgba.data()), std::streamsize(picture.rgba.size()));
    // A file that ends early is refused; bytes after the picture are ignored.
    return std::size_t(in.gcount()) == picture.rgba.size();
}

Status FakeCodec::openClip(const char* path, Clip** clip)
{
    trace(std::string("open ") + path);
    Picture picture;
    if (fails("open") || !parse(path, picture))
        return failed;
    *clip = new FakeClip(*this, std::move(picture));
    return ok;
}

// Not a Counted type, so the count can be traced from its own release() and still come to 0.
class FakeFactory final : public Factory {
public:
    Status createCodec(Codec** codec) override
    {
        if (fails("codec"))
            return failed;
        *codec = new FakeCodec();
        return ok;
    }
    void release() override
    {
        trace("release factory");
        trace("live " + std::to_string(liveObjects.load()));
        delete this;
    }

private:
    ~FakeFactory() override = default;
};

} // namespace

extern "C" __attribute__((visibility("default"))) std::int32_t StillgrabBackendVersion()
{
    return stillgrab::backendVersion;
}

extern "C" __attribute__((visibility("default"))) stillgrab::Factory* StillgrabCreateFactory(const char* librariesDir)
{
    // Traced before the failure test, so the folder is on record even when no factory results. In
    // that case no "live" line follows, as only the factory's release writes one.
    trace(std::string("factory ") + (librariesDir ? librariesDir : ""));
    if (fails("factory"))
        return nullptr;
    return new FakeFactory();
}
