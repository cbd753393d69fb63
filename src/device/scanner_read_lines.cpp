// Handing the prepared image out as whole frame lines, top line first.

#include "device/scanner_freeimage.h"

#include <FreeImage.h>

#include <algorithm>
#include <cstring>

bool CScanner_FreeImage::readLines(unsigned char* buffer, std::uint32_t size, std::uint32_t& written)
{
    written = 0;
    const std::uint32_t lineBytes = prepared.lineBytes;
    const std::int32_t leftOffsetBytes = prepared.leftOffsetBytes;
    if (!buffer || !bitmap || lineBytes == 0 || size < lineBytes)
        return false;

    const std::uint32_t fit = size / lineBytes;
    // The bitmap may be smaller than the size recorded at preparation only if a derived scanner
    // replaced it; never read past its last line.
    const std::uint32_t height = std::min<std::uint32_t>(prepared.imageHeight, FreeImage_GetHeight(bitmap));
    const std::uint32_t bitmapLineBytes = FreeImage_GetLine(bitmap);
    const std::uint32_t available =
        leftOffsetBytes >= 0 && static_cast<std::uint32_t>(leftOffsetBytes) < bitmapLineBytes
            ? bitmapLineBytes - static_cast<std::uint32_t>(leftOffsetBytes)
            : 0;
    const std::uint32_t copy = std::min(available, lineBytes);
    const std::int64_t bottom = prepared.frameBottom;

    std::uint32_t lines = 0;
    unsigned char* out = buffer;
    while (nextLine < height && nextLine < bottom && lines < fit) {
        // FreeImage counts scan lines from the bottom.
        const BYTE* source = FreeImage_GetScanLine(bitmap, static_cast<int>(height - nextLine - 1));
        if (copy > 0)
            std::memcpy(out, source + leftOffsetBytes, copy);
        std::memset(out + copy, 0, lineBytes - copy);
        out += lineBytes;
        ++nextLine;
        ++lines;
    }
    written = lines * lineBytes;
    if (nextLine >= bottom)
        return true;

    // The frame reaches below the image: its remaining lines are blank, but never more lines
    // than the frame still has, so the count can neither overrun the frame nor wrap nextLine.
    const std::uint32_t blank =
        static_cast<std::uint32_t>(std::min<std::int64_t>(fit - lines, bottom - nextLine));
    std::memset(out, 0, static_cast<std::size_t>(blank) * lineBytes);
    nextLine = static_cast<std::uint16_t>(nextLine + blank);
    written += blank * lineBytes;
    return true;
}
