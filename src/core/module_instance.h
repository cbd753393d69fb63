#pragma once

// The loaded data source library itself: set when the library is loaded, cleared when it is
// unloaded (null before and after).

const void* moduleInstance();
