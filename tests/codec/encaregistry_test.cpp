// Engine A's error texts and parameter registry: the format directives and the hash by
// hand, bounded texts, the command line and configuration file parsers with their edge
// cases, requests of every type, help mode and the final check, and one registry per
// thread.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "enca/psycommon/errorhnd.h"
#include "enca/psycommon/registry.h"

namespace {

// Drives the error formatter and the parameter registry through their public calls. Text fills its
// buffer with 'Z' before formatting, so bytes left alone can be seen. Parse closes any open
// registry, opens a new one and registers words in it; the PrmGet calls then look values up by
// name and convert them. The registry belongs to the calling thread and carries over between calls
// until PrmDone or PrmCheck closes it. Requests have to come before PrmCheck, which reports
// parameters nobody asked for.
std::string Text(const ErrorRecord* e, const char* Format, int32_t Size = 256) {
  std::vector<char> b(size_t(std::max(Size, 1)), 'Z');
  GetEncoderErrorText(e, Format, Size, b.data());
  return Size > 0 ? std::string(b.data()) : std::string(b.begin(), b.end());
}

TEST(EncaErrors, DirectivesAndHash) {
  // The module is the file name without folder and extension, and the two contexts added below do
  // not replace it: %m:%n still gives ab:5.
  ErrorRecord* e = MakeError("dir/ab.cpp", 5, "det", "bad %s", "thing");
  AddErrorContext("x/caller1.cpp", 70, nullptr, e);
  AddErrorContext("y/caller2.cpp", 80, nullptr, e);
  // The hash of "ab": ((0 x 2) ^ 'a' x 257) = 0x6161, then (0xC2C2 ^ 0x6262) = 0xA0A0.
  EXPECT_EQ(ModuleHash("ab"), 0xA0A0u);
  // 0xFF x 257 is 0xFFFF; read as signed, the character would be -1 and give 0xFEFF.
  EXPECT_EQ(ModuleHash("\xff"), (0xFFu * 257) & 0xFFFF) << "characters count as unsigned";
  // %# joins the hash and the line, 0xA0A0 and 5, as a0a00005. The unknown directive %x and a lone
  // % at the end vanish, while backslashes pass through unchanged.
  struct {
    const char* Format;
    const char* Want;
  } const rows[] = {{"%m:%n %e (%f)", "ab:5 bad thing (det)"},
                    {"[%#]", "[a0a00005]"},
                    {"100%% %x%m", "100% ab"},
                    {"a\\%b\\\\", "a\\%b\\\\"},
                    {"end%", "end"},
                    {"end\\", "end\\"}};
  for (const auto& r : rows) {
    EXPECT_EQ(Text(e, r.Format), r.Want) << r.Format;
    EXPECT_EQ(GetErrorTextLength(e, r.Format), int32_t(std::strlen(r.Want)) + 1) << r.Format;
  }
  // Too small a buffer: the fallback text cut to fit; size 0 writes nothing.
  EXPECT_EQ(Text(e, "%m:%n %e", 8), "error m");
  EXPECT_EQ(Text(e, "%m:%n %e", 1), "");
  // Text keeps one byte even for size 0, so a terminator written there would replace the 'Z'.
  EXPECT_EQ(Text(e, "%m:%n %e", 0), "Z");
  EXPECT_EQ(Text(nullptr, "%e"), "error message unavailable");
  DeleteError(e);
}

// Registers the arguments of a command line on a fresh registry.
int32_t Parse(std::vector<std::string> Words) {
  // PrmInit on an open registry fails and closes it, so the old one goes first.
  PrmDone();
  EXPECT_EQ(PrmInit(), PRM_OK);
  // These pointers end with Words when Parse returns, and the requests come later, so the registry
  // has to keep its own copies.
  std::vector<const char*> argv;
  for (const std::string& w : Words) argv.push_back(w.c_str());
  return PrmParseCommandLine(int32_t(argv.size()), argv.data());
}

TEST(EncaRegistry, RequestsFromTheCommandLine) {
  struct {
    std::vector<std::string> Words;
    int32_t Result, Value;
  } const ints[] = {{{"prog", "-mol", "20"}, PRM_OK, 20},
                    {{"prog", "-mol", "0"}, PRM_RANGE, 400},
                    {{"prog", "-mol", "20", "30"}, PRM_TOO_MANY, 20},
                    {{"prog", "-mol"}, PRM_TOO_FEW, 400},
                    {{"prog", "-mol", "0x10"}, PRM_OK, 16},
                    {{"prog"}, PRM_ABSENT, 400}};
  for (const auto& r : ints) {
    ASSERT_EQ(Parse(r.Words), PRM_OK);
    // 400 plays the caller's default: an absent, missing or out-of-range value leaves it alone,
    // while PRM_TOO_MANY still stores the first value, 20 out of "20 30".
    int32_t mol = 400;
    EXPECT_EQ(PrmGetInt("mol", 1, 1000, "max outer loops", nullptr, &mol), r.Result) << r.Words.size();
    EXPECT_EQ(mol, r.Value);
  }
  ASSERT_EQ(Parse({"prog", "-hfs"}), PRM_OK);
  int32_t flag = 0;
  EXPECT_EQ(PrmGetFlag("hfs", "huffman full search", nullptr, &flag), PRM_OK);
  EXPECT_EQ(flag, 1);
  ASSERT_EQ(Parse({"prog", "-hfs", "1"}), PRM_OK);
  // The reset shows that the surplus value is reported but the flag is set all the same.
  flag = 0;
  EXPECT_EQ(PrmGetFlag("hfs", "huffman full search", nullptr, &flag), PRM_TOO_MANY);
  EXPECT_EQ(flag, 1);
  // Floats, several values, strings into small buffers, counts and ranges at the edges.
  ASSERT_EQ(Parse({"prog", "-bw", "15000.5", "-v", "1", "2", "3", "-s", "hello"}), PRM_OK);
  float bw = 0;
  EXPECT_EQ(PrmGetFloat("bw", 0, 48000, "", nullptr, &bw), PRM_OK);
  EXPECT_FLOAT_EQ(bw, 15000.5f);
  int32_t v[3] = {};
  EXPECT_EQ(PrmGetInts("v", 3, 0, 9, "", nullptr, v), PRM_OK);
  EXPECT_EQ(v[2], 3);
  EXPECT_EQ(PrmGetInts("v", 0, 0, 9, "", nullptr, nullptr), PRM_TOO_MANY);
  int32_t any = -1;
  EXPECT_EQ(PrmGetInts("v", 1, 5, 5, "", nullptr, &any), PRM_TOO_MANY) << "min = max: no range check";
  EXPECT_EQ(any, 1);
  EXPECT_EQ(PrmGetInts("v", 1, 9, 0, "", nullptr, &any), PRM_RANGE) << "min above max: every value out of range";
  // The fill shows what gets written: size 0 leaves even buf[0] alone, size 1 has room for the
  // terminator only, and size 4 takes three characters of "hello" and the terminator.
  char buf[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(PrmGetString("s", "", nullptr, buf, 0), PRM_CUT);
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(PrmGetString("s", "", nullptr, buf, 1), PRM_CUT);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(PrmGetString("s", "", nullptr, buf, 4), PRM_CUT);
  EXPECT_STREQ(buf, "hel");
  EXPECT_NE(PrmLastComplaint().find("At parameter s: "), std::string::npos);
  PrmDone();
}

TEST(EncaRegistry, BoundedCommandLines) {
  // 2000 words: the registry is full.
  std::vector<std::string> many = {"prog"};
  for (int i = 0; i < 2000; ++i) many.push_back("w" + std::to_string(i));
  EXPECT_EQ(Parse(many), PRM_FULL);
  // Long values are cut at 1024 characters; empty words and "-" alone are taken.
  EXPECT_EQ(Parse({"prog", "", "-", "-x", std::string(5000, 'a')}), PRM_OK);
  char big[4096];
  // The cut is made while parsing and is not reported here: the stored 1024 characters fit in big,
  // so the request returns PRM_OK.
  EXPECT_EQ(PrmGetString("x", "", nullptr, big, sizeof big), PRM_OK);
  EXPECT_EQ(std::strlen(big), 1024u);
  // "-h" at the end: help mode.
  EXPECT_EQ(Parse({"prog", "-mol", "3", "-h"}), PRM_HELP_MODE);
  int32_t mol = 400;
  testing::internal::CaptureStdout();
  EXPECT_EQ(PrmGetInt("mol", 1, 1000, "The maximum number of outer loops", nullptr, &mol), PRM_OK);
  EXPECT_EQ(mol, 400) << "values are not parsed in help mode";
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "-mol int\t\tThe maximum number of outer loops\n");
  EXPECT_EQ(PrmCheck(), PRM_HELP_MODE);
  EXPECT_FALSE(PrmIsOpen());
  // Parsing an unopened registry: a message and 9, and the process goes on.
  testing::internal::CaptureStderr();
  const char* argv[] = {"prog"};
  EXPECT_EQ(PrmParseCommandLine(1, argv), PRM_NO_MEMORY);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("call PrmInit() first"), std::string::npos);
}

