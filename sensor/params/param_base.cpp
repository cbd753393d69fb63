// paramBase: the field tables and lists of a parameter record and their INI load and save.
//
// Fields are kept as byte offsets from the record, not as addresses: a copy-constructed record
// then has tables that name its own fields, and no two records ever share an entry. Ordering
// the tables by offset is ordering them by field address, that is in the record's field order.

#include "mirelo/params.h"

#include "mirelo/ini.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

// Maps the fields of a derived record to INI keys and moves their values through the INI helpers.
// There are two separate routes: registerInt and registerFloat fill the tables used by getData and
// saveData, while appendInt and appendFloat fill the lists used by getData_byVec and
// saveData_byVec. Entries made on one route are invisible to the other. Keys are kept as bare
// pointers, so their strings must outlive the record and its copies, as string literals do.
struct paramBase::Fields {
    std::map<std::ptrdiff_t, const char*> intTable;
    std::map<std::ptrdiff_t, const char*> floatTable;
    std::vector<std::ptrdiff_t> intList;
    std::vector<std::ptrdiff_t> floatList;
    std::vector<const char*> intKeys;
    std::vector<const char*> floatKeys;
};

namespace {

template <typename T>
std::ptrdiff_t offsetOf(const paramBase* record, T* field)
{
    return reinterpret_cast<const char*>(field) - reinterpret_cast<const char*>(record);
}

template <typename T>
T* fieldAt(paramBase* record, std::ptrdiff_t offset)
{
    return reinterpret_cast<T*>(reinterpret_cast<char*>(record) + offset);
}

} // namespace

paramBase::paramBase() : fields_(new Fields) {}

paramBase::paramBase(const paramBase& other) : fields_(new Fields(*other.fields_)) {}

paramBase::~paramBase()
{
    delete fields_;
}

// Assignment leaves the target's tables and lists alone; only copy construction carries them over.
paramBase& paramBase::operator=(const paramBase&)
{
    return *this;
}

void paramBase::clearDataToBeSaved()
{
    *fields_ = Fields();
}

void paramBase::registerInt(int* field, const char* key)
{
    // emplace does not replace an existing entry, so registering a field twice keeps its first
    // key.
    fields_->intTable.emplace(offsetOf(this, field), key);
}

void paramBase::registerFloat(float* field, const char* key)
{
    fields_->floatTable.emplace(offsetOf(this, field), key);
}

void paramBase::appendInt(int* field, const char* key)
{
    fields_->intList.push_back(offsetOf(this, field));
    fields_->intKeys.push_back(key);
}

void paramBase::appendFloat(float* field, const char* key)
{
    fields_->floatList.push_back(offsetOf(this, field));
    fields_->floatKeys.push_back(key);
}

void paramBase::getData(const char* section, const char* path)
{
    // The current value is passed as the fallback, so a missing key or unreadable file leaves the
    // field unchanged; a null path gives 0 instead.
    for (const auto& entry : fields_->intTable) {
        int* field = fieldAt<int>(this, entry.first);
        *field = ReadInt_INI(section, entry.second, path, *field);
    }
    for (const auto& entry : fields_->floatTable) {
        float* field = fieldAt<float>(this, entry.first);
        *field = ReadFloat_INI(section, entry.second, path, *field);
    }
}

void paramBase::saveData(const char* section, const char* path)
{
    for (const auto& entry : fields_->intTable)
        WriteInt_INI(section, entry.second, *fieldAt<int>(this, entry.first), path);
    for (const auto& entry : fields_->floatTable)
        WriteFloat_INI(section, entry.second, *fieldAt<float>(this, entry.first), path);
}

void paramBase::getData_byVec(const char* section, const char* path)
{
    const Fields& f = *fields_;
    const std::size_t ints = std::min(f.intList.size(), f.intKeys.size());
    for (std::size_t i = 0; i < ints; ++i) {
        int* field = fieldAt<int>(this, f.intList[i]);
        *field = ReadInt_INI(section, f.intKeys[i], path, *field);
    }
    const std::size_t floats = std::min(f.floatList.size(), f.floatKeys.size());
    for (std::size_t i = 0; i < floats; ++i) {
        float* field = fieldAt<float>(this, f.floatList[i]);
        *field = ReadFloat_INI(section, f.floatKeys[i], path, *field);
    }
}

void paramBase::saveData_byVec(const char* section, const char* path)
{
    const Fields& f = *fields_;
    // A new key goes in as the first line of its section, so writing backwards leaves new keys in
    // list order. With param1, param5 and param6 listed and an empty file, param6 is written first
    // and param1 last, and the section reads param1, param5, param6. New float keys then land
    // above the integers.
    for (std::size_t i = std::min(f.intList.size(), f.intKeys.size()); i-- > 0;)
        WriteInt_INI(section, f.intKeys[i], *fieldAt<int>(this, f.intList[i]), path);
    for (std::size_t i = std::min(f.floatList.size(), f.floatKeys.size()); i-- > 0;)
        WriteFloat_INI(section, f.floatKeys[i], *fieldAt<float>(this, f.floatList[i]), path);
}

int paramBase::CopyFilePath(char** destination, const char* source)
{
    if (source == nullptr)
        return -1;
    if (*destination == source)
        return 1;
    const std::size_t n = std::strlen(source) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    if (copy == nullptr)
        return -1;
    std::memcpy(copy, source, n);
    // Freed only once the copy exists, so a failed allocation keeps the old path. The old pointer
    // must be null or come from malloc.
    std::free(*destination);
    *destination = copy;
    return 1;
}
