// A program that leaves with the source still open: it opens the DSM and the source, goes as
// far as the state named on its command line, and returns from main without closing anything.
//   4         the source open
//   5         enabled with its window shown
//   6         an image announced (MSG_XFERREADY), not transferred
//   exposure  enabled, the sensor armed and waiting for the exposure (none comes)
// The data folder and the work directory are the caller's (KESTRIX_DATA_ROOT). Exit code: 0
// when the state was reached and the program left; 10 + the step that failed otherwise.

#include "tests/support/twain_app.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::string state = argv[1];
    twaintest::useBuiltDataSource();
    // Never destroyed: the program leaves without closing the source or the DSM.
    static twaintest::TwainApp* const program = new twaintest::TwainApp;
    twaintest::TwainApp& app = *program;
    app.events = false;
    if (!app.loaded() || app.openDsm() != TWRC_SUCCESS)
        return 11;
    if (app.openSource("Tavrendel Kestrix Sensor") != TWRC_SUCCESS)
        return 12;
    if (app.registerCallback() != TWRC_SUCCESS)
        return 13;
    if (state == "4")
        return 0;
    if (app.enable(state == "5") != TWRC_SUCCESS)
        return 14;
    if (state == "5") {
        platform::sleepMs(300);
        return 0;
    }
    if (state == "6")
        return app.waitFor(MSG_XFERREADY, 30000) ? 0 : 15;
    if (state == "exposure") {
        // The automatic start arms the detector at once; well inside the wait for the shot.
        platform::sleepMs(1500);
        return app.notifications().empty() ? 0 : 16;
    }
    return 3;
}
