#pragma once

// Shared by CopyRoiTo and the square mirrors: paste a region given the pixel size in bytes.

namespace mirelo {

void copyRoiBytes(const void* image, void* output, const void* region, int pixelSize, int width,
                  int height, int roiWidth, int roiHeight, int x, int y);

} // namespace mirelo
