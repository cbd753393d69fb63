#pragma once

// Filter parameter records. Every record derives from paramBase, which keeps the record's
// persistable fields and loads or saves them through the INI helpers (mirelo/ini.h).
//
// Two storage schemes:
//  - name table: each field is registered with its key; getData/saveData walk the table in the
//    record's field order, in a section named after the record;
//  - ordered lists: fields are appended with numbered keys "param1", "param2", ... and stored
//    in section "Post_Process_Param_<index>", so several numbered sets can share one file.
//    saveData_byVec writes the lists from last to first; since a new key goes to the top of
//    its section, a fresh section lists the float keys first, then the int keys, each group in
//    ascending order.
//
// Each record owns its tables and its copy of the file path; copies never share them. A copy
// constructor gives the copy tables that name the copy's own fields; assignment copies values
// (and the path, as each record says) but keeps the target's own tables.
//
// Which constructors load what is part of each record's contract and is listed at the record.
// A record that registered nothing loads and saves nothing. A missing file, section or key
// keeps a field's current value; a null path given to getData sets every registered field to 0.

#include "mirelo/export.h"

class MIRELO_API paramBase {
public:
    paramBase();
    paramBase(const paramBase& other);
    virtual ~paramBase();
    // Keeps this record's own tables and lists (they name this record's fields).
    paramBase& operator=(const paramBase& other);

    // Empties the four lists and both tables.
    void clearDataToBeSaved();

protected:
    // Name table: registering a field already in the table keeps the first key.
    void registerInt(int* field, const char* key);
    void registerFloat(float* field, const char* key);
    // Ordered lists: simply appended.
    void appendInt(int* field, const char* key);
    void appendFloat(float* field, const char* key);

    // Each table field = Read*_INI(section, key, path, current value); ints first, then floats.
    void getData(const char* section, const char* path);
    // Write*_INI for each table field, in field order; ints first, then floats.
    void saveData(const char* section, const char* path);
    // Each list field, first to last, as getData; ints first.
    void getData_byVec(const char* section, const char* path);
    // Each list field, last to first; ints first, then floats.
    void saveData_byVec(const char* section, const char* path);

    // -1 when source is null; 1 when it is the very text *destination points to; otherwise
    // frees the old text, stores a copy of source and returns 1.
    int CopyFilePath(char** destination, const char* source);

private:
    struct Fields;
    Fields* fields_;
};

// Contrast-limited histogram equalisation. Section "claheParam".
class MIRELO_API claheParam : public paramBase {
public:
    int widthBlockNum;   // "widthBlockNum"
    int heightBlockNum;  // "heightBlockNum"
    int histBin;         // "histBin"
    int peak;            // "peak"
    float binScale;      // set by the CLAHE functions, not stored
    float maxValue;      // set by the CLAHE functions, not stored
    char* filePath;      // owned copy, or null

    // 8, 8, 256, peak 200, 0.5, 65535; registers the four int keys.
    claheParam();
    // Copies the path, then loadParam: the values of loadParam, nothing read from the file.
    explicit claheParam(const char* path);
    claheParam(const claheParam& other);
    ~claheParam() override;
    // A source path other than ours is copied (a source without path keeps ours); then the
    // six value fields.
    claheParam& operator=(const claheParam& other);

    // Sets 8, 8, 256, peak 600 and registers the four keys; reads nothing.
    void loadParam();
    void saveParam();
    // Replaces the path by a copy of `path` (-1 when null, the path then unchanged).
    int setFilePath(const char* path);
};

// Margins of the edge-clipping functions. Section "clipParam".
class MIRELO_API clipParam : public paramBase {
public:
    int up;              // "up", 20
    int down;            // "down", 20
    int left;            // "left", 200
    int right;           // "right", 200
    char* filePath;

    clipParam();
    // Defaults, copy of the path, then reads "clipParam" from it.
    explicit clipParam(const char* path);
    clipParam(const clipParam& other);
    ~clipParam() override;
    clipParam& operator=(const clipParam& other);

    // Reads from filePath (a record without path gets 0 everywhere).
    void loadParam();
    void saveParam();
    // Replaces the path by a copy of `path` (-1 when null, the path then unchanged).
    int setFilePath(const char* path);

private:
    // The four defaults; registers the four keys.
    void getDefaultData();
};

// Adaptive contrast enhancement with gamma. Section "Post_Process_Param_<index>".
class MIRELO_API struAceGammaParam : public paramBase {
public:
    int param1;          // 20: window radius of the local statistics
    float param2;        // 1.0: gain factor
    float param3;        // 3.0: gain limit
    float param4;        // 0.8: gamma (1 means no gamma step)
    int param5;          // 0: 0 single precision, other values double precision
    int param6;          // 0: 1 adds histogram equalisation for 8- and 16-bit images
    int index;           // number of the section
    char* filePath;

    // Each sets the defaults, the index and the path, then loadParam.
    struAceGammaParam();
    explicit struAceGammaParam(int index);
    struAceGammaParam(const char* path, int index);
    struAceGammaParam(const struAceGammaParam& other);
    ~struAceGammaParam() override;
    // Path as for claheParam, then the six values and index.
    struAceGammaParam& operator=(const struAceGammaParam& other);

