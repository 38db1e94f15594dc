// extract, cat, list and the messages and options users see.
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>  // umask
#endif

#include "gtest/gtest.h"
#include "sdk/pack/package_view.h"
#include "sdk/testing/program.h"
#include "tools/vpack/vpack_test_support.h"

namespace fs = std::filesystem;

namespace {

using vpacktest::ReadAll;
using vpacktest::Result;
using vpacktest::WriteAll;

// Runs the vpack program on small packages and checks its exit status, its two output streams and
// the files it leaves on disk. SetUp builds p.pkg from five short files under src, and the tests
// pass command strings to Run, which gives back status, out and err. Tree turns an extracted
// folder into a sorted map from name to content, so a whole result is compared at once. Where a
// damaged package is needed, a test changes the bytes in memory and writes them out, using
// VPackageView to find a file's data. Status 1 stands for a failed operation, 2 for a usage error.
class VpackExtractTest : public vpacktest::VpackTest {
 protected:
  void SetUp() override {
    VpackTest::SetUp();
    WriteAll(dir_ / "src/readme.txt", "read me");
    WriteAll(dir_ / "src/maps/world/a.clt", "region a");
    WriteAll(dir_ / "src/maps/world/b.clt", "region b");
    WriteAll(dir_ / "src/maps/town.txt", "town");
    WriteAll(dir_ / "src/sound/x.wav", "wave");
    // The sizes matter to ListForms: 7 + 8 + 8 + 4 + 4 = 31 bytes. Changing a text or adding a
    // file here changes the counts and lists expected below.
    ASSERT_EQ(Run("create p.pkg src --compress").status, 0);
  }

  // The regular files under a folder, relative, with '/'.
  std::map<std::string, std::string> Tree(const fs::path& root) const {
    std::map<std::string, std::string> out;
    // The directory iterator throws on a folder that does not exist, so a missing root gives an
    // empty map. An empty folder gives the same result; a test that must tell them apart has to
    // call fs::exists as well.
    if (!fs::exists(root)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      // Only regular files are entered, so empty folders go unseen, while a leftover temporary
      // file would show up as an extra key.
      if (e.is_regular_file()) out[fs::relative(e.path(), root).generic_string()] = ReadAll(e.path());
    }
    return out;
  }

