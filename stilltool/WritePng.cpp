/*
 * Turns a buffer of four-byte pixels into a PNG in two stages: writePng checks its arguments and
 * builds a table of row pointers into the caller's buffer, then encode runs libpng over that
 * table. The pixels are not copied first, so the buffer has to stay valid until writePng returns.
 * The result is known only once the stream has been flushed and closed.
 */
#include "WritePng.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace stillgrab {

namespace {

// libpng reports errors by longjmp; nothing with a destructor may live
// between setjmp and the calls that can jump, so the rows are made first.
bool encode(FILE* out, std::uint32_t width, std::uint32_t height, const std::vector<png_bytep>& rows)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        // An error in any libpng call below lands here; png and info are not assigned after
        // setjmp, so both still name what has to be freed.
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    // The decoder's fourth byte carries no alpha: it is dropped, not kept.
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    png_write_image(png, const_cast<png_bytepp>(rows.data()));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool writePng(const char* path, std::uint32_t width, std::uint32_t height, std::uint64_t sizeBytes,
              const void* pixels)
{
    if (!path || !*path || !pixels || width == 0 || height == 0)
        return false;
    const std::uint64_t rowBytes = std::uint64_t(width) * 4;
    // With both sides at most 0x7fffffff, width x 4 x height stays below 2^64, so a product that
    // wrapped belongs to a side the later two tests refuse.
    if (rowBytes * height > sizeBytes || width > 0x7fffffffu || height > 0x7fffffffu)
        return false;
    std::vector<png_bytep> rows(height);
    auto* bytes = static_cast<png_bytep>(const_cast<void*>(pixels));
    for (std::uint32_t y = 0; y < height; ++y)
        rows[y] = bytes + rowBytes * y;

    // Opened only after the checks above, so a refused call leaves an existing file as it was.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    FILE* out = ::fdopen(fd, "wb");
    if (!out) {
        ::close(fd);
        ::unlink(path);
        return false;
    }
    bool written = encode(out, width, height, rows);
    // The flush and the close stand on the left of && so that they run even after a failed encode;
    // a write error that shows up only here still makes the result false.
    written = (std::fflush(out) == 0) && written;
    written = (std::fclose(out) == 0) && written;
    if (!written)
        ::unlink(path);
    return written;
}

} // namespace stillgrab
