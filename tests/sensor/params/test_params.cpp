// Parameter records: what each constructor loads, the save layouts, assignment and copies.

#include "mirelo/ini.h"
#include "mirelo/params.h"
#include "tests/support/paths.h"
#include "tests/sensor/file_contents.h"

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// A record built with its defaults, given a path to a file not yet there, and saved.
struct SaveCase {
    // Label printed when the comparison fails, so the broken record can be told from the others in
    // the loop.
    const char* record;
    std::function<void(const char* path)> save;
    // An empty text stands for "nothing saved": it matches a file that was never created as well
    // as an empty one.
    std::string expected;
};

// Returns a function that builds a fresh R on each call, gives it the path, runs the optional
// prepare step and saves. Without an argument prepare is an empty std::function, which tests as
// false and is skipped.
template <typename R>
std::function<void(const char*)> saveDefault(std::function<void(R&)> prepare = nullptr)
{
    // Captured by value because the returned function is called after the parameter is gone.
    return [prepare](const char* path) {
        R r;
        // The path has to be set before prepare runs: a loadParam without a path would set the
        // registered fields of struBilatralParam to 0 instead of keeping 0.5 and 5.
        r.setFilePath(path);
        if (prepare)
            prepare(r);  // the file does not exist yet: a load keeps the values
        r.saveParam();
    };
}

// Pins the exact text each record writes: section name, key order and number format. Float keys,
// with six decimals, come before the int keys, so struAceGammaParam writes param2 to param4 ahead
// of param1. Reordering keys changes saved files and fails here.
TEST(ParamRecords, SaveLayoutsOfFreshRecords)
{
    const std::vector<SaveCase> cases = {
        {"claheParam", saveDefault<claheParam>(),
         "[claheParam]\npeak=200\nhistBin=256\nheightBlockNum=8\nwidthBlockNum=8\n"},
        {"clipParam", saveDefault<clipParam>(),
         "[clipParam]\nright=200\nleft=200\ndown=20\nup=20\n"},
        {"struAceGammaParam index 2",
         [](const char* path) { struAceGammaParam r(2); r.setFilePath(path); r.saveParam(); },
         "[Post_Process_Param_2]\nparam2=1.000000\nparam3=3.000000\nparam4=0.800000\n"
         "param1=20\nparam5=0\nparam6=0\n"},
        {"struBilatralParam default: nothing registered", saveDefault<struBilatralParam>(), ""},
        {"struBilatralParam after loadParam",
         saveDefault<struBilatralParam>([](struBilatralParam& r) { r.loadParam(); }),
         "[struBilatralParam]\nsigSpace_y=0.500000\nsigSpace_x=0.500000\nsigColor_y=0.500000\n"
         "sigColor_x=0.500000\nk_h=5\nk_w=5\n"},
        {"struClaheParam default: name table", saveDefault<struClaheParam>(),
         "[struClaheParam]\npeak=200\nhistBin=256\nheightBlockNum=8\nwidthBlockNum=8\n"},
        {"struFastNLMParam", saveDefault<struFastNLMParam>(), "[struFastNLMParam]\nh=3.000000\nrD=3\nrd=1\n"},
        {"struUSMParam", saveDefault<struUSMParam>(),
         "[struFastNLMParam]\nlam=0.500000\nisNeedNorm=0\nr=1\n"},
        {"struWLNParam", saveDefault<struWLNParam>(),
         "[WLNParam]\nspecifymax=65535\nspecifymin=0\nwr=0\nwl=0\n"},
    };
    const testsupport::TempFolder dir("mirelo");
    int n = 0;
    for (const SaveCase& c : cases) {
        // A file of its own for each case, since a save adds to sections already there and would
        // mix the records.
        const std::string path = (dir / ("save" + std::to_string(n++) + ".ini"));
        c.save(path.c_str());
        // A file that was not created is compared as empty text, which is what the case with
        // nothing registered expects.
        EXPECT_EQ(fileExists(path) ? readFile(path) : "", asWrittenText(c.expected)) << c.record;
    }
}

// struUSMParam saves under the section name of struFastNLMParam. The second save must keep the
// keys of the first, and its new keys land directly below the section header, ahead of the older
// ones.
TEST(ParamRecords, UsmAndFastNlmShareTheirSection)
{
    const testsupport::TempFolder dir("mirelo");
    const std::string path = (dir / "shared.ini");
    saveDefault<struFastNLMParam>()(path.c_str());
    saveDefault<struUSMParam>()(path.c_str());
    EXPECT_EQ(readFile(path), asWrittenText("[struFastNLMParam]\nlam=0.500000\nisNeedNorm=0\nr=1\nh=3.000000\nrD=3\nrd=1\n"));
}