  std::string tty_;  // what the last run on a terminal showed
};

TEST_F(VpackExtractTest, IntoTheCurrentFolderOrDir) {
  ASSERT_EQ(Run("extract p.pkg -d out").status, 0);
  EXPECT_EQ(Tree(dir_ / "out").size(), 5u);
  EXPECT_EQ(Tree(dir_ / "out").at("maps/world/a.clt"), "region a");
  // Without -d, the current folder (dir_ itself here).
  fs::remove_all(dir_ / "src");
  // Names in the package are relative to src, so readme.txt lands directly in dir_ and not in
  // dir_/src.
  ASSERT_EQ(Run("extract p.pkg").status, 0);
  EXPECT_EQ(ReadAll(dir_ / "readme.txt"), "read me");
  EXPECT_EQ(ReadAll(dir_ / "maps/world/b.clt"), "region b");
}

// The table fixes the matching rules: case is ignored, '\\' and '/' are equal, '*' also matches
// across '/' (so '*.clt' finds maps/world/a.clt), and a folder name, with or without a final '/',
// takes everything below it.
TEST_F(VpackExtractTest, MembersByNameGlobAndFolder) {
  const struct {
    const char* members;
    std::vector<std::string> files;
  } cases[] = {
      {"README.TXT", {"readme.txt"}},
      {"maps/world/a.clt", {"maps/world/a.clt"}},
      {"'maps\\world\\B.clt'", {"maps/world/b.clt"}},
      {"'*.clt'", {"maps/world/a.clt", "maps/world/b.clt"}},
      {"'maps/*/?.clt'", {"maps/world/a.clt", "maps/world/b.clt"}},
      {"maps", {"maps/town.txt", "maps/world/a.clt", "maps/world/b.clt"}},
      {"maps/world/ sound", {"maps/world/a.clt", "maps/world/b.clt", "sound/x.wav"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new folder for each case, out0 to out6, keeps files of an earlier case out of the
    // comparison and avoids the refusal to replace existing files.
    const std::string out = "out" + std::to_string(n++);
    Result r = Run(std::string("extract p.pkg ") + c.members + " -d " + out);
    EXPECT_EQ(r.status, 0) << c.members << ": " << r.err;
    std::vector<std::string> got;
    // Tree is sorted by name, so the expected lists in the table must be in that order too.
    for (const auto& [name, data] : Tree(dir_ / out)) got.push_back(name);
    EXPECT_EQ(got, c.files) << c.members;
  }
  Result none = Run("extract p.pkg nothing.txt -d out_none");
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "vpack: nothing.txt: no such file in the package\n");
  Result cat = Run("cat p.pkg 'maps/world/*' readme.txt");
  EXPECT_EQ(cat.status, 0);
  // The contents follow one another with no separator: "region a", "region b", "read me".
  EXPECT_EQ(cat.out, "region aregion bread me");  // package order
  EXPECT_EQ(Run("cat p.pkg missing.txt").status, 1);
}

TEST_F(VpackExtractTest, ExistingFilesNeedOOrN) {
  ASSERT_EQ(Run("extract p.pkg -d out").status, 0);
  WriteAll(dir_ / "out/readme.txt", "mine");
  WriteAll(dir_ / "out/maps/town.txt", "my town");
  // One file is now missing while four still exist, so the next run has both kinds in front of it.
  fs::remove(dir_ / "out/sound/x.wav");
  // Neither -o nor -n, not a terminal: refused, listed, nothing written.
  Result refused = Run("extract p.pkg -d out");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("vpack: out/readme.txt: exists (-o overwrites, -n skips)"),
            std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("vpack: out/maps/town.txt: exists"), std::string::npos);
  // The count includes the two .clt files, whose content is unchanged: being there is enough, the
  // content does not matter.
  EXPECT_NE(refused.err.find("nothing extracted: 4 files exist"), std::string::npos);
  EXPECT_EQ(ReadAll(dir_ / "out/readme.txt"), "mine");
  // The missing file was free to be written, so its absence shows that the refusal covers the
  // whole run and comes before the first write.
  EXPECT_FALSE(fs::exists(dir_ / "out/sound/x.wav"));
  // -n skips them silently and writes the rest.
  Result skip = Run("extract p.pkg -d out -n");
  EXPECT_EQ(skip.status, 0) << skip.err;
  EXPECT_EQ(skip.err, "");
  EXPECT_EQ(ReadAll(dir_ / "out/readme.txt"), "mine");
  EXPECT_EQ(ReadAll(dir_ / "out/sound/x.wav"), "wave");
  // -o overwrites.
  ASSERT_EQ(Run("extract p.pkg -d out -o").status, 0);
  EXPECT_EQ(ReadAll(dir_ / "out/readme.txt"), "read me");
  EXPECT_EQ(ReadAll(dir_ / "out/maps/town.txt"), "town");
}

#ifndef _WIN32
// The first run meets links that lead out of the destination, and fails for the maps files while
// still writing the others. The second meets a link that stays inside and must succeed.
TEST_F(VpackExtractTest, NeverWritesThroughALinkLeadingOut) {
  WriteAll(dir_ / "outside/town.txt", "precious");
  WriteAll(dir_ / "outside/readme.txt", "precious too");
  fs::create_directories(dir_ / "out");
  // A folder link that leads out of the destination...
  fs::create_symlink(dir_ / "outside", dir_ / "out/maps");
  // ... and a file link to a file outside.
  fs::create_symlink(dir_ / "outside/readme.txt", dir_ / "out/readme.txt");
  // With -o the existing readme.txt link is no reason to refuse the run, so the links themselves
  // are put to the test.
  Result r = Run("extract p.pkg -d out -o");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("is a link to outside out"), std::string::npos) << r.err;
  EXPECT_EQ(ReadAll(dir_ / "outside/town.txt"), "precious");
  // maps/world/a.clt through the maps link would have made this folder, even if no file had
  // followed.
  EXPECT_FALSE(fs::exists(dir_ / "outside/world"));
  // The file link itself was replaced, its target left alone.
  EXPECT_EQ(ReadAll(dir_ / "outside/readme.txt"), "precious too");
  EXPECT_FALSE(fs::is_symlink(dir_ / "out/readme.txt"));
  EXPECT_EQ(ReadAll(dir_ / "out/readme.txt"), "read me");
  EXPECT_EQ(ReadAll(dir_ / "out/sound/x.wav"), "wave");
  // A link that stays inside the destination is an ordinary folder.
  fs::create_directories(dir_ / "in/real");
  // A relative target is resolved from the folder that holds the link, so in/maps leads to in/real
  // and maps/world/a.clt arrives as in/real/world/a.clt.
  fs::create_symlink("real", dir_ / "in/maps");
  ASSERT_EQ(Run("extract p.pkg maps -d in").status, 0);
  EXPECT_EQ(ReadAll(dir_ / "in/real/world/a.clt"), "region a");
}

