// struClaheParam: the data source's CLAHE settings. Loaded from the numbered keys of section
// "Post_Process_Param_<index>"; saved from the name table to section "struClaheParam".

#include "mirelo/params.h"
#include "params/clahe_values.h"

#include "params/record_path.h"

#include <cstdio>

namespace {
// Holds four integer settings and two floats with an owned path and an index, and uses different
// paramBase routes for reading and writing. loadParam appends the integers to the ordered lists
// under numbered keys and reads the section chosen by index. saveParam goes through the name table
// instead, which the default constructor fills and a copy inherits.
const char kSaveSection[] = "struClaheParam";
}

struClaheParam::struClaheParam()
    : widthBlockNum(8), heightBlockNum(8), histBin(256), peak(200), binScale(0.5f),
      maxValue(65535.0f), filePath(nullptr), index(0)
{
    registerInt(&widthBlockNum, "widthBlockNum");
    registerInt(&heightBlockNum, "heightBlockNum");
    registerInt(&histBin, "histBin");
    registerInt(&peak, "peak");
}

struClaheParam::struClaheParam(const char* path, int idx)
    : widthBlockNum(0), heightBlockNum(0), histBin(0), peak(0), binScale(0.5f),
      maxValue(65535.0f), filePath(nullptr), index(idx)
{
    if (path != nullptr)
        CopyFilePath(&filePath, path);
    loadParam();
}

struClaheParam::struClaheParam(const struClaheParam& other)
    : paramBase(other), widthBlockNum(other.widthBlockNum), heightBlockNum(other.heightBlockNum),
      histBin(other.histBin), peak(other.peak), binScale(other.binScale),
      maxValue(other.maxValue), filePath(nullptr), index(other.index)
{
    CopyFilePath(&filePath, other.filePath);
}

struClaheParam::~struClaheParam()
{
    mirelo::forgetPath(filePath);
}

// Path and the six value fields; the target keeps its index.
struClaheParam& struClaheParam::operator=(const struClaheParam& other)
{
    if (this == &other)
        return *this;
    CopyFilePath(&filePath, other.filePath);
    mirelo::copyClaheValues(*this, other);
    return *this;
}

void struClaheParam::loadParam()
{
    // Resets the four integers before each read, so a key missing from the file gives 8, 8, 256 or
    // 600 rather than a value from an earlier load. A default-built record thus goes from peak 200
    // to 600 on its first load, unless the file sets param1.
    mirelo::setClaheLoadDefaults(*this);
    appendInt(&peak, "param1");
    appendInt(&histBin, "param2");
    appendInt(&widthBlockNum, "param3");
    appendInt(&heightBlockNum, "param4");
    // Skipped without a path, for which the readers would return 0.
    if (filePath != nullptr) {
        char section[40];
        std::snprintf(section, sizeof section, "Post_Process_Param_%d", index);
        getData_byVec(section, filePath);
    }
}

void struClaheParam::saveParam()
{
    saveData(kSaveSection, filePath);
}

int struClaheParam::setFilePath(const char* path)
{
    return CopyFilePath(&filePath, path);
}
