// Img_Post_Process_Chain: the chain-file grammar and each step, against the same filters called
// directly.

#include "mirelo/chain.h"
#include "mirelo/clahe.h"
#include "mirelo/denoise.h"
#include "mirelo/filters.h"
#include "mirelo/image_types.h"
#include "mirelo/params.h"
#include "mirelo/tone.h"

#include "tests/sensor/imgproc/reference/random_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Image = std::vector<unsigned short>;
// Width and height differ, so a step that swaps them gives a different image.
const int W = 37, H = 29;

// Writes one chain file and returns its path; the caller removes it. Binary mode keeps "\n" and
// "\r\n" exactly as given, which the line-ending case depends on. The temporary stream closes at
// the end of its statement, so the text is on disk before the path is returned.
std::string writeChain(const std::string& name, const std::string& text)
{
    // Other runs of these tests (the baseline run, other builds on the machine) write the same
    // names at the same time: a number of this run keeps them from truncating this one's files.
    static const std::string run = std::to_string(std::random_device{}()) + "_";
    const std::string path = ::testing::TempDir() + "chain_" + run + name + ".txt";
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// One chain file with the return code it must give and the direct calls that produce the same
// image. The function changes its argument in place, starting from a copy of the source.
struct Case {
    const char* name;
    const char* file;
    int result;
    std::function<void(Image&)> expected;  // the steps that must have been applied
};

// With nothing as the expectation, the destination must equal the source: a chain whose blocks are
// all skipped still copies the image and returns 0.
void inverse(Image& img) { Inverse(img.data(), img.data(), W, H, MIRELO_16U); }
void nothing(Image&) {}

// A line that starts with "end" closes a block, and every other line, blank ones included, counts
// as a parameter line. Inverse takes none, so a blank line before "end" makes its count wrong and
// the block is skipped. A wrong count lets the chain go on, while an unknown name or a missing
// header ends it there without an error code, keeping the steps already applied.
const Case kGrammar[] = {
    {"closed_block", "[Inverse]\nend\n", 0, inverse},
    {"unclosed_last_block_ignored", "[Inverse]\nend\n[Inverse]\n", 0, inverse},
    {"blank_line_counts", "[Inverse]\n\nend\n", 0, nothing},
    {"unknown_step_stops", "[Inverse]\nend\n[Sharpen]\nend\n[Inverse]\nend\n", 0, inverse},
    {"case_sensitive_name", "[inverse]\nend\n[Inverse]\nend\n", 0, nothing},
    {"endcap_closes", "[Inverse]\nendcap\n", 0, inverse},
    {"indented_end_is_a_line", "[Inverse]\n end\nend\n", 0, nothing},
    {"end_later_in_line_is_a_line", "[Inverse]\nthe end\nend\n", 0, nothing},
    {"name_without_bracket", "Inverse] step\nend\n", 0, inverse},
    {"name_without_closing_bracket_stops", "[Inverse\nend\n[Inverse]\nend\n", 0, nothing},
    {"block_without_header_stops", "end\n[Inverse]\nend\n", 0, nothing},
    {"crlf_lines", "[Inverse]\r\nend\r\n", 0, inverse},
    {"two_blocks_in_order", "[BC]\nb=20;\nc=1.5;\nend\n[Inverse]\nend\n",
     0, [](Image& img) {
         // Mirrors the order of the blocks in the file; the two steps don't commute, so running
         // them the other way round would fail.
         BrigntAndContrast(img.data(), img.data(), W, H, MIRELO_16U, 20.0f, 1.5f);
         inverse(img);
     }},
    {"wrong_line_count_skipped_chain_goes_on", "[Smooth_Med]\nr=1;\nx=2;\nend\n[Inverse]\nend\n", 0, inverse},
};

// Values: between '=' and ';', from the line start without '=', integers end at the first
// non-digit. An empty or non-numeric value skips its block (with a message); the chain goes on.
const Case kValues[] = {
    {"int_stops_at_point", "[Smooth_Box]\nr=1.9;\nend\n", 0,
     [](Image& img) { Box_Filter(img.data(), img.data(), W, H, MIRELO_16U, 1); }},
    {"value_without_equals", "[Smooth_Med]\n 2;\nend\n", 0,
     [](Image& img) { Median_Blur(img.data(), img.data(), W, H, 2, MIRELO_16U); }},
    {"value_without_semicolon", "[Smooth_Med]\nr=+1\nend\n", 0,
     [](Image& img) { Median_Blur(img.data(), img.data(), W, H, 1, MIRELO_16U); }},
    {"empty_value_skipped", "[Smooth_Med]\nr=;\nend\n[Inverse]\nend\n", 0, inverse},
    {"text_value_skipped", "[BC]\nb=bright;\nc=1.5;\nend\n[Inverse]\nend\n", 0, inverse},
    {"out_of_range_int_skipped", "[Smooth_Box]\nr=99999999999;\nend\n[Inverse]\nend\n", 0, inverse},
    {"out_of_range_float_skipped", "[BC]\nb=1;\nc=1e99;\nend\n[Inverse]\nend\n", 0, inverse},
};

// Values are taken by their position in the block, not by their key: BC is written with b and c in
// one table and with brightness and contrast in this one, and both must work. Reordering the lines
// of a block therefore changes its meaning.
const Case kSteps[] = {
    {"bc", "[BC]\nbrightness=20;\ncontrast=1.5;\nend\n", 0,
     [](Image& img) { BrigntAndContrast(img.data(), img.data(), W, H, MIRELO_16U, 20.0f, 1.5f); }},
    {"clahe_rows_then_columns", "[CLAHE]\npeak=600;\nhistBin=256;\nheightBlockNum=2;\nwidthBlockNum=4;\nend\n", 0,
     [](Image& img) {
         // The file gives the block count over the height before the one over the width. The
         // counts 2 and 4 differ, so a swap would change the result.
         claheParam p;
         p.peak = 600;
         p.histBin = 256;
         p.heightBlockNum = 2;
         p.widthBlockNum = 4;
         clahe_16U(img.data(), img.data(), W, H, &p, "");
     }},
    {"ace", "[ACE]\np1=5;\np2=1.5;\np3=2.5;\np4=0.9;\np5=0;\np6=0;\nend\n", 0,
     [](Image& img) {
         // All six fields are set, so the record's defaults have no part in the expected image.
         struAceGammaParam p;
         p.param1 = 5;
         p.param2 = 1.5f;
         p.param3 = 2.5f;
         p.param4 = 0.9f;
         p.param5 = 0;
         p.param6 = 0;
         Ace_Gamma(img.data(), img.data(), W, H, MIRELO_16U, &p, "");
     }},
    {"wln", "[WLN]\nwl=1000;\nwr=3000;\nspecifymin=0;\nspecifymax=65535;\nend\n", 0,
     [](Image& img) {
         // The four lines fill wl, wr, specifymin and specifymax in this order.
         struWLNParam p;
         p.wl = 1000;
         p.wr = 3000;
         p.specifymin = 0;
         p.specifymax = 65535;
         WLN(img.data(), img.data(), W, H, &p, "");
     }},
    {"usm", "[USM]\nr=2;\nlam=0.7;\nisNeedNorm=1;\nend\n", 0,
     [](Image& img) { USM_BOX(img.data(), img.data(), W, H, 2, 0.7f, true); }},
    {"smooth_med", "[Smooth_Med]\nparam1=3;\nend\n", 0,
     [](Image& img) { Median_Blur(img.data(), img.data(), W, H, 3, MIRELO_16U); }},
    {"smooth_box", "[Smooth_Box]\nparam1=2;\nend\n", 0,
     [](Image& img) { Box_Filter(img.data(), img.data(), W, H, MIRELO_16U, 2); }},
    {"fast_nlm_round_trip", "[FastNLM]\nrd=1;\nrD=2;\nh=5;\nend\n", 0,
     [](Image& img) {
         // The step works on bytes, so 16-bit pixels are scaled by 1/257 and rounded: 40000 / 257
         // + 0.5 is about 156.1 and becomes 156, while 65535 becomes exactly 255.
         std::vector<unsigned char> b(img.size());
         for (std::size_t i = 0; i < img.size(); ++i)
             b[i] = static_cast<unsigned char>(static_cast<float>(img[i]) / 257.0f + 0.5f);
         // The argument order differs from the file: the block lists rd, rD and h, but the
         // function takes h first.
         FastNLM(b.data(), b.data(), W, H, 5.0f, 1, 2);
         // Multiplying by 257 maps 255 back to 65535, so the result fits 16 bits. Precision is
         // lost on the way: byte 156 returns as 40092, not 40000.
         for (std::size_t i = 0; i < img.size(); ++i)
             img[i] = static_cast<unsigned short>(b[i] * 257);
     }},
    {"inverse", "[Inverse]\nend\n", 0, inverse},
};

// Runs each case into a separate buffer and then in place, against the same expected image. The
// checks are EXPECT, so a failing case still removes its file and the rest of the table runs.
void runCases(const Case* begin, const Case* end)
{
    // With pixels up to 40000, contrast 1.5 and brightness 20 reach at most 60020, which stays
    // inside 16 bits, so those cases don't depend on saturation.
    const Image source = ref::randomRange<unsigned short>(W, H, 11, 0, 40000);
    for (const Case* c = begin; c != end; ++c) {
        const std::string path = writeChain(c->name, c->file);
        // Filled with 1 rather than a copy of the source, so a chain that skips its blocks without
        // copying the image would be noticed.
        Image dst(source.size(), 1);
        std::string text = "stale";
        EXPECT_EQ(Img_Post_Process_Chain(source.data(), dst.data(), W, H, path.c_str(), &text), c->result) << c->name;
        Image want = source;
        c->expected(want);
        EXPECT_EQ(dst, want) << c->name;
        // In place gives the same.
        Image same = source;
        // The null last argument also checks that the chain text is optional.
        Img_Post_Process_Chain(same.data(), same.data(), W, H, path.c_str(), nullptr);
        EXPECT_EQ(same, want) << c->name << " in place";
        std::remove(path.c_str());
    }
}

TEST(ChainGrammar, Blocks) { runCases(std::begin(kGrammar), std::end(kGrammar)); }
TEST(ChainGrammar, Values) { runCases(std::begin(kValues), std::end(kValues)); }
TEST(ChainSteps, EachStepAsCalledDirectly) { runCases(std::begin(kSteps), std::end(kSteps)); }

TEST(ChainSteps, FastNlmByteRoundTrip)
{
    // 128 / 257 + 0.5 < 1 becomes byte 0; 129 becomes byte 1, which returns as 257; 65535 stays.
    const std::string path = writeChain("nlm", "[FastNLM]\nrd=1;\nrD=3;\nh=3;\nend\n");
    for (auto [in, out] : {std::pair<unsigned short, unsigned short>{128, 0}, {129, 257}, {65535, 65535}}) {
        // Averaging equal pixels leaves them equal, so on a flat image only the conversion to
        // bytes and back can change the value.
        const Image flat(W * H, in);
        Image dst(flat.size());
        ASSERT_EQ(Img_Post_Process_Chain(flat.data(), dst.data(), W, H, path.c_str(), nullptr), 0);
        EXPECT_EQ(dst, Image(flat.size(), out)) << in;
    }
    std::remove(path.c_str());
}

// 100 * 1.5 + 20 = 170. Adding before multiplying would give (100 + 20) * 1.5 = 180.
TEST(ChainSteps, BcMultipliesThenAdds)
{
    const std::string path = writeChain("bc20", "[BC]\nbrightness=20;\ncontrast=1.5;\nend\n");
    const Image flat(W * H, 100);
    Image dst(flat.size());
    ASSERT_EQ(Img_Post_Process_Chain(flat.data(), dst.data(), W, H, path.c_str(), nullptr), 0);
    EXPECT_EQ(dst, Image(flat.size(), 170));
    std::remove(path.c_str());
}

TEST(ChainResults, MissingFileAndNoBlockLeaveTheDestination)
{
    const Image source(W * H, 500);
    // The fill of 7 must survive every call in this test: on -1 and -2 the source isn't copied,
    // unlike a chain that returns 0 with its steps skipped.
    Image dst(source.size(), 7);
    std::string text = "stale";
    testing::internal::CaptureStdout();
    EXPECT_EQ(Img_Post_Process_Chain(source.data(), dst.data(), W, H, "/nonexistent/chain.txt", &text), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "NO Post Process Chain File\n");
    // The stale text is cleared even though there was no file to read.
    EXPECT_EQ(text, "");
    EXPECT_EQ(Img_Post_Process_Chain(source.data(), dst.data(), W, H, nullptr, &text), -1);

    // This file opens but has no closing line, so there is no complete block and the result is -2
    // instead of -1. The text is still filled in, which lets a caller show what was read.
    const std::string path = writeChain("noblock", "[Inverse]\n\nnot closed\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(Img_Post_Process_Chain(source.data(), dst.data(), W, H, path.c_str(), &text), -2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Do Not Find Param\n");
    EXPECT_EQ(text, "[Inverse]not closed");
    EXPECT_EQ(dst, Image(source.size(), 7));
    std::remove(path.c_str());
}

TEST(ChainResults, ChainTextJoinsEveryLine)
{
    // The joined text has no separators, drops the blank line and includes what follows the last
    // closed block.
    const std::string path = writeChain("text", "[Smooth_Med]\nparam1=1;\nend\n\ntrailing");
    const Image source(W * H, 500);
    Image dst(source.size());
    std::string text;
    ASSERT_EQ(Img_Post_Process_Chain(source.data(), dst.data(), W, H, path.c_str(), &text), 0);
    EXPECT_EQ(text, "[Smooth_Med]param1=1;endtrailing");
    std::remove(path.c_str());
}

// A value that can't be read doesn't show in the return code, which stays 0. The printed message,
// counting parameters from 1, is the sign of it, and the image comes through unchanged.
TEST(ChainResults, BadValueIsReported)
{
    const std::string path = writeChain("bad", "[Smooth_Med]\nparam1=x;\nend\n");
    const Image source(W * H, 500);
    Image dst(source.size());
    testing::internal::CaptureStdout();
    EXPECT_EQ(Img_Post_Process_Chain(source.data(), dst.data(), W, H, path.c_str(), nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Bad Param 1 of Smooth_Med, step skipped\n");
    EXPECT_EQ(dst, source);
    std::remove(path.c_str());
}

} // namespace
