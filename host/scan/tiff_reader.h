#pragma once

// Reads the TIFF files that sources write in a file transfer: one image, uncompressed, in
// strips, 1-, 8- or 16-bit grey or 8-bit RGB, either byte order. FreeImage reads any TIFF, but
// its reader asks the TIFF library about every EXIF tag it knows, and the Debian build prints
// "TIFFFieldWithTag: Internal error, unknown tag ..." some sixty times for each file it opens:
// kestrix-scan reads these files itself and leaves FreeImage the others.

#include <FreeImage.h>

#include <string>

namespace scan {

// The image as a FreeImage bitmap (rows bottom-up, colour as B, G, R; the resolution of the
// file), or null with `why` when the file is not of that kind (FreeImage may still read it).
FIBITMAP* readPlainTiff(const std::string& path, std::string& why);

} // namespace scan
