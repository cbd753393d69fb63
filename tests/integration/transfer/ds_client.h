#pragma once

// The transfer tests' application without a DSM: the tests' direct application with a data
// folder of its own in which "Show UI?" is off, so that its first enable acquires by itself. The
// source is unloaded with the last client, as a DSM unloads it after its last application.

#include "tests/support/direct_application.h"
#include "tests/support/paths.h"
#include "tests/support/source_data_folder.h"

namespace ds_client {

using testsupport::memAllocate;
using testsupport::memFree;
using testsupport::outDir;

class Client : public testsupport::DirectApplication {
public:
    Client() : DirectApplication(options()) { source.Id = 8; }

    // Entry points, then open: state 4. An application of the old kind (a DSM of TWAIN 1)
    // gives none: the source then loads the DSM itself for its notifications.
    bool connect(bool entryPoints = true)
    {
        if (entryPoints)
            giveEntryPoints();
        return open() == TWRC_SUCCESS;
    }

private:
    static Options options()
    {
        Options o;
        o.productName = "transfer tests";
        o.keepLoaded = false;
        o.closeAtEnd = false; // each test ends its connection itself, as far as it gets
        return o;
    }

    // Made before the connection's first triplet: members are initialized after the base, whose
    // constructor sends none.
    testsupport::SourceDataFolder data_;
};

} // namespace ds_client