TEST(EncaRegistry, ExtendedHelpAndTheFinalCheck) {
  EXPECT_EQ(Parse({"prog", "-h", "mol"}), PRM_HELP_MODE);
  int32_t mol = 400;
  // The request hands over the long text but PrmCheck prints it, which is why the capture can
  // start after this call.
  PrmGetInt("mol", 1, 1000, "max outer loops", "The maximum number of outer loops that will be executed", &mol);
  testing::internal::CaptureStdout();
  EXPECT_EQ(PrmCheck(), PRM_HELP_PRINTED);
  EXPECT_EQ(
      testing::internal::GetCapturedStdout(),
      "Extended Help for commandline argument -mol:\nThe maximum number of outer loops that will be executed\n\n");
  // A parameter nobody asked for.
  EXPECT_EQ(Parse({"prog", "-nobody", "5"}), PRM_OK);
  testing::internal::CaptureStdout();
  EXPECT_EQ(PrmCheck(), PRM_NOT_REQUESTED);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "***\nIllegal parameter in configuration, no request to nobody \"5\".\n***\n");
  // Names the program set are allowed whatever the restriction; others are not.
  ASSERT_EQ(PrmInit(), PRM_OK);
  const char* allowed[] = {"mol", nullptr};
  PrmRestrictNames(allowed);
  PrmSetParam("amp", "2");
  EXPECT_EQ(PrmIsAllowed("amp"), 1);
  EXPECT_EQ(PrmIsAllowed("mol"), 2);
  EXPECT_EQ(PrmIsAllowed("hfs"), 0);
  // amp took the first of the 20 places, so n0 to n18 fill the rest and n25, the 27th name, is
  // refused.
  for (int i = 0; i < 30; ++i) PrmSetParam(("n" + std::to_string(i)).c_str(), "1");
  EXPECT_EQ(PrmIsAllowed("n25"), 0) << "only 20 names are set by the program";
  PrmDone();
}

