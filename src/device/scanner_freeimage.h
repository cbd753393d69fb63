#pragma once

// The scanner object of a connection: keeps the acquisition settings negotiated with the
// application and counts the documents of an enable.
//
// This holds the settings and document counting the connection negotiates with; acquiring the
// test image, preparing it and handing out its lines come with the acquisition.

#include <cstdint>

// The settings the connection hands to the scanner before every acquisition (applySettings)
// and reads back (currentSettings), by value.
struct ScanSettings {
    std::uint16_t singleSheet = 0; // non-zero: one image per enable (no document feeder)
    std::uint16_t pixelType = 2;   // TWPT_BW, TWPT_GRAY or TWPT_RGB
    std::int32_t frameRight = 0;   // frame edges in pixels at the requested resolution;
    std::int32_t frameBottom = 0;  // a right or bottom edge below 1 means the whole image
    std::int32_t frameLeft = 0;
    std::int32_t frameTop = 0;
    float xResolution = 200.0f;    // dots per inch
    float yResolution = 200.0f;
    float gamma = 1.0f;            // 1: none
    float contrast = 0.0f;         // 0: none
    float brightness = 0.0f;       // 0: none
    float threshold = 128.0f;      // black-and-white threshold, 0 to 255
};

class CScanner_FreeImage {
public:
    CScanner_FreeImage();
    virtual ~CScanner_FreeImage();
    CScanner_FreeImage(const CScanner_FreeImage&) = delete;
    CScanner_FreeImage& operator=(const CScanner_FreeImage&) = delete;

    virtual bool isDeviceOnline();
    // Images per enable with the document feeder: "CAP_XFERCOUNT" from the environment when
    // it is a number above 0, else 1.
    virtual std::int16_t maxDocumentCount();

    // Settings back to their initial values (gamma, contrast, brightness and threshold keep
    // theirs); always true.
    bool resetSettings();
    void applySettings(const ScanSettings& settings);
    ScanSettings currentSettings() const { return settings_; }
    // True while documents are left in this enable; otherwise re-arms the count for the next
    // enable and answers false.
    bool hasDocument();
    // 0 <= count < 32767: documents left now, and the per-enable maximum (at least 1).
    void setDocumentCount(int count);
    std::int16_t maxDocuments() const { return maxDocuments_; }
    void setMaxDocuments(std::int16_t count) { maxDocuments_ = count; }

protected:
    ScanSettings settings_;
    std::int16_t documentsLeft_ = 0;
    std::int16_t maxDocuments_ = 0;
};
