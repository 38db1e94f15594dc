// The programs under an address-space limit (what `ulimit -v` sets), at
// levels from a little above what each needs to start up to room enough:
// every run ends with exit status 0, 1 or 2, never by a signal, and says
// something on standard error whenever the status is not 0.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sdk/testing/environment.h"
#include "sdk/testing/program.h"
#include "sdk/testing/temp_dir.h"

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // the sanitizers reserve terabytes of address space
#else
constexpr bool kSanitized = false;
#endif

constexpr uint64_t kMiB = 1024 * 1024;

struct RunResult {
  bool exited = false;
  int status = -1;  // exit status, or the signal when !exited
  std::string err;  // standard error
};

#ifndef _WIN32
// Runs argv (no shell) in folder with the address space limited to limit
// bytes; standard output goes to out_path ("" : nowhere).
RunResult RunLimited(const std::vector<std::string>& argv, uint64_t limit, const std::string& folder,
               const std::string& out_path = "") {
  RunResult run;
  tgtest::ProgramOptions options;
  options.working_dir = folder;
  options.address_space_limit = limit;
  tgtest::StartedProgram child(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()),
                               options);
  if (!child.started()) return run;
  // A run that hangs (a program waiting for a thread it could not start) is
  // ended after a minute and reported as a signal, like a crash.
  bool hung = false;
  for (int waited_ms = 0; !child.Ended(); waited_ms += 10) {
    if (waited_ms > 60000) {
      child.Kill(9);
      hung = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const tgtest::ProgramResult r = child.Wait();
  run.err = r.err.substr(0, 65536);
  if (hung) run.err += "(killed after a minute without ending)";
  if (!out_path.empty()) tgtest::WriteFileText(out_path, r.out);
  run.exited = r.signal == 0 && r.exit_code >= 0;
  run.status = run.exited ? r.exit_code : r.signal;
  return run;
}

// The smallest limit (to 1 MiB) under which argv still exits 0.
uint64_t StartUpSize(const std::vector<std::string>& argv, const std::string& folder) {
  uint64_t low = 1 * kMiB, high = 8192 * kMiB;
  if (RunLimited(argv, high, folder).status != 0) return 0;
  while (high - low > kMiB) {
    uint64_t mid = low + (high - low) / 2;
    RunResult r = RunLimited(argv, mid, folder);
    if (r.exited && r.status == 0) high = mid;
    else low = mid;
  }
  return high;
}
#endif

class MemoryPressureTest : public ::testing::Test {
 public:
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX-only: address-space limits of a forked child";
#else
    if (kSanitized) GTEST_SKIP() << "sanitizer builds cannot run under an address-space limit";
    temp_ = std::make_unique<tgtest::TempDir>("pressure_");
    ASSERT_FALSE(temp_->path().empty());
    dir_ = temp_->path();
#endif
  }

  void WriteFile(const std::string& name, const std::string& bytes) const {
    fs::create_directories(fs::path(Path(name)).parent_path());
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }

  // Runs one command at every level and checks how it ended; returns the
  // levels at which it succeeded.
  int Check(const char* what, const std::vector<std::string>& argv,
            const std::vector<uint64_t>& levels, void (*prepare)(const MemoryPressureTest*) = nullptr,
            const std::string& out_path = "") {
    int succeeded = 0;
#ifdef _WIN32
    (void)what, (void)argv, (void)levels, (void)prepare, (void)out_path;
#else
    for (uint64_t level : levels) {
      if (prepare != nullptr) prepare(this);
      RunResult r = RunLimited(argv, level, dir_, out_path);
      EXPECT_TRUE(r.exited) << what << " at " << level / kMiB << " MiB: signal " << r.status
                            << "\n" << r.err;
      if (!r.exited) continue;
      EXPECT_TRUE(r.status == 0 || r.status == 1 || r.status == 2)
          << what << " at " << level / kMiB << " MiB: status " << r.status << "\n" << r.err;
      if (r.status != 0) {
        EXPECT_FALSE(r.err.empty()) << what << " at " << level / kMiB << " MiB: status "
                                    << r.status << " without a message";
      } else {
        ++succeeded;
      }
    }
    std::printf("%-28s levels (MiB):", what);
    for (uint64_t level : levels) std::printf(" %llu", static_cast<unsigned long long>(level / kMiB));
    std::printf("  succeeded at %d\n", succeeded);
#endif
    return succeeded;
  }

  // Levels from the start-up size up, densest where the programs start to
  // get what they need, to room enough (+1 GiB).
  static std::vector<uint64_t> Levels(uint64_t start) {
    std::vector<uint64_t> out;
    for (uint64_t extra : {0, 1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 160, 256, 1024}) {
      out.push_back(start + extra * kMiB);
    }
    return out;
  }

  std::unique_ptr<tgtest::TempDir> temp_;  // made unless the test is skipped
  std::string dir_;
};

