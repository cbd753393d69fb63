/*
 * Reads and changes the process environment through getenv, setenv and unsetenv, and derives the
 * default folders from it. The folder functions go through environment() and treat a variable set
 * to empty text like an unset one where they test for empty.
 */
#include "platform/platform.h"

#include <cstdlib>
#include <cstring>

namespace platform {

std::uint32_t getEnvironmentVariable(const char* name, char* buffer, std::uint32_t size)
{
    const char* value = name ? std::getenv(name) : nullptr;
    if (!value)
        return 0;
    const std::size_t length = std::strlen(value);
    // The terminator counts towards the size: "abc" fits in 4 bytes and returns 3, while a size of
    // 3, or a null buffer, returns 4 and writes nothing. A result below the size therefore means
    // the value was copied.
    if (!buffer || length + 1 > size)
        return static_cast<std::uint32_t>(length + 1);
    std::memcpy(buffer, value, length + 1);
    return static_cast<std::uint32_t>(length);
}

std::string environment(const char* name, const std::string& fallback)
{
    const char* value = name ? std::getenv(name) : nullptr;
    // A variable set to empty text yields that empty text; the fallback serves only an unset
    // variable or a null name.
    return value ? std::string(value) : fallback;
}

bool hasEnvironment(const char* name)
{
    return name && std::getenv(name) != nullptr;
}

void setEnvironment(const char* name, const std::string& value)
{
    if (name)
        setenv(name, value.c_str(), 1);
}

void unsetEnvironment(const char* name)
{
    if (name)
        unsetenv(name);
}

char pathSeparator()
{
    return '/';
}

const char* lineEnd()
{
    return "\n";
}

std::string dsmDirectory()
{
    const std::string dir = environment("KESTRIX_DSM_DIR");
    return dir.empty() ? std::string("/usr/local/lib") : dir;
}

std::string dsmFileName()
{
    return "libtwaindsm.so";
}

std::string applicationDsm()
{
    return dsmDirectory() + "/" + dsmFileName();
}

std::string sourcesFolder()
{
    const std::string folder = environment("KESTRIX_TWAIN_DIR");
    return folder.empty() ? std::string("/usr/local/lib/twain") : folder;
}

std::string commonAppDataFolder()
{
    // The first non-empty setting wins and is returned as it stands; only the HOME form gets a
    // subfolder appended.
    std::string root = environment("KESTRIX_DATA_ROOT");
    if (!root.empty())
        return root;
    root = environment("XDG_DATA_HOME");
    if (!root.empty())
        return root;
    return environment("HOME", "/tmp") + "/.local/share";
}

std::string defaultInstallFolder()
{
    return environment("HOME", "/tmp") + "/Kestrix";
}

bool hasRegistry()
{
    return false;
}

} // namespace platform
