/*
 * Defines the initial identity record, with Id 0 and DF_DS2 announcing TWAIN 2 support.
 */
#include "core/data_source_identity.h"

TW_IDENTITY DataSourceIdentity = {
    0,
    {1, 0, TWLG_ENGLISH, TWCY_USA, "1.0.6.12 release 32bit"},
    2,
    4,
    DG_CONTROL | DG_IMAGE | DF_DS2,
    "Varnel Medical Technology",
    "Tavrendel Kestrix",
    "Tavrendel Kestrix Sensor",
};
