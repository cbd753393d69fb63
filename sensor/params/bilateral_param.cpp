// struBilatralParam: bilateral filter settings under section "struBilatralParam".

#include "mirelo/params.h"

#include "params/record_path.h"

namespace {
// Keeps a kernel size and four sigma values with an owned path, and exchanges them with a fixed
// INI section through paramBase's offset tables. loadParam fills those tables, so a record must be
// loaded, or copied from a loaded one, before saveParam writes anything. getDefaultData resets the
// values alone and leaves path and registrations as they are.
const char kSection[] = "struBilatralParam";
}

// Registers nothing: a default-built record loads and saves nothing until loadParam.
struBilatralParam::struBilatralParam() : filePath(nullptr)
{
    getDefaultData();
}

struBilatralParam::struBilatralParam(const char* path) : filePath(nullptr)
{
    getDefaultData();
    CopyFilePath(&filePath, path);
    loadParam();
}

struBilatralParam::struBilatralParam(const struBilatralParam& other)
    : paramBase(other), k_w(other.k_w), k_h(other.k_h), sigColor_x(other.sigColor_x),
      sigColor_y(other.sigColor_y), sigSpace_x(other.sigSpace_x), sigSpace_y(other.sigSpace_y),
      filePath(nullptr)
{
    CopyFilePath(&filePath, other.filePath);
}

struBilatralParam::~struBilatralParam()
{
    mirelo::forgetPath(filePath);
}

// Only the kernel size is assigned; the target keeps its sigma values.
struBilatralParam& struBilatralParam::operator=(const struBilatralParam& other)
{
    if (this == &other)
        return *this;
    CopyFilePath(&filePath, other.filePath);
    k_w = other.k_w;
    k_h = other.k_h;
    return *this;
}

void struBilatralParam::getDefaultData()
{
    k_w = 5;
    k_h = 5;
    sigColor_x = 0.5f;
    sigColor_y = 0.5f;
    sigSpace_x = 0.5f;
    sigSpace_y = 0.5f;
}

void struBilatralParam::loadParam()
{
    // These entries must exist before getData, which visits only registered fields. Repeating them
    // on a later load changes nothing, since the table keeps the first entry for each offset.
    registerInt(&k_w, "k_w");
    registerInt(&k_h, "k_h");
    registerFloat(&sigColor_x, "sigColor_x");
    registerFloat(&sigColor_y, "sigColor_y");
    registerFloat(&sigSpace_x, "sigSpace_x");
    registerFloat(&sigSpace_y, "sigSpace_y");
    getData(kSection, filePath);
}

void struBilatralParam::saveParam()
{
    saveData(kSection, filePath);
}

int struBilatralParam::setFilePath(const char* path)
{
    return CopyFilePath(&filePath, path);
}
