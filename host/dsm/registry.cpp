/*
 * Keeps the process-wide record of open applications and source Ids, and routes a condition code
 * to the application it concerns or, when that is unknown, to a shared orphan slot. The lookups
 * take no lock themselves, so the mutex has to be held for as long as their returned pointers are
 * used.
 */
#include "dsm/dsm.h"

#include <cstdio>

namespace dsm {

Registry& registry()
{
    // Never deleted, so it stays usable while other statics are destroyed at exit.
    static Registry* instance = new Registry;
    return *instance;
}

TW_UINT32 Registry::sourceIdFor(const std::string& path)
{
    auto it = sourceIds.find(path);
    if (it != sourceIds.end())
        return it->second;
    // First sight of this path; later calls with the same path return this Id again.
    const TW_UINT32 id = newId();
    sourceIds.emplace(path, id);
    return id;
}

Application* Registry::find(const TW_IDENTITY* application)
{
    if (!application)
        return nullptr;
    auto it = applications.find(TW_UINT32(application->Id));
    return it == applications.end() ? nullptr : &it->second;
}

OpenSource* Registry::findOpenSource(const TW_IDENTITY& application, TW_UINT32 sourceId,
                                     TW_UINT16 missingSource)
{
    Application* app = find(&application);
    if (!app) {
        orphanConditionCode = TWCC_SEQERROR;
        return nullptr;
    }
    auto it = app->sources.find(sourceId);
    if (it == app->sources.end()) {
        app->conditionCode = missingSource;
        return nullptr;
    }
    return &it->second;
}

// Takes the mutex itself, so calling it with the lock held would deadlock.
TW_UINT16 refuse(const TW_IDENTITY* application, TW_UINT16 code)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (Application* app = r.find(application))
        app->conditionCode = code;
    else
        r.orphanConditionCode = code;
    return TWRC_FAILURE;
}

void log(const std::string& line)
{
    std::fprintf(stderr, "twaindsm: %s\n", line.c_str());
}

} // namespace dsm
