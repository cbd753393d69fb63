/*
 * Opens and closes the DSM for an application and hands out its condition code. Opening stores a
 * copy of the application's identity in the shared registry under a new Id; closing removes that
 * record and walks each source still open in it down to closed. The registry is touched only under
 * its mutex, while calls into sources are made after it is released.
 */
#include "dsm/dsm.h"

namespace dsm {

TW_UINT16 openManager(pTW_IDENTITY application)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (Application* open = r.find(application)) {
        open->conditionCode = TWCC_SEQERROR;
        return TWRC_FAILURE;
    }
    // The application learns its Id and that this DSM speaks TWAIN 2 from its own record.
    application->Id = r.newId();
    application->SupportedGroups |= DF_DSM2;
    Application app;
    // Copied only now, so that the stored identity carries the new Id and the DF_DSM2 flag set
    // above.
    app.identity = *application;
    r.applications.emplace(TW_UINT32(application->Id), std::move(app));
    return TWRC_SUCCESS;
}

TW_UINT16 closeManager(const TW_IDENTITY& application)
{
    Registry& r = registry();
    Application app;
    {
        // The lock must end before the sources are called: one that sends a notification while
        // closing takes the same non-recursive mutex and would deadlock.
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.applications.find(TW_UINT32(application.Id));
        if (it == r.applications.end()) {
            r.orphanConditionCode = TWCC_SEQERROR;
            return TWRC_FAILURE;
        }
        app = std::move(it->second);
        r.applications.erase(it);
    }
    // Sources the application left open are ended and closed on its behalf.
    for (auto& [id, source] : app.sources)
        shutDownSource(app.identity, source);
    return TWRC_SUCCESS;
}

void shutDownSource(const TW_IDENTITY& application, const OpenSource& source)
{
    // The calls step down through the TWAIN states. A source already in a lower state may refuse
    // the earlier ones, so only the result of MSG_CLOSEDS is looked at.
    TW_PENDINGXFERS pending{};
    source.library->call(application, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
    pending = TW_PENDINGXFERS{};
    source.library->call(application, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
    TW_USERINTERFACE ui{};
    source.library->call(application, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
    TW_IDENTITY identity = source.identity;
    const TW_UINT16 rc =
        source.library->call(application, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &identity);
    if (rc != TWRC_SUCCESS)
        log(std::string("source \"") + source.identity.ProductName +
            "\" refused to close when the DSM was closed; unloading it anyway");
}

TW_UINT16 managerStatus(const TW_IDENTITY* application, pTW_STATUS status)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    Application* app = r.find(application);
    // A reference, so that the reset below clears the slot that was read: a second query in a row
    // returns TWCC_SUCCESS.
    TW_UINT16& code = app ? app->conditionCode : r.orphanConditionCode;
    if (!status) {
        code = TWCC_BADVALUE;
        return TWRC_FAILURE;
    }
    status->ConditionCode = code;
    code = TWCC_SUCCESS;
    return TWRC_SUCCESS;
}

} // namespace dsm
