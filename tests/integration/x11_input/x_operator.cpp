/*
 * Plays the operator at an X server: it finds a window by title, takes its picture, injects mouse
 * and keyboard events through XTEST, and locates widgets by their grey levels alone. A window
 * found by waitForWindow goes to grab, and the rectangles that checkBoxes and bottomButtons find
 * in that picture are in window coordinates, so their centres can be passed to click. Comparing
 * darkPixels or tintedPixels over successive pictures shows whether the input took effect. The
 * Operator methods share one display connection, which must have opened; the picture functions
 * need none.
 */
#include "tests/integration/x11_input/x_operator.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace xop {
namespace {

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string titleOf(Display* display, Window window)
{
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    // The length 1024 counts 32-bit units, so up to 4096 bytes of title are read. A missing or
    // empty property falls through to the older WM_NAME below.
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &items, &after, &data) ==
            Success &&
        data) {
        title.assign(reinterpret_cast<char*>(data), items);
        XFree(data);
    }
    if (title.empty()) {
        char* name = nullptr;
        if (XFetchName(display, window, &name) && name) {
            title = name;
            XFree(name);
        }
    }
    return title;
}

int shiftOf(unsigned long mask)
{
    int shift = 0;
    // Counts the zero bits below the mask: 0xff00 gives 8. The test for a zero mask keeps the loop
    // from running forever.
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

bool near(int a, int b, int tolerance) { return std::abs(a - b) <= tolerance; }

} // namespace

void Picture::save(const std::string& path) const
{
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fprintf(f, "P6 %d %d 255\n", width, height);
        std::fwrite(rgb.data(), 1, rgb.size(), f);
        std::fclose(f);
    }
}

Operator::Operator() : display_(XOpenDisplay(nullptr))
{
    if (!display_)
        return;
    int event = 0, error = 0, major = 0, minor = 0;
    xtest_ = XTestQueryExtension(display_, &event, &error, &major, &minor);
}

Operator::~Operator()
{
    if (display_)
        XCloseDisplay(display_);
}

bool Operator::isMapped(unsigned long window)
{
    XWindowAttributes attributes{};
    // IsViewable also requires every ancestor to be mapped, which a merely mapped window does not
    // guarantee.
    return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
}

unsigned long Operator::waitForWindow(const std::string& title, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        // Only direct children of the root are searched, so a window that a window manager has
        // placed inside a frame is not found. The title must match exactly.
        if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
            Window found = 0;
            for (unsigned int i = 0; i < count && !found; ++i)
                if (isMapped(children[i]) && titleOf(display_, children[i]) == title)
                    found = children[i];
            if (children)
                XFree(children);
            if (found)
                return found;
        }
        pause(100);
    } while (std::chrono::steady_clock::now() < deadline);
    return 0;
}

Picture Operator::grab(unsigned long window)
{
    Picture picture;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, window, &attributes))
        return picture;
    // X demands that the window be viewable and lie wholly on the screen here; otherwise it raises
    // a BadMatch error.
    XImage* image = XGetImage(display_, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image)
        return picture;
    picture.width = attributes.width;
    picture.height = attributes.height;
    picture.rgb.resize(3 * static_cast<std::size_t>(picture.width) * picture.height);
    const int rs = shiftOf(image->red_mask), gs = shiftOf(image->green_mask), bs = shiftOf(image->blue_mask);
    unsigned char* out = picture.rgb.data();
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            *out++ = static_cast<unsigned char>((p & image->red_mask) >> rs);
            *out++ = static_cast<unsigned char>((p & image->green_mask) >> gs);
            *out++ = static_cast<unsigned char>((p & image->blue_mask) >> bs);
        }
    XDestroyImage(image);
    return picture;
}

void Operator::click(unsigned long window, int x, int y)
{
    int rootX = 0, rootY = 0;
    Window child = 0;
    // XTEST moves the pointer in root coordinates, so the window position is translated at each
    // click.
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &rootX, &rootY, &child);
    // Screen -1 means the one the pointer is on. The last argument of the XTEST calls is a delay
    // in milliseconds; CurrentTime is 0, hence none. Each step is flushed, since Xlib would
    // otherwise buffer it, and the pauses keep move, press and release apart.
    XTestFakeMotionEvent(display_, -1, rootX, rootY, CurrentTime);
    XFlush(display_);
    pause(50);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XFlush(display_);
    pause(50);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XFlush(display_);
    pause(50);
}