// On a terminal extract asks about each existing file: y, n, A(ll), N(one).
TEST_F(VpackExtractTest, AsksOnATerminal) {
  if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "no script(1) to give vpack a terminal";
  ASSERT_EQ(Run("extract p.pkg maps -d out").status, 0);
  for (const char* name : {"maps/town.txt", "maps/world/a.clt", "maps/world/b.clt"}) {
    // Content that differs from the package shows afterwards which files were replaced and which
    // were kept.
    WriteAll(dir_ / "out" / name, "mine");
  }
  // script(1) gives vpack a terminal and passes the answers on to it.
  auto on_terminal = [&](const std::string& answers) {
    tgtest::ProgramOptions options;
    options.working_dir = temp_.path();
    options.input = answers;
    // With -e script returns the exit status of vpack instead of its own, and -c takes one shell
    // command, hence the inner quotes around the binary's path. The typescript goes to /dev/null.
    const tgtest::ProgramResult r = tgtest::RunProgram(
        "/usr/bin/script",
        {"-qec", "'" VPACK_BINARY "' extract p.pkg maps -d out", "/dev/null"}, options);
    tty_ = r.out;
    // A script that did not start gives -1, so it cannot pass for a run that ended with 0.
    return r.started ? r.exit_code : -1;
  };
  // Questions come in package order, one answer a line: n keeps town.txt, y replaces a.clt, n
  // keeps b.clt.
  ASSERT_EQ(on_terminal("n\ny\nn\n"), 0);
  EXPECT_NE(tty_.find("replace out/maps/town.txt? [y]es, [n]o, [A]ll, [N]one: "),
            std::string::npos);
  EXPECT_EQ(ReadAll(dir_ / "out/maps/town.txt"), "mine");
  EXPECT_EQ(ReadAll(dir_ / "out/maps/world/a.clt"), "region a");
  EXPECT_EQ(ReadAll(dir_ / "out/maps/world/b.clt"), "mine");
  // A single A answers for all the files, so one line of input is enough for three existing files.
  ASSERT_EQ(on_terminal("A\n"), 0);
  EXPECT_EQ(ReadAll(dir_ / "out/maps/town.txt"), "town");
  EXPECT_EQ(ReadAll(dir_ / "out/maps/world/b.clt"), "region b");
}

TEST_F(VpackExtractTest, FoldersFollowTheUmask) {
  Result r = Run("extract p.pkg -d out");  // the test runs with its own umask
  ASSERT_EQ(r.status, 0);
  // The mask can only be read by setting it, so it is set to 0 and put back at once. A file made
  // between the two calls would get the wrong permissions.
  const mode_t mask = umask(0);
  umask(mask);
  const auto perms = fs::status(dir_ / "out/maps/world").permissions();
  // With a mask of 022 this expects 0777 & ~022 = 0755. The & 0777 drops special bits such as
  // set-group-ID, which a folder may inherit from its parent.
  EXPECT_EQ(static_cast<unsigned>(perms) & 0777u, 0777u & ~static_cast<unsigned>(mask));
}
#endif

TEST_F(VpackExtractTest, ListForms) {
  Result table = Run("list p.pkg");
  ASSERT_EQ(table.status, 0);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(table.out.rfind("      Stored         Size  Ratio  Name\n", 0), 0u) << table.out;
  EXPECT_NE(table.out.find("  maps/world/a.clt\n"), std::string::npos);
  // The package was made with --compress, yet these 8 bytes are stored as 8, which gives the ratio
  // of 0%.
  EXPECT_NE(table.out.find("           8            8     0%  maps/world/a.clt\n"),
            std::string::npos) << table.out;
  EXPECT_NE(table.out.find("  5 files\n"), std::string::npos) << table.out;
  Result bare = Run("l p.pkg -q");
  EXPECT_EQ(bare.out, "maps/town.txt\nmaps/world/a.clt\nmaps/world/b.clt\nreadme.txt\nsound/x.wav\n");
  Result json = Run("list p.pkg --json");
  ASSERT_EQ(json.status, 0);
  EXPECT_EQ(json.out.rfind("{\"package\": \"p.pkg\", \"files\": [\n", 0), 0u) << json.out;
  // The match ends before the offset's value, so the test does not depend on where the data lies
  // in the package.
  EXPECT_NE(json.out.find("{\"name\": \"readme.txt\", \"size\": 7, \"stored_size\": 7, "
                          "\"compressed\": false, \"offset\": "),
            std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"files_count\": 5, \"total_size\": 31"), std::string::npos) << json.out;
  EXPECT_EQ(json.out.back(), '\n');
}