TEST(EncaRegistry, ConfigurationFiles) {
  const std::filesystem::path f = std::filesystem::temp_directory_path() / ("enca_cfg_" + std::to_string(::getpid()));
  // The temporary stream closes at the end of the statement, so the text is complete before
  // PrmParseFile opens the file.
  auto write = [&](const std::string& Text) { std::ofstream(f, std::ios::binary) << Text; };
  ASSERT_EQ(PrmInit(), PRM_OK);
  EXPECT_EQ(PrmParseFile((f.string() + ".missing").c_str()), PRM_NO_FILE);
  // A name ending in a colon opens a prefix and END closes it, so NMT is found as psy:NMT. The
  // second END has nothing to close and does no harm: TMN stays without a prefix. The
  // 5000-character name and the control bytes must not keep the parser from reaching the last
  // line.
  write("// a comment\npsy:\n  NMT 10 // noise masking tone\nEND\nEND\nTMN\t 5 6\nsub:\nX 1\nEND\n" +
        std::string(5000, 'y') + " 3\nbin\x01\x02 \x03z\nlast 7");
  EXPECT_EQ(PrmParseFile(f.string().c_str()), PRM_OK);
  char v[64];
  EXPECT_EQ(PrmGetString("psy:NMT", "", nullptr, v, sizeof v), PRM_OK);
  EXPECT_STREQ(v, "10");
  EXPECT_EQ(PrmGetString("sub:X", "", nullptr, v, sizeof v), PRM_OK);
  EXPECT_EQ(PrmGetString("TMN", "", nullptr, v, sizeof v), PRM_OK);
  EXPECT_STREQ(v, "5 6");
  EXPECT_EQ(PrmGetString("last", "", nullptr, v, sizeof v), PRM_OK) << "no final line break";
  EXPECT_STREQ(v, "7");
  // A prefix that keeps growing stays bounded.
  std::string growing;
  for (int i = 0; i < 2000; ++i) growing += "s" + std::to_string(i) + ":\n";
  write(growing + "K 1\n");
  EXPECT_EQ(PrmParseFile(f.string().c_str()), PRM_OK);
  PrmDone();
  std::filesystem::remove(f);
}

TEST(EncaRegistry, EachThreadHasItsOwn) {
  ASSERT_EQ(Parse({"prog", "-mol", "20"}), PRM_OK);
  // The outer registry stays open with 20 while this thread opens, fills and closes its own; the
  // request after the join must still give 20.
  std::thread t([] {
    EXPECT_FALSE(PrmIsOpen());
    EXPECT_EQ(PrmInit(), PRM_OK);
    const char* argv[] = {"prog", "-mol", "30"};
    EXPECT_EQ(PrmParseCommandLine(3, argv), PRM_OK);
    int32_t mol = 0;
    EXPECT_EQ(PrmGetInt("mol", 1, 1000, "", nullptr, &mol), PRM_OK);
    EXPECT_EQ(mol, 30);
    PrmDone();
  });
  t.join();
  int32_t mol = 0;
  EXPECT_EQ(PrmGetInt("mol", 1, 1000, "", nullptr, &mol), PRM_OK);
  EXPECT_EQ(mol, 20);
  EXPECT_EQ(PrmInit(), PRM_NO_MEMORY) << "already open: closed";
  EXPECT_FALSE(PrmIsOpen());
}

}  // namespace
