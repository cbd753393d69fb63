// clipParam: margins of the edge-clipping functions under section "clipParam".

#include "mirelo/params.h"

#include "params/record_path.h"

namespace {
// Keeps four margins and an owned path, and exchanges the margins with a fixed INI section through
// paramBase's offset tables. getDefaultData both sets the margins and registers them, so the
// non-copying constructors need no separate registration. A copy takes its registrations from
// paramBase instead.
const char kSection[] = "clipParam";
}

clipParam::clipParam() : filePath(nullptr)
{
    getDefaultData();
}

clipParam::clipParam(const char* path) : filePath(nullptr)
{
    // Has to run before getData, which visits only registered fields and keeps the margins set
    // here for keys the file lacks.
    getDefaultData();
    CopyFilePath(&filePath, path);
    getData(kSection, path);
}

clipParam::clipParam(const clipParam& other)
    : paramBase(other), up(other.up), down(other.down), left(other.left), right(other.right),
      filePath(nullptr)
{
    CopyFilePath(&filePath, other.filePath);
}

clipParam::~clipParam()
{
    mirelo::forgetPath(filePath);
}

clipParam& clipParam::operator=(const clipParam& other)
{
    if (this == &other)
        return *this;
    CopyFilePath(&filePath, other.filePath);
    up = other.up;
    down = other.down;
    left = other.left;
    right = other.right;
    return *this;
}

void clipParam::getDefaultData()
{
    up = 20;
    down = 20;
    left = 200;
    right = 200;
    registerInt(&up, "up");
    registerInt(&down, "down");
    registerInt(&left, "left");
    registerInt(&right, "right");
}

void clipParam::loadParam()
{
    getData(kSection, filePath);
}

void clipParam::saveParam()
{
    saveData(kSection, filePath);
}

int clipParam::setFilePath(const char* path)
{
    return CopyFilePath(&filePath, path);
}
