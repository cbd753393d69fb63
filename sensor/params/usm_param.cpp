// struUSMParam: unsharp-masking settings, stored in section "struFastNLMParam" beside the
// non-local means keys (the keys differ).

#include "mirelo/params.h"

#include "params/record_path.h"

namespace {
const char kSection[] = "struFastNLMParam";
}

struUSMParam::struUSMParam() : filePath(nullptr)
{
    getDefaultData();
    registerInt(&r, "r");
    registerInt(&isNeedNorm, "isNeedNorm");
    registerFloat(&lam, "lam");
}

// Registers nothing before reading, so nothing is read: the record keeps its defaults.
struUSMParam::struUSMParam(const char* path) : filePath(nullptr)
{
    getDefaultData();
    CopyFilePath(&filePath, path);
    getData(kSection, path);
}

struUSMParam::struUSMParam(const struUSMParam& other)
    : paramBase(other), r(other.r), isNeedNorm(other.isNeedNorm), lam(other.lam),
      filePath(nullptr)
{
    CopyFilePath(&filePath, other.filePath);
}

struUSMParam::~struUSMParam()
{
    mirelo::forgetPath(filePath);
}

// r and lam; the target keeps isNeedNorm.
struUSMParam& struUSMParam::operator=(const struUSMParam& other)
{
    if (this == &other)
        return *this;
    r = other.r;
    lam = other.lam;
    CopyFilePath(&filePath, other.filePath);
    return *this;
}

void struUSMParam::getDefaultData()
{
    r = 1;
    isNeedNorm = 0;
    lam = 0.5f;
    mirelo::forgetPath(filePath);
}

void struUSMParam::loadParam()
{
    getData(kSection, filePath);
}

void struUSMParam::saveParam()
{
    saveData(kSection, filePath);
}

int struUSMParam::setFilePath(const char* path)
{
    return CopyFilePath(&filePath, path);
}
