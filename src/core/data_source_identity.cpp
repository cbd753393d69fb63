#include "core/data_source_identity.h"

// The version text names the build: the 64-bit Windows source says so; the 32-bit one (and the
// Linux build, made from the same text) says "32bit".
#if defined(_WIN64)
#define KESTRIX_BUILD_TEXT "1.0.6.12 release 64bit"
#else
#define KESTRIX_BUILD_TEXT "1.0.6.12 release 32bit"
#endif

TW_IDENTITY DataSourceIdentity = {
    0,
    {1, 0, TWLG_ENGLISH, TWCY_USA, KESTRIX_BUILD_TEXT},
    2,
    4,
    DG_CONTROL | DG_IMAGE | DF_DS2,
    "Varnel Medical Technology",
    "Tavrendel Kestrix",
    "Tavrendel Kestrix Sensor",
};
