/*
 * Builds one fixed camera card and two fixed drives in function-local statics. The language runs
 * each initialiser once, even when threads race to the first call, and every later call returns a
 * reference to the same const object.
 */
#include "foundation/SampleSources.h"

namespace tolvane::SampleSources {

const SourceCard& card()
{
    static const SourceCard sample = [] {
        const std::pair<const char*, double> clips[] = {
            {"A001C0003_230715R1.MXF", 6.3}, {"A001C0005_230715R1.MXF", 5.2}, {"A001C0007_230715R1.MXF", 5.7},
            {"A001C0008_230715R1.MXF", 6.0}, {"A001C0011_230715R1.MXF", 4.4}, {"A001C0013_230715R1.MXF", 3.9},
            {"A001C0014_230715R1.MXF", 6.1}, {"A001C0017_230715R1.MXF", 5.0}, {"A001C0020_230715R1.MXF", 4.7},
            {"A001C0024_230715R1.MXF", 4.9},
        };
        std::vector<MediaClip> list;
        for (const auto& [name, gb] : clips) {
            MediaClip clip;
            clip.name = QString::fromLatin1(name);
            clip.sizeGB = gb;
            list.push_back(clip);
        }
        // The list is moved in, so it must not be read after this line. The ten sizes add up to
        // 52.2, which is what totalGB() gives.
        SourceCard c(QStringLiteral("SATURN"), std::move(list), SourceShape::card);
        // With this flag sourceWord() answers "CARD" without looking at shape or file counts. No
        // root or dropped files are set, so folderName() falls back to "SATURN" and sourceRoots()
        // is empty.
        c.isCameraMedia = true;
        return c;
    }();
    return sample;
}

const std::vector<DestinationDrive>& drives()
{
    static const std::vector<DestinationDrive> samples = [] {
        DestinationDrive first;
        first.name = QStringLiteral("SAMSUNG · 9F3A2E");
        first.path = QStringLiteral("/media/SAMSUNG T7/Footage/");
        first.totalGB = 1000;
        first.freeGB = 300;
        first.writeSpeedMBs = 412;
        first.kind = DriveKind::ssd;
        DestinationDrive second;
        second.name = QStringLiteral("LACIE · 7B1D8C");
        second.path = QStringLiteral("/media/LACIE Rugged/Backup/");
        second.totalGB = 2000;
        second.freeGB = 880;
        second.writeSpeedMBs = 528;
        second.kind = DriveKind::hdd;
        return std::vector<DestinationDrive>{first, second};
    }();
    return samples;
}

} // namespace tolvane::SampleSources
