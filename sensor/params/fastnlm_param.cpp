// struFastNLMParam: non-local means settings under section "struFastNLMParam".

#include "mirelo/params.h"

#include "params/record_path.h"

namespace {
// Keeps two integers and a float with an owned path, and exchanges them with a fixed INI section
// through paramBase's offset tables. Only the default constructor fills those tables, while a copy
// inherits the entries of its source. A default-built record therefore needs setFilePath and then
// loadParam to take values from a file.
const char kSection[] = "struFastNLMParam";
}

struFastNLMParam::struFastNLMParam() : filePath(nullptr)
{
    getDefaultData();
    registerInt(&rd, "rd");
    registerInt(&rD, "rD");
    registerFloat(&h, "h");
}

// Registers nothing before reading, so nothing is read: the record keeps its defaults.
struFastNLMParam::struFastNLMParam(const char* path) : filePath(nullptr)
{
    // Comes first because getDefaultData frees filePath and would drop a path copied earlier.
    getDefaultData();
    CopyFilePath(&filePath, path);
    getData(kSection, path);
}

struFastNLMParam::struFastNLMParam(const struFastNLMParam& other)
    : paramBase(other), rd(other.rd), rD(other.rD), h(other.h), filePath(nullptr)
{
    CopyFilePath(&filePath, other.filePath);
}

struFastNLMParam::~struFastNLMParam()
{
    mirelo::forgetPath(filePath);
}

struFastNLMParam& struFastNLMParam::operator=(const struFastNLMParam& other)
{
    if (this == &other)
        return *this;
    rd = other.rd;
    rD = other.rD;
    h = other.h;
    CopyFilePath(&filePath, other.filePath);
    return *this;
}

void struFastNLMParam::getDefaultData()
{
    rd = 1;
    rD = 3;
    h = 3.0f;
    mirelo::forgetPath(filePath);
}

void struFastNLMParam::loadParam()
{
    getData(kSection, filePath);
}

void struFastNLMParam::saveParam()
{
    saveData(kSection, filePath);
}

int struFastNLMParam::setFilePath(const char* path)
{
    return CopyFilePath(&filePath, path);
}
