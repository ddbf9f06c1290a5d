/*
 * Builds the ffmpeg arguments that name one input: a protocol whitelist, a format whitelist and
 * the file's URL, the two public builders differing only in the format list.
 */
#include "foundation/MediaInput.h"

#include <QDir>
#include <QFileInfo>

namespace tolvane::MediaInput {

const QString& containerFormats()
{
    static const QString list = QStringLiteral(
        "mov,matroska,avi,mxf,mpegts,mpeg,mpegvideo,m4v,h264,hevc,vc1,av1,obu,ivf,dnxhd,asf,flv,dv,r3d,gxf,lxf,"
        "nut,ogg,rm,yuv4mpegpipe,mjpeg,cine,wtv,wav,w64,aiff,caf,flac,mp3,aac,ac3,eac3,dts,truehd,mlp,amr,au,wv,ape");
    return list;
}

const QString& mediaFormats()
{
    static const QString list =
        containerFormats()
        + QStringLiteral(",jpeg_pipe,png_pipe,tiff_pipe,dpx_pipe,exr_pipe,webp_pipe,bmp_pipe,j2k_pipe");
    return list;
}

QString fileUrl(const QString& path)
{
    // Cleaning works on the text alone: "a/../b.mov" under /media becomes "file:/media/b.mov",
    // without asking the disk about links.
    return QStringLiteral("file:") + QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

namespace {

QStringList argumentsWith(const QString& path, const QString& formats)
{
    // The whitelists stand before the path because ffmpeg applies input options to the input that
    // follows them.
    return {QStringLiteral("-protocol_whitelist"), QStringLiteral("file"), QStringLiteral("-format_whitelist"),
            formats, fileUrl(path)};
}

} // namespace

QStringList fileArguments(const QString& path)
{
    return argumentsWith(path, containerFormats());
}

QStringList mediaFileArguments(const QString& path)
{
    return argumentsWith(path, mediaFormats());
}

} // namespace tolvane::MediaInput