// Files holding other values than every default, and what each constructor makes of them.
const char kOtherValues[] =
    "[claheParam]\nwidthBlockNum=4\nheightBlockNum=4\nhistBin=64\npeak=100\n"
    "[clipParam]\nup=1\ndown=2\nleft=3\nright=4\n"
    "[Post_Process_Param_1]\nparam1=500\nparam2=128\nparam3=2\nparam4=3\n"
    "[Post_Process_Param_3]\nparam1=7\nparam2=1.5\nparam3=2.5\nparam4=1\nparam5=1\nparam6=1\n"
    "[struBilatralParam]\nk_w=9\nk_h=7\nsigColor_x=2\nsigColor_y=3\nsigSpace_x=4\nsigSpace_y=5\n"
    "[struFastNLMParam]\nrd=2\nrD=5\nh=9\nr=4\nisNeedNorm=1\nlam=0.25\n"
    "[WLNParam]\nwl=10\nwr=20\nspecifymin=30\nspecifymax=4000\n";

// Each value in the file differs from the default it is checked against, so an assertion shows
// whether the constructor read the file or ignored it.
TEST(ParamRecords, PathConstructorsLoadAsEachRecordSays)
{
    const testsupport::TempFolder dir("mirelo");
    const std::string path = (dir / "p.ini");
    writeFile(path, kOtherValues);
    const char* p = path.c_str();

    const claheParam clahe(p);  // fixed values, nothing read
    // 600 is neither the 100 in the file nor the 200 of the default constructor, so the two
    // constructors disagree on peak by design of this check.
    EXPECT_EQ(clahe.peak, 600);
    EXPECT_EQ(clahe.histBin, 256);
    EXPECT_EQ(clahe.widthBlockNum, 8);
    EXPECT_EQ(claheParam().peak, 200);

    const clipParam clip(p);
    EXPECT_EQ(std::vector<int>({clip.up, clip.down, clip.left, clip.right}), std::vector<int>({1, 2, 3, 4}));

    // The index picks the section: 3 reads [Post_Process_Param_3], whose param1 is 7.
    const struAceGammaParam ace(p, 3);
    EXPECT_EQ(ace.param1, 7);
    EXPECT_EQ(ace.param2, 1.5f);
    EXPECT_EQ(ace.param3, 2.5f);
    EXPECT_EQ(ace.param4, 1.0f);
    EXPECT_EQ(ace.param5, 1);
    EXPECT_EQ(ace.param6, 1);
    EXPECT_EQ(ace.index, 3);
    const struAceGammaParam aceMissing(p, 9);  // no such section: defaults
    EXPECT_EQ(aceMissing.param1, 20);
    EXPECT_EQ(aceMissing.param4, 0.8f);

    const struBilatralParam bilateral(p);
    EXPECT_EQ(bilateral.k_w, 9);
    EXPECT_EQ(bilateral.sigSpace_y, 5.0f);

    // Reads the numbered section by position: param1=500 becomes peak, param2=128 histBin,
    // param3=2 widthBlockNum and param4=3 heightBlockNum. The [claheParam] values play no part.
    const struClaheParam sclahe(p, 1);
    EXPECT_EQ(sclahe.peak, 500);
    EXPECT_EQ(sclahe.histBin, 128);
    EXPECT_EQ(sclahe.widthBlockNum, 2);
    EXPECT_EQ(sclahe.heightBlockNum, 3);
    // Without a section 4 the peak is 600, not the 200 that a default-built record saves.
    const struClaheParam sclaheMissing(p, 4);
    EXPECT_EQ(sclaheMissing.peak, 600);

    const struFastNLMParam nlm(p);  // nothing registered before its read: defaults
    EXPECT_EQ(nlm.rd, 1);
    EXPECT_EQ(nlm.rD, 3);
    EXPECT_EQ(nlm.h, 3.0f);
    // Also keeps its defaults, although the shared section holds r=4 and lam=0.25.
    const struUSMParam usm(p);
    EXPECT_EQ(usm.r, 1);
    EXPECT_EQ(usm.lam, 0.5f);

    const struWLNParam wln(p);
    EXPECT_EQ(std::vector<int>({wln.wl, wln.wr, wln.specifymin, wln.specifymax}),
              std::vector<int>({10, 20, 30, 4000}));

    // loadParam of default-built records reads the file once a path is set.
    struFastNLMParam nlm2;
    nlm2.setFilePath(p);
    // The same file that the path constructor left unread now gives rD=5 and h=9, because the
    // default constructor has registered the fields.
    nlm2.loadParam();
    EXPECT_EQ(nlm2.rD, 5);
    EXPECT_EQ(nlm2.h, 9.0f);
    struUSMParam usm2;
    usm2.setFilePath(p);
    // Takes its values from [struFastNLMParam], the section it shares with the record above.
    usm2.loadParam();
    EXPECT_EQ(usm2.isNeedNorm, 1);
    EXPECT_EQ(usm2.lam, 0.25f);
}

