// struWLNParam: window levelling and normalisation settings under section "WLNParam".

#include "mirelo/params.h"

#include "params/record_path.h"

namespace {
const char kSection[] = "WLNParam";
}

struWLNParam::struWLNParam() : filePath(nullptr)
{
    // Needs filePath already set to null, because getDefaultData() hands it to forgetPath() before
    // anything else has given it a value.
    getDefaultData();
}

struWLNParam::struWLNParam(const char* path) : filePath(nullptr)
{
    // Must come first: it registers the four keys getData() is to fill, and its forgetPath() call
    // would drop a path copied earlier.
    getDefaultData();
    CopyFilePath(&filePath, path);
    getData(kSection, path);
}

struWLNParam::struWLNParam(const struWLNParam& other)
    : paramBase(other), wl(other.wl), wr(other.wr), specifymin(other.specifymin),
      specifymax(other.specifymax), filePath(nullptr)
{
    CopyFilePath(&filePath, other.filePath);
}

struWLNParam::~struWLNParam()
{
    mirelo::forgetPath(filePath);
}

struWLNParam& struWLNParam::operator=(const struWLNParam& other)
{
    // Self-assignment stops here, so CopyFilePath() is not given the record's own path as both
    // source and target.
    if (this == &other)
        return *this;
    wl = other.wl;
    wr = other.wr;
    specifymin = other.specifymin;
    specifymax = other.specifymax;
    CopyFilePath(&filePath, other.filePath);
    return *this;
}

void struWLNParam::getDefaultData()
{
    wl = 0;
    wr = 0;
    specifymin = 0;
    specifymax = 65535;
    mirelo::forgetPath(filePath);
    // Registering here rather than in a constructor body gives the default and the path
    // constructor the same keys.
    registerInt(&wl, "wl");
    registerInt(&wr, "wr");
    registerInt(&specifymin, "specifymin");
    registerInt(&specifymax, "specifymax");
}

void struWLNParam::loadParam()
{
    getData(kSection, filePath);
}

void struWLNParam::saveParam()
{
    saveData(kSection, filePath);
}

int struWLNParam::setFilePath(const char* path)
{
    return CopyFilePath(&filePath, path);
}