// A region file of many points (UTF-16 with a byte-order mark, CR LF).
std::string BigRegionFile(int points) {
  std::u16string text = u"version 7\r\n1\r\n(Big)\r\n1 ";
  auto add = [&text](const std::string& s) { text.append(s.begin(), s.end()); };
  add(std::to_string(points) + " 0 0 0 0 0 0 1 0 0\r\n0 0 0\r\n");
  for (int i = 0; i < points; ++i) add(std::to_string(i) + ".5 " + std::to_string(i % 1000) + " 7\r\n");
  add("a.mp3\r\nb.mp3\r\n");  // both music lines: the text holds every value
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

TEST_F(MemoryPressureTest, RegionDump) {
#ifndef _WIN32
  WriteFile("big.clt", BigRegionFile(300000));
  uint64_t start = StartUpSize({TOLLGROVE_DUMP_BINARY, "--help"}, dir_);
  ASSERT_GT(start, 0u);
  std::vector<uint64_t> levels = Levels(start);
  EXPECT_GT(Check("tollgrove-dump", {TOLLGROVE_DUMP_BINARY, "big.clt"}, levels), 0);
  EXPECT_GT(Check("tollgrove-dump --json", {TOLLGROVE_DUMP_BINARY, "--json", "big.clt"}, levels), 0);
#endif
}

TEST_F(MemoryPressureTest, RegionWriter) {
#ifndef _WIN32
  WriteFile("big.clt", BigRegionFile(300000));
  RunResult dumped = RunLimited({TOLLGROVE_DUMP_BINARY, "--json", "big.clt"}, 8192 * kMiB, dir_,
                                Path("big.json"));
  ASSERT_TRUE(dumped.exited && dumped.status == 0) << dumped.err;
  uint64_t start = StartUpSize({TOLLGROVE_MAKE_BINARY, "--help"}, dir_);
  ASSERT_GT(start, 0u);
  EXPECT_GT(Check("tollgrove-make", {TOLLGROVE_MAKE_BINARY, "big.json", "out.clt"}, Levels(start)), 0);
#endif
}

std::string Noise(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    s[i] = static_cast<char>(seed >> 24);
  }
  return s;
}