// Separates three situations that look alike: a missing file and a missing section keep the
// defaults, while a null path may overwrite the fields with 0, depending on the record.
TEST(ParamRecords, MissingFilesAndNullPaths)
{
    const testsupport::TempFolder dir("mirelo");
    const std::string missing = (dir / "none.ini");
    const std::string other = (dir / "other.ini");
    writeFile(other, "[unrelated]\na=1\n");

    const clipParam fromMissing(missing.c_str());
    EXPECT_EQ(fromMissing.left, 200) << "missing file keeps the defaults";
    clipParam fromOther(other.c_str());
    EXPECT_EQ(fromOther.up, 20) << "no clipParam section keeps the defaults";
    fromOther.saveParam();
    // The new section goes after the existing content, set off by a blank line, and the unrelated
    // section stays untouched.
    EXPECT_EQ(readFile(other), asWrittenText("[unrelated]\na=1\n\n[clipParam]\nright=200\nleft=200\ndown=20\nup=20\n"));

    // Without a path the read gets bad arguments: every registered field becomes 0.
    clipParam noPath;
    noPath.loadParam();
    EXPECT_EQ(std::vector<int>({noPath.up, noPath.down, noPath.left, noPath.right}), std::vector<int>(4, 0));
    struBilatralParam bilateral;
    // Float fields are zeroed in the same way as int fields.
    bilateral.loadParam();
    EXPECT_EQ(bilateral.k_w, 0);
    EXPECT_EQ(bilateral.sigColor_x, 0.0f);
    // Records that read only with a path keep their values.
    struAceGammaParam ace;
    ace.loadParam();
    EXPECT_EQ(ace.param1, 20);
}

// Loading uses [Post_Process_Param_N] while saving uses [struClaheParam], so a load followed by a
// save does not write back to the section that was read.
TEST(ParamRecords, StruClaheParamLoadsNumberedSavesNamed)
{
    const testsupport::TempFolder dir("mirelo");
    const std::string path = (dir / "c.ini");
    const std::string text = "[Post_Process_Param_1]\nparam1=500\n";
    writeFile(path, text);
    struClaheParam loaded(path.c_str(), 1);
    EXPECT_EQ(loaded.peak, 500);
    loaded.saveParam();
    EXPECT_EQ(readFile(path), text) << "its name table is empty: nothing saved";

    struClaheParam named;  // name table filled by the default constructor
    named = loaded;        // takes path and values, keeps its table and its index
    EXPECT_EQ(named.index, 0);
    named.saveParam();
    // The section in the file holds only param1, so peak is 500 while histBin and the block
    // numbers are still the defaults 256, 8 and 8.
    EXPECT_EQ(readFile(path), asWrittenText(text + "\n[struClaheParam]\npeak=500\nhistBin=256\nheightBlockNum=8\nwidthBlockNum=8\n"));
}