TEST_F(VpackExtractTest, MessagesAndOptions) {
  Result version = Run("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("vpack (Tollgrove) ", 0), 0u);
  const struct {
    const char* args;
    const char* message;
  } usage[] = {
      {"list p.pkg --bogus", "vpack: unknown option '--bogus'\nTry 'vpack --help'.\n"},
      {"frob p.pkg", "vpack: unknown command 'frob'\nTry 'vpack --help'.\n"},
      {"create p.pkg src -j 0", "vpack: -j needs a number from 1 to 1024, not '0'\nTry 'vpack --help'.\n"},
      {"create p.pkg src -j", "vpack: -j needs a number from 1 to 1024\nTry 'vpack --help'.\n"},
      {"list p.pkg -o", "vpack: -d, -o and -n are for extract\nTry 'vpack --help'.\n"},
      {"x", "vpack: extract needs a PACKAGE\nTry 'vpack --help'.\n"},
  };
  // The whole of standard error is compared, so a second message or a changed hint fails the case.
  // In the table, -j 0 is out of range and a final -j has no value; the two get different texts.
  for (const auto& u : usage) {
    Result r = Run(u.args);
    EXPECT_EQ(r.status, 2) << u.args;
    EXPECT_EQ(r.err, u.message) << u.args;
  }
  Result missing = Run("list missing.pkg");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "vpack: cannot open missing.pkg: No such file or directory\n");
  WriteAll(dir_ / "bad.pkg", std::string(1000, 'x'));
  Result bad = Run("t bad.pkg");
  EXPECT_EQ(bad.status, 1);
  // One line: what failed, then why.
  EXPECT_EQ(bad.err, "vpack: cannot open bad.pkg: not a package\n") << bad.err;
  EXPECT_EQ(Run("c q.pkg src").status, 0);
  EXPECT_EQ(Run("t q.pkg -q").out, "");
}

