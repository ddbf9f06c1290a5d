#pragma once

#include <cstdint>

namespace stillgrab {

// Writes width x height pixels of 8-bit red, green, blue and one ignored
// byte (sizeBytes of them, rows of width x 4 bytes) as an 8-bit RGB PNG
// marked sRGB. An existing file is replaced; a half-written file is removed.
// False when the file could not be written or the buffer is smaller than the
// picture it claims to hold.
bool writePng(const char* path, std::uint32_t width, std::uint32_t height, std::uint64_t sizeBytes,
              const void* pixels);

} // namespace stillgrab
