#pragma once

// The sensor-backed scanner with what the tests look at: its bitmap, and every byte that its
// line transfer gives.

#include "device/scanner_kestrix.h"

#include <FreeImage.h>

#include <cstdint>
#include <vector>

class TestScanner : public CScanner_Kestrix {
public:
    FIBITMAP* currentBitmap() const { return bitmap; }
    std::vector<unsigned char> transferredBytes()
    {
        std::vector<unsigned char> bytes(std::size_t(transferLineBytes()) * preparedHeight());
        std::uint32_t written = 0;
        readLines(bytes.data(), std::uint32_t(bytes.size()), written);
        bytes.resize(written);
        return bytes;
    }
};
