#pragma once

#include "ClipMaking.h"
#include "foundation/ProcessRunner.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <optional>
#include <set>

// Tiny clips made at test time with ffmpeg's lavfi sources (160x120, at most
// 2 s), each made once per test program on first use and shared by every
// test in it. The damaged ones are cut from clean ones or made with ffmpeg
// filters that leave the fault in the time stamps.
namespace tolvane::cliptest {

enum class Fixture {
    cleanMov,          // H.264 + AAC, 1 s at 25 fps
    cleanMp4,          // H.264 + AAC, 1 s at 25 fps
    cleanMxf,          // MPEG-2 + PCM, 1 s at 25 fps
    cleanMts,          // H.264 + AC-3 transport stream, 1 s at 25 fps
    truncatedMov,      // the first half of a clean MOV whose index sits at the end
    stub4095,          // the first 4,095 bytes of a clean MOV
    head4096,          // the first 4,096 bytes of a clean MOV: big enough to be opened
    frameHoleMov,      // 2 s at 25 fps with frames 25, 26 and 27 dropped, time stamps kept
    vfrMkv,            // frame spacing alternating 50 ms and 30 ms
    shortWav,          // 16-bit WAV cut short: the header promises more audio than the file holds
    lengthMismatchMov, // 1 s of video in a 2 s container (the audio runs on)
    stillJpg,          // one 64x48 JPEG picture
};

class ClipFixtures {
public:
    static bool haveFFmpeg() { return ProcessRunner::findOnPath(QStringLiteral("ffmpeg")).has_value(); }

    // The path of the fixture, made on first use; an empty string (and a
    // test failure) when it could not be made.
    static QString path(Fixture which)
    {
        auto& self = instance();
        std::lock_guard lock(self.mutex_);
        if (auto it = self.made_.find(which); it != self.made_.end())
            return it->second;
        const QString made = self.make(which);
        self.made_[which] = made;
        return made;
    }

    static QString folder() { return instance().dir_.path(); }

    // The camera clips of the support library (640x360, 10 s, with sound)
    // in a format only ffmpeg reads, chosen by `extension`: whole, or
    // damaged; each made once per test program.
    static QString camera(const QString& extension, std::optional<testsupport::ClipDamage> damage)
    {
        auto& self = instance();
        std::lock_guard lock(self.mutex_);
        const QString whole = folder() + QStringLiteral("/camera.") + extension;
        if (!self.cameras_.contains(whole)) {
            EXPECT_TRUE(testsupport::makeCameraClip(whole)) << whole.toStdString();
            self.cameras_.insert(whole);
        }
        if (!damage)
            return whole;
        const QString damaged = folder() + QStringLiteral("/camera-%1.").arg(int(*damage)) + extension;
        if (!self.cameras_.contains(damaged)) {
            EXPECT_TRUE(testsupport::damageCameraClip(whole, damaged, *damage)) << damaged.toStdString();
            self.cameras_.insert(damaged);
        }
        return damaged;
    }

    // Where a transport stream is cut: `bytesIn` bytes into the packet that
    // begins `fraction` of the way in.
    struct PacketCut {
        double fraction;
        qint64 bytesIn;
    };

    // The field camera's transport stream of the support library (GOP 25,
    // 2 B-frames), in 188-byte packets for "mts" or 192-byte ones for
    // "m2ts": whole, or cut inside a packet; each made once per test
    // program.
    static QString transport(const QString& extension, std::optional<PacketCut> cut)
    {
        auto& self = instance();
        std::lock_guard lock(self.mutex_);
        const QString whole = folder() + QStringLiteral("/transport.") + extension;
        if (!self.cameras_.contains(whole)) {
            EXPECT_TRUE(testsupport::makeTransportClip(whole)) << whole.toStdString();
            self.cameras_.insert(whole);
        }
        if (!cut)
            return whole;
        const QString damaged =
            folder() + QStringLiteral("/transport-%1-%2.").arg(qRound(cut->fraction * 100)).arg(cut->bytesIn) + extension;
        if (!self.cameras_.contains(damaged)) {
            EXPECT_TRUE(testsupport::cutInsideAPacket(whole, damaged, cut->fraction, packetSize(extension),
                                                      cut->bytesIn))
                << damaged.toStdString();
            self.cameras_.insert(damaged);
        }
        return damaged;
    }

    static qint64 packetSize(const QString& extension)
    {
        return extension.compare(QStringLiteral("m2ts"), Qt::CaseInsensitive) == 0 ? 192 : 188;
    }

private:
    static ClipFixtures& instance()
    {
        static ClipFixtures fixtures;
        return fixtures;
    }

    static bool ffmpeg(const QStringList& arguments)
    {
        ProcessRequest request;
        request.program = QStringLiteral("ffmpeg");
        request.arguments = QStringList{QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-loglevel"),
                                        QStringLiteral("error")}
            + arguments;
        request.timeout = std::chrono::seconds(60);
        const auto result = ProcessRunner::run(request);
        if (!result || !result->succeeded()) {
            ADD_FAILURE() << "ffmpeg " << arguments.join(u' ').toStdString() << ": "
                          << (result ? result->standardError.toStdString() : std::string("did not start"));
            return false;
        }
        return true;
    }