// The key goes to whichever window has the keyboard focus, so that must be settled first. No
// modifier is pressed with it.
void Operator::key(const std::string& name)
{
    const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(name.c_str()));
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XFlush(display_);
    pause(30);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XFlush(display_);
    pause(30);
}

std::vector<Rect> checkBoxes(const Picture& p)
{
    std::vector<Rect> boxes;
    for (int y = 1; y + 2 < p.height; ++y)
        for (int x = 1; x + 2 < p.width; ++x) {
            const int c = p.grey(x, y);
            // Looks for the left end of a frame's top edge: mid-grey, at least 20 darker than the
            // pixel above, and different from its left neighbour.
            if (c < 120 || c > 225 || p.grey(x, y - 1) - c < 20 || near(p.grey(x - 1, y), c, 3))
                continue;
            int run = 0;
            while (x + run < p.width && near(p.grey(x + run, y), c, 3))
                ++run;
            if (run < 6 || run > 40 || y + run + 1 >= p.height || x + run >= p.width)
                continue;
            // The sides stand one pixel outside the run and the corners are not tested, so rounded
            // ones pass. With x = 21, y = 50 and run = 14, the sides are columns 20 and 35 over
            // rows 51 to 64, the bottom is row 65, and the result is {20, 50, 16, 16}.
            bool framed = true;
            for (int i = 1; i <= run && framed; ++i)
                framed = near(p.grey(x - 1, y + i), c, 3) && near(p.grey(x + run, y + i), c, 3);
            for (int i = 0; i < run && framed; ++i)
                framed = near(p.grey(x + i, y + run + 1), c, 3);
            if (!framed)
                continue;
            // At least half the inside must be light, which leaves room for a tick but rejects
            // filled shapes.
            int light = 0, inside = 0;
            for (int yy = y + 2; yy < y + run; ++yy)
                for (int xx = x + 1; xx < x + run - 1; ++xx, ++inside)
                    light += p.grey(xx, yy) >= 230;
            if (inside == 0 || 2 * light < inside)
                continue;
            boxes.push_back({x - 1, y, run + 2, run + 2});
            x += run;
        }
    return boxes;
}

std::vector<Rect> bottomButtons(const Picture& p)
{
    // Searches upwards and returns the first row holding a button's bottom edge, ordered left to
    // right; buttons whose edges end on another row are left out.
    for (int y = p.height - 2; y > 1; --y) {
        std::vector<Rect> row;
        for (int x = 0; x < p.width;) {
            const int c = p.grey(x, y);
            int run = 1;
            while (x + run < p.width && near(p.grey(x + run, y), c, 2))
                ++run;
            const int middle = x + run / 2;
            // A bottom edge is a dark line at least 40 pixels long with lighter pixels above and
            // below its middle. From there the column is followed up to the same grey, the top
            // edge. A line at x = 100, y = 300 with run 76 and top 271 gives {98, 271, 80, 30}.
            if (c <= 200 && run >= 40 && p.grey(middle, y - 1) - c >= 20 && p.grey(middle, y + 1) - c >= 20) {
                int top = y - 1;
                while (top > 0 && !near(p.grey(middle, top), c, 3))
                    --top;
                const int height = y - top + 1;
                if (top > 0 && height >= 15 && height <= 80)
                    row.push_back({x - 2, top, run + 4, height});
            }
            x += run;
        }
        if (!row.empty())
            return row;
    }
    return {};
}

int darkPixels(const Picture& p, const Rect& r, int threshold)
{
    int dark = 0;
    // The two-pixel inset keeps the frame out of the count. Nothing is clamped, so the rectangle
    // must lie inside the picture.
    for (int y = r.y + 2; y < r.y + r.height - 2; ++y)
        for (int x = r.x + 2; x < r.x + r.width - 2; ++x)
            dark += p.grey(x, y) < threshold;
    return dark;
}

int tintedPixels(const Picture& p, const Rect& r)
{
    int tinted = 0;
    for (int y = std::max(0, r.y - 2); y < std::min(p.height, r.y + r.height + 2); ++y)
        for (int x = std::max(0, r.x - 2); x < std::min(p.width, r.x + r.width + 2); ++x) {
            // Counts only a band from two pixels outside the rectangle to three inside, so the
            // label has no influence. Blue must exceed red by more than 40, which no grey pixel
            // does.
            const bool frame = y < r.y + 3 || y >= r.y + r.height - 3 || x < r.x + 3 || x >= r.x + r.width - 3;
            const unsigned char* c = p.at(x, y);
            if (frame && c[2] - c[0] > 40)
                ++tinted;
        }
    return tinted;
}

} // namespace xop
