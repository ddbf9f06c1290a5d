// Broadcast-wave files of sound recorders (RIFF, RF64, BW64): the chunk walk,
// the ds64 size, the bext key, date and originator, read from a file as the
// take grouping reads them.

#include "FuzzSupport.h"

#include "recognition/AudioTakeGrouper.h"

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    AudioTakeGrouper::isWaveHeader(bytes.left(12));
    const QString path = fuzz::scratchFile(QStringLiteral("take.wav"), bytes);
    AudioTakeGrouper::dataChunkSize(path);
    AudioTakeGrouper::bextKey(path);
    AudioTakeGrouper::bextDate(path);
    AudioTakeGrouper::bextOriginator(path);
    return 0;
}
