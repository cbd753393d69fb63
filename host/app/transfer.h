#pragma once

// The source's side of taking images from it in state 6: the three transfers, ending a
// transfer, dropping the pending ones, enabling and disabling. What the application makes of
// the bytes (an image file, a check in a test) is the caller's.

#include "app/source_link.h"
#include "twain/twain.h"

#include <functional>
#include <string>

namespace twainapp {

// MSG_ENABLEDS or MSG_ENABLEDSUIONLY with `ui` (the source may set ShowUI in it).
TW_UINT16 enable(SourceLink& link, TW_UINT16 msg, TW_USERINTERFACE& ui);
TW_UINT16 disable(SourceLink& link);
// MSG_ENDXFER: `pending` gets the count of images still to come.
TW_UINT16 endTransfer(SourceLink& link, TW_PENDINGXFERS& pending);
// MSG_RESET: the pending images are dropped.
TW_UINT16 discardPending(SourceLink& link);

// The native transfer: `bitmap` gets the handle of the bitmap, which the application frees
// (also after TWRC_CANCEL, when the source hands one).
TW_UINT16 transferNative(SourceLink& link, TW_HANDLE& bitmap);

// The buffer a memory transfer uses when the application has no size of its own: the source's
// preferred size, else its largest, else 64 KiB; never below its smallest.
TW_UINT32 memoryBufferSize(const TW_SETUPMEMXFER& setup);
// Called with each strip the source delivers (rc TWRC_SUCCESS, or TWRC_XFERDONE for the last);
// returns false to stop the transfer.
using StripReceiver = std::function<bool(const TW_IMAGEMEMXFER& strip, TW_UINT16 rc)>;
// Asks for strips into the `size` bytes at `buffer` until the source answers anything but
// TWRC_SUCCESS: returns TWRC_XFERDONE after the last strip, the source's code when it
// cancelled or failed, TWRC_FAILURE when `receive` stopped it. `strips` counts the strips
// delivered.
TW_UINT16 transferMemory(SourceLink& link, void* buffer, TW_UINT32 size, const StripReceiver& receive,
                         int& strips);

// Whether `path` fits TW_SETUPFILEXFER's file name.
bool fitsFileName(const std::string& path);
// DAT_SETUPFILEXFER MSG_SET: the file the source is to write, and its format. TWRC_FAILURE,
// nothing sent, when the path does not fit.
TW_UINT16 setUpFileTransfer(SourceLink& link, const std::string& path, TW_UINT16 format);
// The file transfer to the file set up last.
TW_UINT16 transferFile(SourceLink& link);

} // namespace twainapp
