#include "dsm/dsm.h"

#include <cstring>

namespace dsm {
namespace {

// Reads the installed sources again and gives them their Ids; the cursor goes to the start.
void refreshCatalog(const TW_IDENTITY& application)
{
    std::vector<CatalogEntry> catalog = scanSources(application);
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (CatalogEntry& entry : catalog)
        entry.identity.Id = r.sourceIdFor(entry.path);
    if (Application* app = r.find(&application)) {
        app->catalog = std::move(catalog);
        app->listed = true;
        app->cursor = 0;
    }
}

bool sameText(const char* a, const char* b, std::size_t size)
{
    return std::strncmp(a, b, size) == 0;
}

// The source an application asks for: by the Id we gave it when listing, else by product name,
// else (empty name) the default source, which is the first installed one.
const CatalogEntry* chooseSource(const Application& app, const TW_IDENTITY& wanted)
{
    if (app.catalog.empty())
        return nullptr;
    if (wanted.Id != 0) {
        for (const CatalogEntry& entry : app.catalog)
            if (entry.identity.Id == wanted.Id)
                return &entry;
    }
    if (wanted.ProductName[0] != 0) {
        for (const CatalogEntry& entry : app.catalog)
            if (sameText(entry.identity.ProductName, wanted.ProductName, sizeof wanted.ProductName))
                return &entry;
        return nullptr;
    }
    return &app.catalog.front();
}

TW_UINT16 listSource(const TW_IDENTITY& application, TW_UINT16 MSG, pTW_IDENTITY pData)
{
    Registry& r = registry();
    bool listed = false;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        const Application* app = r.find(&application);
        listed = app && app->listed;
    }
    // The folder is read again for every new listing; the default needs a listing only once.
    if (MSG == MSG_GETFIRST || (!listed && MSG != MSG_GETNEXT))
        refreshCatalog(application);
    std::lock_guard<std::mutex> lock(r.mutex);
    Application* app = r.find(&application);
    if (!app) {
        r.orphanConditionCode = TWCC_SEQERROR;
        return TWRC_FAILURE;
    }
    if (MSG == MSG_GETFIRST || MSG == MSG_GETNEXT) {
        if (app->cursor >= app->catalog.size())
            return TWRC_ENDOFLIST;
        *pData = app->catalog[app->cursor++].identity;
        return TWRC_SUCCESS;
    }
    // MSG_GETDEFAULT, and MSG_USERSELECT: this DSM has no selection window, so the user's
    // choice is the default source.
    if (app->catalog.empty()) {
        app->conditionCode = TWCC_NODS;
        return TWRC_FAILURE;
    }
    *pData = app->catalog.front().identity;
    return TWRC_SUCCESS;
}

TW_UINT16 openSource(const TW_IDENTITY& application, pTW_IDENTITY pData)
{
    Registry& r = registry();
    bool listed = false;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        Application* app = r.find(&application);
        if (!app) {
            r.orphanConditionCode = TWCC_SEQERROR;
            return TWRC_FAILURE;
        }
        listed = app->listed;
    }
    if (!listed)
        refreshCatalog(application);

    CatalogEntry chosen;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        Application* app = r.find(&application);
        if (!app) {
            r.orphanConditionCode = TWCC_SEQERROR;
            return TWRC_FAILURE;
        }
        const CatalogEntry* entry = chooseSource(*app, *pData);
        if (!entry) {
            app->conditionCode = TWCC_NODS;
            return TWRC_FAILURE;
        }
        if (app->sources.count(TW_UINT32(entry->identity.Id))) {
            app->conditionCode = TWCC_MAXCONNECTIONS;
            return TWRC_FAILURE;
        }
        chosen = *entry;
    }

    std::string why;
    std::shared_ptr<SourceLibrary> library = SourceLibrary::load(chosen.path, why);
    if (!library) {
        log("cannot open " + chosen.path + ": " + why);
        return refuse(&application, TWCC_OPERATIONERROR);
    }
    // A TWAIN 2 source gets our entry points before it is opened, so that it can allocate
    // memory and send notifications from MSG_OPENDS on.
    if (chosen.identity.SupportedGroups & DF_DS2) {
        TW_ENTRYPOINT entryPoint{};
        fillEntryPoint(entryPoint);
        library->call(application, DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &entryPoint);
    }
    TW_IDENTITY identity = chosen.identity;
    const TW_UINT16 rc = library->call(application, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &identity);
    if (rc != TWRC_SUCCESS) {
        // The source's reason becomes ours: it is unloaded, so the application cannot ask it.
        TW_STATUS status{};
        library->call(application, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
        std::lock_guard<std::mutex> lock(r.mutex);
        if (Application* app = r.find(&application))
            app->conditionCode = status.ConditionCode ? status.ConditionCode : TWCC_BUMMER;
        return rc;
    }

    OpenSource source;
    source.identity = chosen.identity;
    source.library = library;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        Application* app = r.find(&application);
        if (app && !app->sources.count(TW_UINT32(source.identity.Id))) {
            app->sources.emplace(TW_UINT32(source.identity.Id), source);
            *pData = source.identity;
            return TWRC_SUCCESS;
        }
    }
    // The application closed the DSM, or opened the same source, while this open ran.
    shutDownSource(application, source);
    return refuse(&application, TWCC_SEQERROR);
}

} // namespace

TW_UINT16 closeSource(const TW_IDENTITY& application, const TW_IDENTITY& wanted)
{
    Registry& r = registry();
    OpenSource source;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        const OpenSource* open = r.findOpenSource(application, TW_UINT32(wanted.Id), TWCC_NODS);
        if (!open)
            return TWRC_FAILURE;
        source = *open;
    }
    TW_IDENTITY identity = source.identity;
    const TW_UINT16 rc =
        source.library->call(application, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &identity);
    if (rc != TWRC_SUCCESS)
        return rc; // still open; the source's DAT_STATUS tells why
    std::lock_guard<std::mutex> lock(r.mutex);
    if (Application* app = r.find(&application))
        app->sources.erase(wanted.Id);
    return TWRC_SUCCESS;
}

TW_UINT16 identityMessage(const TW_IDENTITY& application, TW_UINT16 MSG, pTW_IDENTITY pData)
{
    const bool known = MSG == MSG_GETFIRST || MSG == MSG_GETNEXT || MSG == MSG_GETDEFAULT ||
                       MSG == MSG_USERSELECT || MSG == MSG_OPENDS || MSG == MSG_CLOSEDS;
    if (!known)
        return refuse(&application, TWCC_BADPROTOCOL);
    if (!pData)
        return refuse(&application, TWCC_BADVALUE);
    switch (MSG) {
    case MSG_GETFIRST:
    case MSG_GETNEXT:
    case MSG_GETDEFAULT:
    case MSG_USERSELECT:
        return listSource(application, MSG, pData);
    case MSG_OPENDS:
        return openSource(application, pData);
    case MSG_CLOSEDS:
        return closeSource(application, *pData);
    default:
        return refuse(&application, TWCC_BADPROTOCOL);
    }
}

} // namespace dsm
