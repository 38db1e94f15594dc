/*
 * Tests the helpers that other tests lean on: temporary folders, child programs, environment
 * variables and the package builder. The program tests start the TOLLGROVE_TESTING_ECHO binary and
 * infer from its output and exit status what reached it. Where a test needs files, a TempDir
 * declared first holds them and removes them when its scope ends. The last test checks the builder
 * against VFilePackage by producing the same package both ways and comparing the bytes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sdk/pack/file_package.h"
#include "sdk/pack/pack_format.h"
#include "sdk/testing/environment.h"
#include "sdk/testing/package_builder.h"
#include "sdk/testing/program.h"
#include "sdk/testing/temp_dir.h"

namespace {

TEST(TempDirTest, MadeEmptyAndRemovedWithItsContent) {
  // Declared outside the block so the name outlives the TempDir, whose destructor must have run
  // before the final checks.
  std::string path;
  {
    tgtest::TempDir dir("tollgrove_tempdir_");
    path = dir.path();
    ASSERT_FALSE(path.empty());
    EXPECT_NE(path.find("tollgrove_tempdir_"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(tgtest::FsPath(path)));
    tgtest::TempDir other("tollgrove_tempdir_");
    EXPECT_NE(other.path(), path);
    std::filesystem::create_directories(tgtest::FsPath(dir.Path("a/b")));
    // The explicit length 3 keeps the zero byte; built from the literal alone, the string would
    // stop at "x". The file name is one non-ASCII character in UTF-8, so path conversion is
    // exercised too.
    ASSERT_TRUE(tgtest::WriteFileText(dir.Path("a/b/\xE5\x8C\xBA.txt"), std::string("x\0y", 3)));
    EXPECT_EQ(tgtest::ReadFileText(dir.Path("a/b/\xE5\x8C\xBA.txt")), std::string("x\0y", 3));
  }
  EXPECT_FALSE(std::filesystem::exists(tgtest::FsPath(path)));
  EXPECT_EQ(tgtest::ReadFileText(path + "/none"), "");
}

TEST(RunProgramTest, ArgumentsStreamsExitStatusAndFolder) {
  tgtest::TempDir dir("tollgrove_run_dir_");
  tgtest::ProgramOptions options;
  options.working_dir = dir.path();
  options.input = "from stdin\n";
  // Arguments reach the program as they are: no shell quoting or expansion.
  const tgtest::ProgramResult r = tgtest::RunProgram(
      TOLLGROVE_TESTING_ECHO, {"a b", "'q'", "$HOME", "*", "\xE5\x8C\xBA"}, options);
  ASSERT_TRUE(r.started);
  // The expected status equals the number of arguments: five here, two in OutputToAFile, one for
  // the quick run.
  EXPECT_EQ(r.exit_code, 5);
  const std::string folder = std::filesystem::path(tgtest::FsPath(dir.path())).filename().string();
  EXPECT_EQ(r.out, "a b\n'q'\n$HOME\n*\n\xE5\x8C\xBA\n" + folder + "\n");
  EXPECT_EQ(r.err, "from stdin\n");
  EXPECT_EQ(r.error, "");
  // A program that cannot be started says why, naming the failed step.
  const tgtest::ProgramResult missing = tgtest::RunProgram(dir.Path("no-such-program"), {});
  EXPECT_FALSE(missing.started);
  EXPECT_EQ(missing.exit_code, -1);
#ifdef _WIN32
  EXPECT_EQ(missing.error.rfind("CreateProcessW: error 2 ", 0), 0u) << missing.error;
#else
  EXPECT_EQ(missing.error, "posix_spawn: No such file or directory") << missing.error;
#endif
}

// Standard output sent to a file of the test's choosing instead of captured.
TEST(RunProgramTest, OutputToAFile) {
  tgtest::TempDir dir("tollgrove_run_out_");
  tgtest::ProgramOptions options;
  options.output_path = dir.Path("out.txt");
  const tgtest::ProgramResult r = tgtest::RunProgram(TOLLGROVE_TESTING_ECHO, {"x", "y"}, options);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  // Only the first four bytes are compared, since the folder line that follows depends on where
  // the test itself was started.
  EXPECT_EQ(tgtest::ReadFileText(dir.Path("out.txt")).substr(0, 4), "x\ny\n");
}

// A program started without waiting: seen running, killed, and its
// output up to then kept.
TEST(StartedProgramTest, RunsUntilKilled) {
  tgtest::StartedProgram child(TOLLGROVE_TESTING_ECHO, {"--hang"});
  ASSERT_TRUE(child.started());
  EXPECT_FALSE(child.Ended());
  // Asserted because Wait() below would otherwise block on a child that does not end by itself.
  ASSERT_TRUE(child.Kill(9));
  const tgtest::ProgramResult r = child.Wait();
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(child.Ended());
  // Once Wait() has collected the end, there is no child left to signal.
  EXPECT_FALSE(child.Kill(9));
#ifdef _WIN32
  // Here the kill shows up as exit status 137, while POSIX reports the signal apart from a status
  // of -1.
  EXPECT_EQ(r.exit_code, 128 + 9);
#else
  EXPECT_EQ(r.exit_code, -1);
  EXPECT_EQ(r.signal, 9);
#endif
  tgtest::StartedProgram quick(TOLLGROVE_TESTING_ECHO, {"x"});
  const tgtest::ProgramResult done = quick.Wait();
  EXPECT_EQ(done.exit_code, 1);
  EXPECT_EQ(done.signal, 0);
  EXPECT_EQ(done.out.rfind("x\n", 0), 0u);
}

#ifndef _WIN32
// Under a file-size limit a write past it fails; the child is not ended by
// the signal the limit raises.
TEST(RunProgramTest, FileSizeLimit) {
  tgtest::TempDir dir("tollgrove_run_limit_");
  tgtest::ProgramOptions options;
  // 65536 bytes: the 60000-byte write fits, the 100000-byte one does not.
  options.file_size_limit = 64 * 1024;
  const std::string file = dir.Path("f");
  EXPECT_EQ(tgtest::RunProgram(TOLLGROVE_TESTING_ECHO, {"--write", file, "60000"}, options).exit_code,
            0);
  const tgtest::ProgramResult over =
      tgtest::RunProgram(TOLLGROVE_TESTING_ECHO, {"--write", file, "100000"}, options);
  EXPECT_EQ(over.signal, 0);
  EXPECT_EQ(over.exit_code, 3);
  // The same write without options succeeds, so the limit did not stick to the test process, from
  // which later children would inherit it.
  EXPECT_EQ(tgtest::RunProgram(TOLLGROVE_TESTING_ECHO, {"--write", file, "100000"}).exit_code, 0);
  EXPECT_FALSE(tgtest::RunProgram(dir.Path("no-such-program"), {}, options).started);
}
#endif

TEST(EnvironmentTest, SetAndUnset) {
  ASSERT_TRUE(tgtest::SetEnv("TOLLGROVE_TESTING_VAR", "v1"));
  EXPECT_STREQ(std::getenv("TOLLGROVE_TESTING_VAR"), "v1");
  ASSERT_TRUE(tgtest::UnsetEnv("TOLLGROVE_TESTING_VAR"));
  const char* value = std::getenv("TOLLGROVE_TESTING_VAR");
  // Either outcome counts as unset: no variable, or an empty one.
  EXPECT_TRUE(value == nullptr || value[0] == '\0');
}

// The builder writes what the production code writes, without using it.
TEST(PackageBuilderTest, MatchesWhatThePackageWrites) {
  tgtest::TempDir dir("tollgrove_builder_");
  const std::string path = dir.Path("b.pck");
  const tgtest::Bytes text = tgtest::ToBytes(std::string(3000, 'a') + "tail");
  {
    VFilePackage pack;
    ASSERT_TRUE(pack.Open(path.c_str(), "", 1, true));
    // AppendFile gets its own copy, so text reaches LayOut unchanged whatever happens to that
    // buffer.
    tgtest::Bytes copy = text;
    ASSERT_TRUE(pack.AppendFile("maps\\a.txt", copy.data(), static_cast<uint32_t>(copy.size()),
                                true));
    // Closed before the file is read back, so the comparison sees the finished package.
    ASSERT_TRUE(pack.Close());
  }
  tgtest::LayoutOptions options;
  options.encrypt = true;
  const tgtest::Bytes built = tgtest::LayOut({{"maps\\a.txt", text, true}}, options);
  const std::string written = tgtest::ReadFileText(path);
  EXPECT_EQ(std::string(built.begin(), built.end()), written);
  EXPECT_EQ(tgtest::Get32(built, 0), kSafeHeaderTag1);
  // The second 32-bit field holds the size of the whole package, header included.
  EXPECT_EQ(tgtest::Get32(built, 4), built.size());
}

}  // namespace