    // Appends the fields to the lists (ints param1, param5, param6; floats param2, param3,
    // param4), then reads them when a path is set.
    void loadParam();
    void saveParam();
    // Replaces the path by a copy of `path` (-1 when null, the path then unchanged).
    int setFilePath(const char* path);

private:
    // The six defaults; forgets the path.
    void getDefaultData();
};

// Bilateral filter. Section "struBilatralParam".
class MIRELO_API struBilatralParam : public paramBase {
public:
    int k_w;             // "k_w", 5
    int k_h;             // "k_h", 5
    float sigColor_x;    // "sigColor_x", 0.5
    float sigColor_y;    // "sigColor_y", 0.5
    float sigSpace_x;    // "sigSpace_x", 0.5
    float sigSpace_y;    // "sigSpace_y", 0.5
    char* filePath;

    // Defaults only; registers nothing.
    struBilatralParam();
    // Defaults, copy of the path, then loadParam.
    explicit struBilatralParam(const char* path);
    struBilatralParam(const struBilatralParam& other);
    ~struBilatralParam() override;
    // Path as for claheParam, then k_w and k_h only (the sigma values stay).
    struBilatralParam& operator=(const struBilatralParam& other);

    // Registers the six keys, then reads them from filePath.
    void loadParam();
    void saveParam();
    // Replaces the path by a copy of `path` (-1 when null, the path then unchanged).
    int setFilePath(const char* path);
    void getDefaultData();
};

// CLAHE settings of the data source. Loads from "Post_Process_Param_<index>" (peak "param1",
// histBin "param2", widthBlockNum "param3", heightBlockNum "param4") but saves its name table
// to section "struClaheParam".
class MIRELO_API struClaheParam : public paramBase {
public:
    int widthBlockNum;
    int heightBlockNum;
    int histBin;
    int peak;
    float binScale;
    float maxValue;
    char* filePath;
    int index;

    // 8, 8, 256, peak 200, 0.5, 65535, index 0; registers the four int fields under their own
    // names.
    struClaheParam();
    // Stores path and index, then loadParam.
    struClaheParam(const char* path, int index);
    struClaheParam(const struClaheParam& other);
    ~struClaheParam() override;
    // As claheParam: path and the six value fields; index is not copied.
    struClaheParam& operator=(const struClaheParam& other);

    // Sets 8, 8, 256, peak 600, appends the numbered keys, then reads them when a path is set.
    void loadParam();
    // saveData("struClaheParam", filePath).
    void saveParam();
    // Replaces the path by a copy of `path` (-1 when null, the path then unchanged).
    int setFilePath(const char* path);
};

// Non-local means filter. Section "struFastNLMParam".
class MIRELO_API struFastNLMParam : public paramBase {
public:
    int rd;              // "rd", 1
    int rD;              // "rD", 3
    float h;             // "h", 3.0
    char* filePath;

    // Defaults; registers the three keys.
    struFastNLMParam();
    // Defaults, copy of the path, then a read that finds nothing registered: reads nothing.
    explicit struFastNLMParam(const char* path);
    struFastNLMParam(const struFastNLMParam& other);
    ~struFastNLMParam() override;
    // The three values, then the path as for claheParam.
    struFastNLMParam& operator=(const struFastNLMParam& other);

    void loadParam();
    void saveParam();
    // Replaces the path by a copy of `path` (-1 when null, the path then unchanged).
    int setFilePath(const char* path);
    // The three defaults; forgets the path.
    void getDefaultData();
};

// Unsharp masking. Stored in section "struFastNLMParam" too (its keys differ).
class MIRELO_API struUSMParam : public paramBase {
public:
    int r;               // "r", 1
    int isNeedNorm;      // "isNeedNorm", 0
    float lam;           // "lam", 0.5
    char* filePath;

    // Defaults; registers the three keys.
    struUSMParam();
    // Defaults, copy of the path; reads nothing (nothing registered).
    explicit struUSMParam(const char* path);
    struUSMParam(const struUSMParam& other);
    ~struUSMParam() override;
    // r and lam, then the path as for claheParam (isNeedNorm stays).
    struUSMParam& operator=(const struUSMParam& other);

    void loadParam();
    void saveParam();
    // Replaces the path by a copy of `path` (-1 when null, the path then unchanged).
    int setFilePath(const char* path);
    // The three defaults; forgets the path.
    void getDefaultData();
};

// Window levelling and normalisation. Section "WLNParam".
class MIRELO_API struWLNParam : public paramBase {
public:
    int wl;              // "wl", 0
    int wr;              // "wr", 0
    int specifymin;      // "specifymin", 0
    int specifymax;      // "specifymax", 65535
    char* filePath;

    struWLNParam();
    // Defaults, copy of the path, then reads "WLNParam" from it.
    explicit struWLNParam(const char* path);
    struWLNParam(const struWLNParam& other);
    ~struWLNParam() override;
    // The four values, then the path as for claheParam.
    struWLNParam& operator=(const struWLNParam& other);

    void loadParam();
    void saveParam();
    // Replaces the path by a copy of `path` (-1 when null, the path then unchanged).
    int setFilePath(const char* path);
    // The four defaults; forgets the path; registers the four keys.
    void getDefaultData();
};

// Plain record without persistence: five 4-byte fields.
struct MIRELO_API struImageBaseParam {
    int param1 = 0;
    float param2 = 1.0f;
    float param3 = 1.0f;
    int param4 = 0;
    int param5 = 0;
};
