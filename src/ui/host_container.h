#pragma once

// The hidden container that makes the data source's windows children of the application's
// window (hParent of the enable request). Null where the window system has no foreign windows
// (the offscreen platform).

#include "twain/twain.h"

class QWidget;

QWidget* makeHostContainer(TW_HANDLE hParent);
