// claheParam: CLAHE settings under section "claheParam".

#include "mirelo/params.h"
#include "params/clahe_values.h"

#include "params/record_path.h"

namespace {
const char kSection[] = "claheParam";
}

claheParam::claheParam()
    : widthBlockNum(8), heightBlockNum(8), histBin(256), peak(200), binScale(0.5f),
      maxValue(65535.0f), filePath(nullptr)
{
    registerInt(&widthBlockNum, "widthBlockNum");
    registerInt(&heightBlockNum, "heightBlockNum");
    registerInt(&histBin, "histBin");
    registerInt(&peak, "peak");
}

// The CLAHE functions derive binScale and maxValue before use; they start at the defaults so
// that a record never holds undefined values.
claheParam::claheParam(const char* path)
    : widthBlockNum(0), heightBlockNum(0), histBin(0), peak(0), binScale(0.5f),
      maxValue(65535.0f), filePath(nullptr)
{
    CopyFilePath(&filePath, path);
    loadParam();
}

claheParam::claheParam(const claheParam& other)
    : paramBase(other), widthBlockNum(other.widthBlockNum), heightBlockNum(other.heightBlockNum),
      histBin(other.histBin), peak(other.peak), binScale(other.binScale),
      maxValue(other.maxValue), filePath(nullptr)
{
    CopyFilePath(&filePath, other.filePath);
}

claheParam::~claheParam()
{
    mirelo::forgetPath(filePath);
}

claheParam& claheParam::operator=(const claheParam& other)
{
    if (this == &other)
        return *this;
    CopyFilePath(&filePath, other.filePath);
    mirelo::copyClaheValues(*this, other);
    return *this;
}

// Fixed values: this record is never read from its file.
void claheParam::loadParam()
{
    mirelo::setClaheLoadDefaults(*this);
    registerInt(&widthBlockNum, "widthBlockNum");
    registerInt(&heightBlockNum, "heightBlockNum");
    registerInt(&histBin, "histBin");
    registerInt(&peak, "peak");
}

void claheParam::saveParam()
{
    saveData(kSection, filePath);
}

int claheParam::setFilePath(const char* path)
{
    return CopyFilePath(&filePath, path);
}
