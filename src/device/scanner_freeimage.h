#pragma once

// The scanner abstraction that every connection owns by value: it keeps the settings the
// connection negotiated (the request), produces one image per acquisition as a FreeImage bitmap
// in the pixel type, resolution and frame the application asked for, describes it (the prepared
// image), and hands it out as whole lines of raw bytes. This base class acquires a test image lying beside the data source library, which gives
// a working source without hardware; the sensor-backed scanner derives from it.
//
// No lock: settings, transfers and document counts are used on the host thread; applySettings
// and acquireFrame also run on the acquisition thread, which never overlaps a transfer.

#include <cstdint>

struct FIBITMAP;

// The acquisition settings the connection negotiated and copies into the scanner before each
// acquisition: the request. The scanner only reads it; what it made of it is the PreparedImage.
// Frame edges are pixels at the requested resolution; a right or bottom edge below 1 means the
// whole image.
struct ScanSettings {
    std::uint16_t singleSheet;  // non-zero: feeder not enabled, one image per enable
    std::uint16_t pixelType;    // TWPT_BW, TWPT_GRAY or TWPT_RGB
    std::int32_t frameRight;
    std::int32_t frameBottom;
    std::int32_t frameLeft;
    std::int32_t frameTop;
    float xResolution;          // dots per inch
    float yResolution;
    float gamma;                // 1 means none
    float contrast;             // 0 means none
    float brightness;           // 0 means none
    float threshold;            // black-and-white threshold, 0 to 255
    // Bits per pixel asked for (ICAP_BITDEPTH): 16 with grey asks the sensor for 16-bit grey.
    std::uint16_t bitDepth;
    // Clockwise turn of the transferred picture in degrees (ICAP_ROTATION): 0, 90, 180 or 270.
    // Only the sensor-backed scanner turns; the test image is offered 0 alone.
    std::uint16_t rotation;
};

// The image prepareTransferImage made of the request, as the transfers hand it out: the image
// description, the line geometry and readLines read this, never the request. Set by each
// preparation, cleared by resetSettings.
struct PreparedImage {
    std::uint16_t pixelType = 0;      // TWPT_BW, TWPT_GRAY or TWPT_RGB, as requested
    std::uint16_t bitDepth = 0;       // 1, 8 or 24 by pixel type; 16 for the sensor's 16-bit grey
    std::uint16_t imageWidth = 0;     // the prepared bitmap, pixels
    std::uint16_t imageHeight = 0;
    // The transferred frame in pixels of the bitmap: the requested one, or the whole bitmap. It
    // may reach beyond the bitmap; what lies outside is handed out as zero bytes.
    std::int32_t frameRight = 0;
    std::int32_t frameBottom = 0;
    std::int32_t frameLeft = 0;
    std::int32_t frameTop = 0;
    float xResolution = 0;            // dots per inch: the requested, or the sensor's own
    float yResolution = 0;
    std::uint32_t lineBytes = 0;      // bytes of one transferred line
    std::int32_t leftOffsetBytes = 0; // offset of the frame's left edge inside a bitmap line
};

class CScanner_FreeImage {
public:
    CScanner_FreeImage();
    // Releases the bitmap and this object's hold on the FreeImage library.
    virtual ~CScanner_FreeImage();
    CScanner_FreeImage(const CScanner_FreeImage&) = delete;
    CScanner_FreeImage& operator=(const CScanner_FreeImage&) = delete;

    // Acquires one image into the bitmap and prepares it for transfer (base: the test image).
    virtual bool acquireFrame();
    // Answer for CAP_DEVICEONLINE (base: always true).
    virtual bool isDeviceOnline();
    // Images per enable from the environment variable "CAP_XFERCOUNT"; 1 when it is missing,
    // not a number above 0, or longer than 9 characters.
    virtual std::int16_t maxDocumentCount();
    // Adjusts, rescales by whole inches and converts the bitmap to the settings' pixel type,
    // then sets up the line geometry for readLines.
    virtual bool prepareTransferImage();

    // Settings back to their initial values (gamma, contrast, brightness and threshold keep
    // theirs), bitmap and prepared image released, document count re-read from the
    // environment. Always true.
    bool resetSettings();
    // Replaces all settings; the documents left become 1 for a single sheet, else maxDocuments.
    void applySettings(const ScanSettings& settings);
    // The request as last applied (or reset).
    ScanSettings currentSettings() const;
    // What the last preparation made: the description of the image that is transferred.
    const PreparedImage& preparedImage() const { return prepared; }

    // True while images are left in this enable; otherwise re-arms the count for the next
    // enable and answers false.
    bool hasDocument();
    // 0 <= count < 32767 sets the documents left (and maxDocuments: 1 below 2, else count);
    // other values change nothing.
    void setDocumentCount(int count);

    // Copies whole frame lines, top line first, as many as fit in `size` bytes; lines of the
    // frame that lie outside the image are zero bytes. False when there is no buffer, no line
    // geometry (nothing prepared) or the buffer holds less than one line.
    bool readLines(unsigned char* buffer, std::uint32_t size, std::uint32_t& written);

    // Images still to be acquired in this enable (including the one about to be acquired).
    std::int16_t documentsLeftCount() const { return documentsLeft; }

    // Bytes of one transferred line and the size of the prepared bitmap.
    std::uint32_t transferLineBytes() const { return prepared.lineBytes; }
    std::uint16_t preparedWidth() const { return prepared.imageWidth; }
    std::uint16_t preparedHeight() const { return prepared.imageHeight; }
    const char* testImageFile() const { return testImagePath; }

    // Images per enable when the feeder is used. Read and set directly by the connection's
    // custom capability CUSTCAP_DOCS_IN_ADF, which stores a value the application negotiated.
    std::int16_t maxDocuments = 0;

protected:
    // Takes ownership of `replacement` (null allowed) and releases the current bitmap.
    void replaceBitmap(FIBITMAP* replacement);
    // The last steps of prepareTransferImage, shared with the sensor-backed scanner: converts
    // the 24-bit bitmap to the requested pixel type (a 16-bit grey bitmap stays as it is) and
    // sets up the pixel type, bit depth and line geometry of the prepared frame.
    bool convertForTransfer();

    ScanSettings settings{};           // the request
    PreparedImage prepared;            // what was made of it
    FIBITMAP* bitmap = nullptr;
    std::uint16_t nextLine = 0;        // next frame line readLines hands out
    std::int16_t documentsLeft = 0;    // images that may still be acquired in this enable
    char testImagePath[260] = {};      // full path of "Tavrendel_Twain.png" beside the library
};
