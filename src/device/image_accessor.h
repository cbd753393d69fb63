#pragma once

// The data source's typed grey image, used by its enhancement pipeline. Pixel type codes:
// 3 = 8-bit unsigned, 4 = 16-bit unsigned, 5 = 16-bit signed, 6 = 32-bit float; rows are stored
// one after the other without gaps.

#include <cstdint>

class ImageAccessor {
public:
    ImageAccessor() = default;
    virtual ~ImageAccessor();
    ImageAccessor(const ImageAccessor&) = delete;
    ImageAccessor& operator=(const ImageAccessor&) = delete;

    // An empty image of that type.
    void setType(int code);
    // Copies width × height floats into a new buffer (type 6). 0 when there are no values.
    int assignFloat(int width, int height, const float* values);
    // Deep copy of type, size and pixels. 0 when other is this object or has no pixels.
    int copyFrom(const ImageAccessor& other);
    // Copies width × height pixels of `type` in. 0 for no values, an unknown type or no size.
    int assignData(int type, int width, int height, const void* values);
    // Destination receives this image converted to `code`, same size (values clamped to the
    // destination's range and truncated toward zero, no scaling). -1 when this image is empty
    // or the code unknown.
    int convertTo(ImageAccessor& destination, int code) const;

    // Takes ownership of a buffer of the same size and type, which replaces the pixels.
    void replacePixels(std::uint8_t* fresh)
    {
        delete[] buffer;
        buffer = pixels = fresh;
    }

    bool empty() const { return pixels == nullptr || width <= 0 || height <= 0; }
    template <typename T> T* as() { return reinterpret_cast<T*>(pixels); }
    template <typename T> const T* as() const { return reinterpret_cast<const T*>(pixels); }

    std::int32_t type = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t stride = 0;
    std::uint8_t* pixels = nullptr;
    std::uint8_t* buffer = nullptr;

private:
    void release();
};

// Bytes per pixel of the grey codes 3 to 6; 0 otherwise.
int accessorPixelBytes(int code);
