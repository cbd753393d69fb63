#pragma once

// This data source's own identity, as every application and the DSM see it. One record for
// the process: DAT_IDENTITY / MSG_GET without a connection stores the caller's Id in it, and
// each new connection starts from a copy.

#include "twain/twain.h"

extern TW_IDENTITY DataSourceIdentity;