    static QStringList video(double seconds)
    {
        return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("testsrc2=s=160x120:r=25:d=") + QString::number(seconds)};
    }
    static QStringList sound(double seconds, int rate = 48000)
    {
        return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("sine=f=440:r=%1:d=").arg(rate) + QString::number(seconds)};
    }
    static QStringList h264()
    {
        return {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
    }

    bool cut(Fixture from, const QString& to, qint64 bytes)
    {
        const auto it = made_.find(from);
        const QString source = it != made_.end() ? it->second : (made_[from] = make(from));
        QFile in(source);
        if (source.isEmpty() || !in.open(QIODevice::ReadOnly))
            return false;
        const QByteArray head = in.read(bytes);
        QFile out(to);
        return head.size() == bytes && out.open(QIODevice::WriteOnly) && out.write(head) == bytes;
    }

    qint64 sizeOf(Fixture which)
    {
        const auto it = made_.find(which);
        const QString source = it != made_.end() ? it->second : (made_[which] = make(which));
        return QFile(source).size();
    }

    QString make(Fixture which)
    {
        const QString d = dir_.path() + QLatin1Char('/');
        const auto s = [](const char* t) { return QString::fromLatin1(t); };
        QString out;
        bool ok = false;
        switch (which) {
        case Fixture::cleanMov:
            out = d + s("clean.mov");
            ok = ffmpeg(video(1) + sound(1) + h264() + QStringList{s("-c:a"), s("aac"), s("-shortest"), out});
            break;
        case Fixture::cleanMp4:
            out = d + s("clean.mp4");
            ok = ffmpeg(video(1) + sound(1) + h264() + QStringList{s("-c:a"), s("aac"), s("-shortest"), out});
            break;
        case Fixture::cleanMxf:
            out = d + s("clean.mxf");
            ok = ffmpeg(video(1) + sound(1) + QStringList{s("-c:v"), s("mpeg2video"), s("-c:a"), s("pcm_s16le"), out});
            break;
        case Fixture::cleanMts:
            out = d + s("clean.mts");
            ok = ffmpeg(video(1) + sound(1) + h264() + QStringList{s("-c:a"), s("ac3"), s("-f"), s("mpegts"), out});
            break;
        case Fixture::truncatedMov:
            out = d + s("truncated.mov");
            ok = cut(Fixture::cleanMov, out, sizeOf(Fixture::cleanMov) / 2);
            break;
        case Fixture::stub4095:
            out = d + s("stub.mov");
            ok = cut(Fixture::cleanMov, out, 4095);
            break;
        case Fixture::head4096:
            out = d + s("head.mov");
            ok = cut(Fixture::cleanMov, out, 4096);
            break;
        case Fixture::frameHoleMov:
            out = d + s("hole.mov");
            ok = ffmpeg(video(2) + h264()
                        + QStringList{s("-vf"), s("select='not(between(n\\,25\\,27))'"), s("-fps_mode"),
                                      s("passthrough"), out});
            break;
        case Fixture::vfrMkv:
            out = d + s("vfr.mkv");
            ok = ffmpeg(video(2) + h264()
                        + QStringList{s("-vf"), s("settb=1/1000,setpts='(N*0.04+if(mod(N\\,2)\\,0.01\\,0))/TB'"),
                                      s("-fps_mode"), s("passthrough"), s("-enc_time_base"), s("1/1000"), out});
            break;
        case Fixture::shortWav: {
            const QString whole = d + s("whole.wav");
            out = d + s("short.wav");
            ok = ffmpeg(sound(1) + QStringList{s("-c:a"), s("pcm_s16le"), whole});
            if (ok) {
                QFile in(whole);
                ok = in.open(QIODevice::ReadOnly);
                const QByteArray head = in.read(20000);
                QFile f(out);
                ok = ok && f.open(QIODevice::WriteOnly) && f.write(head) == head.size();
            }
            break;
        }
        case Fixture::stillJpg:
            out = d + s("still.jpg");
            ok = ffmpeg(QStringList{s("-f"), s("lavfi"), s("-i"), s("testsrc2=s=64x48"), s("-frames:v"), s("1"), out});
            break;
        case Fixture::lengthMismatchMov:
            out = d + s("mismatch.mov");
            ok = ffmpeg(video(1) + sound(2) + h264() + QStringList{s("-c:a"), s("aac"), out});
            break;
        }
        if (!ok) {
            ADD_FAILURE() << "fixture not made: " << out.toStdString();
            return QString();
        }
        return out;
    }

    QTemporaryDir dir_;
    std::mutex mutex_;
    std::map<Fixture, QString> made_;
    std::set<QString> cameras_;
};

} // namespace tolvane::cliptest
