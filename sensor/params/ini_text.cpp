#include "params/ini_text.h"

#include "mirelo/ini.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstring>

namespace mirelo {
namespace ini {

namespace {

bool isLineBreak(char c) { return c == '\n' || c == '\r'; }

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool atLineStart(const std::string& text, std::size_t p)
{
    return p == 0 || isLineBreak(text[p - 1]);
}

// Next position at or after p where a line begins with "[", or the end of the text.
std::size_t nextHeader(const std::string& text, std::size_t p)
{
    for (; p < text.size(); ++p) {
        if (text[p] == '[' && atLineStart(text, p))
            return p;
    }
    return text.size();
}

// Searches one section body [begin, end) line by line for the key.
bool findInBody(const std::string& text, std::size_t begin, std::size_t end, const char* key,
                std::size_t keyLen, Lookup& out)
{
    std::size_t line = begin;
    while (line < end) {
        std::size_t lineEnd = line;
        while (lineEnd < end && !isLineBreak(text[lineEnd]))
            ++lineEnd;
        const char first = line < lineEnd ? text[line] : '\0';
        if (line < lineEnd && first != ';' && first != '=') {
            const void* eq = std::memchr(text.data() + line, '=', lineEnd - line);
            if (eq != nullptr) {
                const std::size_t eqPos = static_cast<const char*>(eq) - text.data();
                if (eqPos - line == keyLen && text.compare(line, keyLen, key) == 0) {
                    out.keyFound = true;
                    out.valueBegin = eqPos + 1;
                    out.valueEnd = lineEnd;
                    return true;
                }
            }
        }
        line = lineEnd + 1;
    }
    return false;
}

} // namespace

Load loadText(const char* path, std::string& text)
{
    text.clear();
    std::FILE* f = path != nullptr ? platform::openRegularFile(path) : nullptr;
    if (f == nullptr)
        return Load::missing;

    // The limit counts the text as the parser sees it: carriage returns before a line feed
    // dropped, nothing from the first 0xFF on. A carriage return at the end of a chunk waits
    // for the next byte to know whether it stays.
    char chunk[65536];
    bool pendingCr = false;
    bool stopped = false;
    Load result = Load::ok;
    while (!stopped) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, f);
        if (got == 0)
            break;
        for (std::size_t i = 0; i < got; ++i) {
            const char c = chunk[i];
            if (static_cast<unsigned char>(c) == 0xFF) {
                stopped = true;
                break;
            }
            if (pendingCr) {
                pendingCr = false;
                if (c != '\n')
                    text.push_back('\r');
            }
            if (c == '\r') {
                pendingCr = true;
                continue;
            }
            text.push_back(c);
            if (text.size() >= MIRELO_INI_MAX_TEXT) {
                result = Load::tooLarge;
                stopped = true;
                break;
            }
        }
    }
    if (pendingCr && result == Load::ok) {
        text.push_back('\r');
        if (text.size() >= MIRELO_INI_MAX_TEXT)
            result = Load::tooLarge;
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        text.clear();
        return Load::missing;
    }
    if (result == Load::tooLarge) {
        std::string().swap(text);
        return Load::tooLarge;
    }
    return Load::ok;
}

bool saveText(const char* path, const std::string& text)
{
    if (path == nullptr || path[0] == '\0')
        return false;
    // Line ends as a text file of the system has them.
    const char* const lineEnd = platform::lineEnd();
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n')
            bytes.append(lineEnd);
        else
            bytes.push_back(c);
    }
    platform::ReplacingFile file(path);
    return file.write(bytes.data(), bytes.size()) && file.commit();
}

Lookup findKey(const std::string& text, const char* section, const char* key)
{
    Lookup out;
    const std::size_t sectionLen = std::strlen(section);
    const std::size_t keyLen = std::strlen(key);

    // A header's name runs to the next "]" (past the end of the line if need be) or to the end
    // of the text, so a name containing "]" can never match; otherwise a header matches when
    // the name's bytes follow its "[" and a "]" or the end of the text follows them. Checking
    // only that many bytes keeps a text of many unclosed headers linear.
    if (std::memchr(section, ']', sectionLen) != nullptr)
        return out;
    for (std::size_t h = nextHeader(text, 0); h < text.size(); h = nextHeader(text, h + 1)) {
        const std::size_t nameBegin = h + 1;
        const std::size_t close = nameBegin + sectionLen;
        if (close > text.size() || text.compare(nameBegin, sectionLen, section) != 0)
            continue;
        if (close < text.size() && text[close] != ']')
            continue;

        std::size_t body = close < text.size() ? close + 1 : close;
        while (body < text.size() && isBlank(text[body]))
            ++body;
        const std::size_t bodyEnd = nextHeader(text, body);

        out.sectionFound = true;
        out.insertAt = body;
        if (!out.keyFound && findInBody(text, body, bodyEnd, key, keyLen, out))
            return out;
    }
    return out;
}

} // namespace ini
} // namespace mirelo
