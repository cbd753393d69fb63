#pragma once

// An operator at an X display, for the tests: finds a top-level window by its title, looks at
// what it shows, and clicks and types into it through the XTEST extension, as xdotool does.
// The widgets are found in the window's pixels (the test program knows nothing of Qt): the
// square indicators of check boxes, and the framed push buttons of the bottom row.

#include <string>
#include <vector>

struct _XDisplay;

namespace xop {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    int centreX() const { return x + width / 2; }
    int centreY() const { return y + height / 2; }
};

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb; // 3 bytes a pixel, row by row
    int grey(int x, int y) const
    {
        const unsigned char* p = &rgb[3 * (static_cast<std::size_t>(y) * width + x)];
        return (p[0] + p[1] + p[2]) / 3;
    }
    const unsigned char* at(int x, int y) const { return &rgb[3 * (static_cast<std::size_t>(y) * width + x)]; }
    // Writes it as a binary PPM (for a look at a failure).
    void save(const std::string& path) const;
};

class Operator {
public:
    Operator(); // opens $DISPLAY
    ~Operator();
    Operator(const Operator&) = delete;
    Operator& operator=(const Operator&) = delete;

    bool connected() const { return display_ != nullptr; }
    bool hasXTest() const { return xtest_; }
    // The first mapped top-level window whose title is `title`, within `timeoutMs`; 0 if none.
    unsigned long waitForWindow(const std::string& title, int timeoutMs);
    bool isMapped(unsigned long window);
    Picture grab(unsigned long window);

    // A left click at (x, y) of the window; keys by their X names ("Tab", "Return", "space").
    void click(unsigned long window, int x, int y);
    void key(const std::string& name);

private:
    _XDisplay* display_ = nullptr;
    bool xtest_ = false;
};

// The check box indicators of the picture: framed squares with a light inside, left to right,
// top to bottom.
std::vector<Rect> checkBoxes(const Picture& picture);
// The push buttons of the lowest row of buttons, left to right.
std::vector<Rect> bottomButtons(const Picture& picture);
// How many pixels inside `r` are dark (a check mark drawn in a box, say).
int darkPixels(const Picture& picture, const Rect& r, int threshold = 120);
// How many pixels on and just around the frame of `r` are tinted (Qt draws the keyboard focus
// of a button as a coloured frame).
int tintedPixels(const Picture& picture, const Rect& r);

} // namespace xop