// A flipped bit in the stored data of a file with a CRC-32: extract and cat
// refuse that file, leave nothing under its name (nor a temporary), and go
// on with the others; --no-crc-check writes it as stored.
TEST_F(VpackExtractTest, StoredCrcIsCheckedByExtractAndCat) {
  std::string text;
  // The text is 10 * 7 + 90 * 8 + 200 * 9 = 2590 bytes. The package is made without --compress, so
  // the stored bytes are the text itself and can be compared with it directly.
  for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + "\n";
  WriteAll(dir_ / "crc/maps/long.txt", text);
  WriteAll(dir_ / "crc/other.txt", "untouched");
  ASSERT_EQ(Run("create c.pkg crc --crc").status, 0);
  uint32_t offset = 0;
  {
    // The inner block ends the view's life before the package is read and rewritten below; only
    // the offset is kept. FindEntry is given the name with '\\'.
    VPackageView view;
    ASSERT_TRUE(view.Open((dir_ / "c.pkg").string().c_str(), false, false));
    VPackageEntry e;
    ASSERT_TRUE(view.FindEntry("maps\\long.txt", &e));
    ASSERT_NE(e.reserved, 0u);
    offset = e.offset;
  }
  const std::string good = ReadAll(dir_ / "c.pkg");
  // The bits are the first and last of byte 0, bit 3 of byte 100 (8 * 100 + 3 = 803), and the last
  // bit of all, 8 * 2590 - 1 = 20719, in byte 2589. Together they show that both ends of the data
  // are covered by the check.
  for (const size_t bit : {size_t{0}, size_t{7}, size_t{8 * 100 + 3}, 8 * text.size() - 1}) {
    SCOPED_TRACE(bit);
    // Starting from the good copy each time keeps exactly one bit wrong; otherwise the flips would
    // add up over the rounds.
    std::string bad = good;
    bad[offset + bit / 8] ^= static_cast<char>(1 << (bit % 8));
    WriteAll(dir_ / "c.pkg", bad);
    fs::remove_all(dir_ / "out");
    Result x = Run("extract c.pkg -d out");
    EXPECT_EQ(x.status, 1);
    EXPECT_NE(x.err.find("vpack: maps/long.txt: CRC mismatch"), std::string::npos) << x.err;
    // Comparing the whole tree also catches a temporary file or a cut long.txt left behind.
    EXPECT_EQ(Tree(dir_ / "out"), (std::map<std::string, std::string>{{"other.txt", "untouched"}}));
    Result cat = Run("cat c.pkg maps/long.txt");
    EXPECT_EQ(cat.status, 1);
    EXPECT_EQ(cat.out, "");
    EXPECT_NE(cat.err.find("CRC mismatch"), std::string::npos) << cat.err;
    // other.txt is already there from the extract above, so without -o this run would be refused
    // for that reason.
    Result skip = Run("extract c.pkg -d out -o --no-crc-check");
    EXPECT_EQ(skip.status, 0) << skip.err;
    // Without the check the damaged bytes come out as they are, so the comparison is with bad and
    // not with text.
    EXPECT_EQ(ReadAll(dir_ / "out/maps/long.txt"), bad.substr(offset, text.size()));
    EXPECT_EQ(Run("cat c.pkg maps/long.txt --no-crc-check").status, 0);
  }
  WriteAll(dir_ / "c.pkg", good);
  EXPECT_EQ(Run("cat c.pkg maps/long.txt").out, text);
}

// A member that matches nothing is an error in every form, and a lone one
// is never taken for a folder to extract into.
TEST_F(VpackExtractTest, MemberMatchingNothingIsAnError) {
  const struct {
    const char* args;
    std::map<std::string, std::string> written;  // under dir_/out
  } cases[] = {
      {"x p.pkg out", {}},
      {"extract p.pkg out -d out", {}},
      {"extract p.pkg readme.txt out -d out", {{"readme.txt", "read me"}}},
      {"extract p.pkg -d out 'nothing/*'", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // Files from the case before would make extract refuse because they exist, and would hide
    // whether this case created out.
    fs::remove_all(dir_ / "out");
    Result r = Run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(": no such file in the package\n"), std::string::npos) << r.err;
    EXPECT_EQ(Tree(dir_ / "out"), c.written);
    // Tree is empty for a missing folder and for an empty one, so this makes sure that not even
    // the folder was created.
    if (c.written.empty()) EXPECT_FALSE(fs::exists(dir_ / "out"));
  }
  Result cat = Run("cat p.pkg readme.txt out");
  EXPECT_EQ(cat.status, 1);
  EXPECT_EQ(cat.err, "vpack: out: no such file in the package\n");
}

// Names are listed and named in messages with their control characters
// escaped, so a package cannot send escape sequences to the terminal;
// --json keeps its own form.
TEST_F(VpackExtractTest, ListEscapesControlCharacters) {
  // The name holds ESC, BEL and DEL. A hex escape in C++ takes in all hex digits that follow, so
  // the character after each one here must not be such a digit.
  AddWithSdk(dir_ / "p.pkg", "evil\x1b]0;title\x07\x1b[31mred\x7f.txt", "x");
  const std::string shown = "evil\\x1B]0;title\\x07\\x1B[31mred\\x7F.txt";
  for (const char* args : {"list p.pkg", "list p.pkg -q", "list p.pkg --tsv"}) {
    SCOPED_TRACE(args);
    Result r = Run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.out.find('\x07'), std::string::npos);
    EXPECT_NE(r.out.find(shown), std::string::npos) << r.out;
  }
  Result json = Run("list p.pkg --json");
  EXPECT_NE(json.out.find("\"name\": \"evil\\u001b]0;title\\u0007\\u001b[31mred\x7f.txt\""),
            std::string::npos)
      << json.out;
  // Messages that name a file escape it too.
#ifdef _WIN32
  // Windows file names hold no control characters: the refusal names it.
  Result refused = Run("extract p.pkg -d out");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err.find('\x1b'), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find(shown), std::string::npos) << refused.err;