TEST_F(MemoryPressureTest, PackageTool) {
#ifndef _WIN32
  const std::string vpack = VPACK_BINARY;
  WriteFile("src/big.bin", Noise(6 * kMiB, 3));
  WriteFile("src/maps/text.txt", std::string(200000, 'a') + "end");
  WriteFile("src/maps/small.txt", "small");
  WriteFile("new.bin", Noise(3 * kMiB, 5));
  RunResult made = RunLimited({vpack, "create", "base.pck", "src", "--compress"}, 8192 * kMiB, dir_);
  ASSERT_TRUE(made.exited && made.status == 0) << made.err;
  uint64_t start = StartUpSize({vpack, "--help"}, dir_);
  ASSERT_GT(start, 0u);
  std::vector<uint64_t> levels = Levels(start);
  // Commands that change a package work on a fresh copy each time.
  auto fresh = [](const MemoryPressureTest* t) {
    std::error_code ec;
    fs::copy_file(t->Path("base.pck"), t->Path("work.pck"), fs::copy_options::overwrite_existing, ec);
    fs::remove_all(t->Path("out"), ec);
  };
  struct Command {
    const char* what;
    std::vector<std::string> args;
  };
  const std::vector<Command> commands = {
      {"vpack create", {"create", "work.pck", "src", "--compress"}},
      {"vpack list", {"list", "work.pck"}},
      {"vpack list --game", {"list", "work.pck", "--game"}},
      {"vpack extract", {"extract", "work.pck", "-d", "out"}},
      {"vpack cat", {"cat", "work.pck", "big.bin"}},
      {"vpack cat --game", {"cat", "work.pck", "big.bin", "--game"}},
      {"vpack verify", {"verify", "work.pck"}},
      {"vpack verify --game", {"verify", "work.pck", "--game"}},
      {"vpack add", {"add", "work.pck", "added.bin", "new.bin", "--compress"}},
      {"vpack replace", {"replace", "work.pck", "big.bin", "new.bin"}},
      {"vpack remove", {"remove", "work.pck", "maps\\small.txt"}},
  };
  for (const Command& c : commands) {
    std::vector<std::string> argv = {vpack};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    EXPECT_GT(Check(c.what, argv, levels, fresh), 0) << c.what;
  }
#endif
}

// Memory running short while a package's name tree grows (many names in one
// folder, many workers): the tool says "out of memory", never an assertion.
TEST_F(MemoryPressureTest, PackageToolOutOfMemoryIsNoAssertion) {
#ifndef _WIN32
  const std::string vpack = VPACK_BINARY;
  for (int i = 0; i < 3000; ++i) WriteFile("src/d/f" + std::to_string(i) + ".txt", "file");
  WriteFile("new.bin", Noise(3 * kMiB, 5));
  RunResult made = RunLimited({vpack, "create", "base.pck", "src"}, 8192 * kMiB, dir_);
  ASSERT_TRUE(made.exited && made.status == 0) << made.err;
  uint64_t start = StartUpSize({vpack, "--help"}, dir_);
  ASSERT_GT(start, 0u);
  const std::vector<std::vector<std::string>> commands = {
      {"list", "work.pck"},
      {"verify", "work.pck", "-j", "64"},
      {"extract", "work.pck", "-d", "out", "-o", "-j", "64"},
      {"add", "work.pck", "added.bin", "new.bin", "-j", "64"},
  };
  int said = 0;
  for (const std::vector<std::string>& args : commands) {
    for (uint64_t level : Levels(start)) {
      std::error_code ec;
      fs::copy_file(Path("base.pck"), Path("work.pck"), fs::copy_options::overwrite_existing, ec);
      std::vector<std::string> argv = {vpack};
      argv.insert(argv.end(), args.begin(), args.end());
      RunResult r = RunLimited(argv, level, dir_);
      EXPECT_TRUE(r.exited) << args[0] << " at " << level / kMiB << " MiB: signal " << r.status;
      EXPECT_EQ(r.err.find("Assertion"), std::string::npos)
          << args[0] << " at " << level / kMiB << " MiB:\n" << r.err.substr(0, 2000);
      if (r.exited && r.status != 0 && r.err.find("vpack: out of memory\n") != std::string::npos) {
        EXPECT_EQ(r.status, 1);
        ++said;
      }
    }
  }
  EXPECT_GT(said, 0);
#endif
}

TEST_F(MemoryPressureTest, ViewerScreenshot) {
#if !defined(_WIN32) && defined(TOLLGROVE_BINARY)
  tgtest::SetEnv("QT_QPA_PLATFORM", "offscreen");
  const std::string viewer = TOLLGROVE_BINARY;
  const std::string example = std::string(TOLLGROVE_EXAMPLES_DIR) + "/precinct.clt";
  uint64_t start = StartUpSize({viewer, "--help"}, dir_);
  ASSERT_GT(start, 0u);
  EXPECT_GT(Check("tollgrove --screenshot", {viewer, "--screenshot", "shot.png", example},
                  Levels(start)),
            0);
#else
  GTEST_SKIP() << "no viewer in this build";
#endif
}

}  // namespace
