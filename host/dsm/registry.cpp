#include "dsm/dsm.h"

#include <cstdio>

namespace dsm {

namespace {
// Outlives the static teardown at the process's exit, where an application may still be
// connected. A manager unloaded with no application left frees it: the loader unmaps the
// library, and the registry with it would be a leak.
Registry* instance = nullptr;

struct RegistryRelease {
    ~RegistryRelease()
    {
        if (instance && instance->applications.empty()) {
            delete instance;
            instance = nullptr;
        }
    }
} registryRelease;
} // namespace

Registry& registry()
{
    static Registry* const created = instance = new Registry; // once, whichever thread comes first
    (void)created;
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