// Assignment is not a full copy for every record. The fields left out are set to non-default
// values in the source, so copying them by mistake would show in the target.
TEST(ParamRecords, AssignmentCopiesWhatEachRecordSays)
{
    struBilatralParam a, b;
    a.k_w = 11;
    a.k_h = 13;
    a.sigColor_x = a.sigColor_y = a.sigSpace_x = a.sigSpace_y = 9.0f;
    b = a;
    EXPECT_EQ(b.k_w, 11);
    EXPECT_EQ(b.k_h, 13);
    // 0.5 is the target's own default; the source holds 9.
    EXPECT_EQ(b.sigColor_x, 0.5f) << "sigma values are not assigned";
    EXPECT_EQ(b.sigSpace_y, 0.5f);

    struUSMParam u, v;
    u.r = 4;
    u.lam = 2.0f;
    u.isNeedNorm = 1;
    v = u;
    EXPECT_EQ(v.r, 4);
    EXPECT_EQ(v.lam, 2.0f);
    EXPECT_EQ(v.isNeedNorm, 0) << "isNeedNorm is not assigned";

    struAceGammaParam g(5), h;
    g.param3 = 7.0f;
    h = g;
    // Here the index is assigned along with the values, unlike in struClaheParam, where the target
    // keeps its own.
    EXPECT_EQ(h.index, 5);
    EXPECT_EQ(h.param3, 7.0f);

    // Paths: a source path is copied, never shared; a source without one keeps the target's.
    claheParam withPath, without, target;
    // These paths are only compared as strings; nothing is loaded or saved in this test.
    withPath.setFilePath("/tmp/a.ini");
    target.setFilePath("/tmp/b.ini");
    target = without;
    ASSERT_NE(target.filePath, nullptr);
    EXPECT_STREQ(target.filePath, "/tmp/b.ini");
    target = withPath;
    EXPECT_STREQ(target.filePath, "/tmp/a.ini");
    // Compares the pointers, not the text: each record must hold its own buffer.
    EXPECT_NE(target.filePath, withPath.filePath);
    // Self-assignment must keep the path. Releasing the target's buffer before copying the
    // source's would lose it, as both are the same here.
    target = target;
    EXPECT_STREQ(target.filePath, "/tmp/a.ini");
}

TEST(ParamRecords, CopiesOwnTheirPathAndTables)
{
    const testsupport::TempFolder dir("mirelo");
    const std::string path = (dir / "copy.ini");
    // Allocated on the heap so it can be destroyed while the copy is still in use.
    struWLNParam* original = new struWLNParam;
    original->setFilePath(path.c_str());
    original->wl = 3;
    struWLNParam copy(*original);
    delete original;  // the copy's path and tables must survive

    ASSERT_NE(copy.filePath, nullptr);
    EXPECT_EQ(copy.filePath, std::string(path));
    // Changed after the copy was made: the saved wr=9 proves that the copied tables point at this
    // record's fields, while wl=3 came over with the copy.
    copy.wr = 9;
    copy.saveParam();  // the copy's tables name the copy's own fields
    EXPECT_EQ(readFile(path), asWrittenText("[WLNParam]\nspecifymax=65535\nspecifymin=0\nwr=9\nwl=3\n"));

    struAceGammaParam ace(1);
    ace.setFilePath(path.c_str());
    struAceGammaParam aceCopy(ace);
    aceCopy.param1 = 42;
    aceCopy.saveParam();
    EXPECT_EQ(ReadInt_INI("Post_Process_Param_1", "param1", path.c_str(), 0), 42);
    // Writing 42 through the copy must leave the source at its default.
    EXPECT_EQ(ace.param1, 20);

    copy.clearDataToBeSaved();
    const std::string before = readFile(path);
    // A new value makes a forbidden write visible: a save that still used the tables would turn
    // wl=3 into wl=100 in the file.
    copy.wl = 100;
    copy.saveParam();
    EXPECT_EQ(readFile(path), before) << "cleared tables save nothing";
}

TEST(ParamRecords, GetDefaultDataForgetsThePath)
{
    struWLNParam wln;
    wln.setFilePath("/tmp/x.ini");
    // Moved away from its default first, so that the return to 65535 shows the reset.
    wln.specifymax = 1;
    wln.getDefaultData();
    EXPECT_EQ(wln.filePath, nullptr);
    EXPECT_EQ(wln.specifymax, 65535);

    struFastNLMParam nlm;
    nlm.setFilePath("/tmp/x.ini");
    nlm.getDefaultData();
    EXPECT_EQ(nlm.filePath, nullptr);
    // A null path is refused with -1.
    EXPECT_EQ(nlm.setFilePath(nullptr), -1);
}

TEST(ParamRecords, ImageBaseParamIsPlain)
{
    // Five fields of 4 bytes make 20; a further field or a virtual function table pointer would
    // change the size.
    static_assert(sizeof(struImageBaseParam) == 20, "five 4-byte fields");
    static_assert(!std::is_polymorphic<struImageBaseParam>::value, "no virtual operation");
    struImageBaseParam a;
    EXPECT_EQ(a.param1, 0);
    EXPECT_EQ(a.param2, 1.0f);
    EXPECT_EQ(a.param3, 1.0f);
    EXPECT_EQ(a.param5, 0);
    a.param4 = 3;
    struImageBaseParam b;
    b = a;
    EXPECT_EQ(b.param4, 3);
}

} // namespace