#else
  // Here the file is created under its raw name, so a second run finds it and has to name it in
  // the refusal.
  ASSERT_EQ(Run("extract p.pkg -d out").status, 0);
  Result again = Run("extract p.pkg -d out");
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err.find('\x1b'), std::string::npos);
  EXPECT_NE(again.err.find("vpack: out/" + shown + ": exists"), std::string::npos) << again.err;
#endif
}

// Why a package does not open or a file does not read, in vpack's words.
TEST_F(VpackExtractTest, DamageIsNamed) {
  const std::string good = ReadAll(dir_ / "p.pkg");
  // The last 100 bytes are dropped while the start stays whole, so the file is still known as a
  // package and the message can say what is missing.
  const std::string cut = good.substr(0, good.size() - 100);
  std::string text;
  for (int i = 0; i < 500; ++i) text += "compressible text\n";
  WriteAll(dir_ / "z/long.txt", text);
  ASSERT_EQ(Run("create z.pkg z --compress").status, 0);
  std::string zipped = ReadAll(dir_ / "z.pkg");
  {
    VPackageView view;
    ASSERT_TRUE(view.Open((dir_ / "z.pkg").string().c_str(), false, false));
    VPackageEntry e;
    ASSERT_TRUE(view.FindEntry("long.txt", &e));
    // If the 9000 bytes of text had been stored uncompressed, the damage below would change the
    // content but could not cause a decompression error.
    ASSERT_LT(e.stored_size, e.length);
    // Ten bytes inside the compressed data are overwritten, from the third on. The rest of the
    // package is untouched, so it still opens and the fault appears only when the file is read.
    for (uint32_t i = 2; i < 12; ++i) zipped[e.offset + i] = '\xff';
  }
  WriteAll(dir_ / "cut.pkg", cut);
  WriteAll(dir_ / "junk.pkg", std::string(1000, 'x'));
  WriteAll(dir_ / "corrupt.pkg", zipped);
  const struct {
    const char* args;
    const char* message;
  } cases[] = {
      {"list junk.pkg", "vpack: cannot open junk.pkg: not a package\n"},
      {"list cut.pkg", "vpack: cannot open cut.pkg: cut short: the entry table lies past the end\n"},
      {"cat corrupt.pkg long.txt", "vpack: long.txt: corrupt compressed data\n"},
  };
  for (const auto& c : cases) {
    Result r = Run(c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_EQ(r.err, c.message) << c.args;
  }
  Result v = Run("verify corrupt.pkg");
  EXPECT_NE(v.err.find("vpack: long.txt: bad file: corrupt compressed data\n"), std::string::npos)
      << v.err;
}

#ifndef _WIN32
// A package whose safe header puts its end in the second part (.pkx): the
// main part is a sparse file of the full part size.
TEST_F(VpackExtractTest, MissingOrShortSecondPartIsNamed) {
  constexpr uint64_t kPartLimit = 0x7FFFFF00u;
  // The end is set 4000 bytes past the first part: 0x7FFFFF00 + 4000 = 0x80000EA0, which still
  // fits in 32 unsigned bits.
  const uint32_t header[3] = {0x4DCA23EFu, static_cast<uint32_t>(kPartLimit + 4000), 0x56A089B7u};
  WriteAll(dir_ / "split.pkg", std::string(reinterpret_cast<const char*>(header), sizeof(header)));
  std::error_code ec;
  // Growing the file fills it with zeros that take no room where sparse files are supported.
  // Elsewhere it needs almost 2 GiB, so a failure skips the test.
  fs::resize_file(dir_ / "split.pkg", kPartLimit, ec);
  if (ec) GTEST_SKIP() << "no room for a sparse file: " << ec.message();
  Result missing = Run("list split.pkg");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "vpack: cannot open split.pkg: its second part (.pkx) is missing\n");
  // Looking for the second part must not create it.
  EXPECT_FALSE(fs::exists(dir_ / "split.pkx"));
  // 100 bytes are fewer than the 4000 that the header calls for, so the part is found but is too
  // short.
  WriteAll(dir_ / "split.pkx", std::string(100, '\0'));
  Result short_part = Run("verify split.pkg");
  EXPECT_EQ(short_part.status, 1);
  EXPECT_EQ(short_part.err, "vpack: cannot open split.pkg: its second part (.pkx) is cut short\n");
}
#endif

}  // namespace
