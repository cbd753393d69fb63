// struAceGammaParam: adaptive contrast enhancement with gamma, stored as numbered keys in
// section "Post_Process_Param_<index>".

#include "mirelo/params.h"

#include "params/record_path.h"

#include <cstdio>

namespace {

// Holds six tunable values, an index and an owned path, and moves the values to and from one
// numbered INI section. The three non-copying constructors set defaults, take a path if one is
// given, then run loadParam, which appends the fields to paramBase's ordered lists and reads the
// file if a path is set. saveParam walks those same lists, so it writes only fields that were
// appended by loadParam or came with a copy.
struct SectionName {
    // The prefix has 19 characters and a 32-bit int prints as at most 11, so 30 plus the
    // terminator fits.
    char text[40];
    explicit SectionName(int index) { std::snprintf(text, sizeof text, "Post_Process_Param_%d", index); }
};

} // namespace

struAceGammaParam::struAceGammaParam() : index(0), filePath(nullptr)
{
    getDefaultData();
    loadParam();
}

struAceGammaParam::struAceGammaParam(int idx) : index(idx), filePath(nullptr)
{
    getDefaultData();
    loadParam();
}

struAceGammaParam::struAceGammaParam(const char* path, int idx) : index(idx), filePath(nullptr)
{
    // Must come before the path is copied, because getDefaultData releases filePath.
    getDefaultData();
    if (path != nullptr)
        CopyFilePath(&filePath, path);
    loadParam();
}

struAceGammaParam::struAceGammaParam(const struAceGammaParam& other)
    : paramBase(other), param1(other.param1), param2(other.param2), param3(other.param3),
      param4(other.param4), param5(other.param5), param6(other.param6), index(other.index),
      filePath(nullptr)
{
    CopyFilePath(&filePath, other.filePath);
}

struAceGammaParam::~struAceGammaParam()
{
    mirelo::forgetPath(filePath);
}

struAceGammaParam& struAceGammaParam::operator=(const struAceGammaParam& other)
{
    if (this == &other)
        return *this;
    CopyFilePath(&filePath, other.filePath);
    param1 = other.param1;
    param2 = other.param2;
    param3 = other.param3;
    param4 = other.param4;
    param5 = other.param5;
    param6 = other.param6;
    index = other.index;
    return *this;
}

void struAceGammaParam::getDefaultData()
{
    param1 = 20;
    param2 = 1.0f;
    param3 = 3.0f;
    param4 = 0.8f;
    param5 = 0;
    param6 = 0;
    mirelo::forgetPath(filePath);
}

void struAceGammaParam::loadParam()
{
    appendInt(&param1, "param1");
    appendInt(&param5, "param5");
    appendInt(&param6, "param6");
    appendFloat(&param2, "param2");
    appendFloat(&param3, "param3");
    appendFloat(&param4, "param4");
    // Without a path the INI readers return 0 rather than the current value, which would overwrite
    // the defaults.
    if (filePath != nullptr)
        getData_byVec(SectionName(index).text, filePath);
}

void struAceGammaParam::saveParam()
{
    saveData_byVec(SectionName(index).text, filePath);
}

int struAceGammaParam::setFilePath(const char* path)
{
    return CopyFilePath(&filePath, path);
}
