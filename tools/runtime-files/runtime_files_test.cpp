// The programs' runtime files (the SDK's log folder and its copy of a block
// that did not inflate, bad.dat) go to the user's state folder, private and
// never through a link, and never to the working folder. The real binaries
// run in an empty folder with HOME and XDG_STATE_HOME pointed into a test
// folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sdk/testing/environment.h"
#include "sdk/testing/package_builder.h"
#include "sdk/testing/program.h"
#include "sdk/testing/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Runs the built programs as child processes and checks what they leave on disk. The fixture lays
// out a test folder, points the environment variables into it and builds a package with one broken
// and one good entry; Run then fills in a command's placeholders and starts it in the empty folder
// "work". The first test looks for the broken block in the state folder, the second plants links
// there first, and the third expects no state folder after ordinary runs. The first two tests
// clear the state folder after each command, so that one command's files cannot stand in for the
// next one's.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file
// before a program is started to read it.
void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The names in a folder, for a message.
std::string Listing(const fs::path& dir) {
  std::string names;
  std::error_code ec;
  // The error_code forms end the loop on a folder that is missing or cannot be read, giving the
  // names found so far, where the throwing forms would replace the failure message with an
  // exception.
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    names += it->path().lexically_relative(dir).generic_string() + " ";
  }
  return names;
}

// The arguments stay templates until Run, because the test folder's path differs from test to
// test.
struct Command {
  const char* title;
  const char* program;
  std::vector<std::string> args;  // "@P" the package, "@O" a folder outside the working one
};

class RuntimeFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tgtest::FsPath(temp_.path());
    // With an empty path the folders below would be made relative to the current folder. TearDown
    // still runs after this failure and finds saved_ empty, so it changes nothing.
    ASSERT_FALSE(temp_.path().empty());
    for (const char* dir : {"work", "home", "state", "outside", "victims"}) {
      fs::create_directory(root_ / dir);
    }
    // The old values are copied before the first SetEnv, which may invalidate what getenv
    // returned. The flag tells an unset variable from one set to the empty string, since TearDown
    // must unset the one and set the other.
    for (const char* name : {"HOME", "XDG_STATE_HOME", "LOCALAPPDATA"}) {
      const char* value = std::getenv(name);
      saved_.push_back({name, value != nullptr ? value : "", value != nullptr});
    }
    ASSERT_TRUE(tgtest::SetEnv("HOME", (root_ / "home").string()));
    ASSERT_TRUE(tgtest::SetEnv("XDG_STATE_HOME", (root_ / "state").string()));
    ASSERT_TRUE(tgtest::SetEnv("LOCALAPPDATA", (root_ / "state").string()));  // Windows
    // An entry whose stored block claims to be compressed and does not inflate.
    junk_ = tgtest::Bytes(300, 0xAB);
    // The broken entry claims 4000 bytes from a stored block of 300, while good.txt gives 5 for
    // both sizes of its five bytes.
    const tgtest::Bytes package = tgtest::BuildPackage(
        {{"bad.clt", junk_, 4000, static_cast<uint32_t>(junk_.size())},
         {"good.txt", tgtest::ToBytes("hello"), 5, 5}});
    WriteFile(root_ / "p.pck", std::string(package.begin(), package.end()));
    WriteFile(root_ / "victims" / "precious", "precious");
  }

  // The environment belongs to the whole test process, so without this the next test would save
  // the test folder's paths as the original values.
  void TearDown() override {
    for (const Saved& s : saved_) {
      if (s.set) {
        tgtest::SetEnv(s.name, s.value);
      } else {
        tgtest::UnsetEnv(s.name);
      }
    }
  }

  // The commands that read the broken entry.
  std::vector<Command> BrokenBlockCommands() const {
    // Output that a command is asked for goes to "@O", so whatever turns up in the working folder
    // was not asked for.
    std::vector<Command> commands = {
        {"vpack cat", TOLLGROVE_VPACK_BINARY, {"cat", "@P", "bad.clt"}},
        {"vpack verify", TOLLGROVE_VPACK_BINARY, {"verify", "@P"}},
        {"vpack extract", TOLLGROVE_VPACK_BINARY, {"extract", "@P", "-d", "@O"}},
        {"tollgrove-dump", TOLLGROVE_DUMP_BINARY, {"@P", "bad.clt"}},
    };
#ifdef TOLLGROVE_VIEWER_BINARY
    commands.push_back({"tollgrove --screenshot", TOLLGROVE_VIEWER_BINARY,
                        {"--screenshot", "@O/shot.png", "@P", "bad.clt"}});
#endif
    return commands;
  }

  // Runs a command in the empty working folder.
  tgtest::ProgramResult Run(const Command& command) {
    std::vector<std::string> args;
    // Each argument is copied, so the command keeps its placeholders. "@P" must be the whole
    // argument, but "@O" may start a longer one: "@O/shot.png" loses its first two characters and
    // becomes the outside folder followed by "/shot.png".
    for (std::string arg : command.args) {
      if (arg == "@P") arg = (root_ / "p.pck").string();
      if (arg.rfind("@O", 0) == 0) arg = (root_ / "outside").string() + arg.substr(2);
      args.push_back(arg);
    }
    tgtest::ProgramOptions options;
    options.working_dir = (root_ / "work").string();
    return tgtest::RunProgram(command.program, args, options);
  }

#ifdef _WIN32
  fs::path State() const { return root_ / "state" / "Tollgrove"; }
#else
  // SetUp makes only the parent folder, so if this one exists, a program or a test's own planting
  // made it.
  fs::path State() const { return root_ / "state" / "tollgrove"; }
#endif

  struct Saved {
    std::string name;
    std::string value;
    bool set;
  };
  tgtest::TempDir temp_{"runtime_files"};
  fs::path root_;
  // Kept after SetUp because the saved bad.dat is compared with it byte for byte.
  tgtest::Bytes junk_;
  std::vector<Saved> saved_;
};

TEST_F(RuntimeFilesTest, TheBrokenBlockIsKeptInThePrivateStateFolder) {
  for (const Command& command : BrokenBlockCommands()) {
    SCOPED_TRACE(command.title);
    const tgtest::ProgramResult result = Run(command);
    ASSERT_TRUE(result.started) << result.error;
    // The exit status is left open, as a command may rightly report the broken entry as a failure;
    // only death by a signal is ruled out.
    EXPECT_EQ(result.signal, 0);
    EXPECT_TRUE(fs::is_empty(root_ / "work")) << Listing(root_ / "work");
    const std::string kept = ReadFile(State() / "Logs" / "bad.dat");
    EXPECT_EQ(kept, std::string(junk_.begin(), junk_.end()));
#ifndef _WIN32
    // The comparison is for equality, so a single permission bit for group or others fails it:
    // 0700 for the folders, 0600 for the file.
    EXPECT_EQ(fs::status(State()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(State() / "Logs").permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(State() / "Logs" / "bad.dat").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
#endif
    // Without this, a bad.dat left by one command would satisfy the check for the next, even if
    // that one wrote nothing.
    fs::remove_all(State());
    fs::remove_all(root_ / "outside");
    fs::create_directory(root_ / "outside");
  }
}

TEST_F(RuntimeFilesTest, PlantedLinksAreNotFollowed) {
  const fs::path victim = root_ / "victims" / "precious";
  const fs::path victim_dir = root_ / "victims" / "folder";
  // Starts empty, so a file written through a planted folder link shows up here.
  fs::create_directory(victim_dir);
  // Each plants one name in the state folder.
  struct Plant {
    const char* title;
    // A plain function pointer takes only lambdas without captures, hence the paths and the error
    // code as parameters.
    void (*make)(const fs::path& state, const fs::path& victim, const fs::path& victim_dir,
                 std::error_code* ec);
  };
  const Plant plants[] = {
      {"bad.dat a link to a file",
       [](const fs::path& s, const fs::path& v, const fs::path&, std::error_code* ec) {
         fs::create_directories(s / "Logs");
         fs::create_symlink(v, s / "Logs" / "bad.dat", *ec);
       }},
      {"bad.dat a second name of a file",
       [](const fs::path& s, const fs::path& v, const fs::path&, std::error_code* ec) {
         fs::create_directories(s / "Logs");
         // A hard link is an ordinary file by type, so a test for symbolic links alone does not
         // notice it, and writing into it would change the victim.
         fs::create_hard_link(v, s / "Logs" / "bad.dat", *ec);
       }},
      {"Logs a link to a folder",
       [](const fs::path& s, const fs::path&, const fs::path& d, std::error_code* ec) {
         fs::create_directories(s);
         fs::create_directory_symlink(d, s / "Logs", *ec);
       }},
      {"the state folder a link to a folder",
       [](const fs::path& s, const fs::path&, const fs::path& d, std::error_code* ec) {
         // Nothing is created first, because the state folder's own name has to be free for the
         // link.
         fs::create_directory_symlink(d, s, *ec);
       }},
  };
  for (const Plant& plant : plants) {
    for (const Command& command : BrokenBlockCommands()) {
      SCOPED_TRACE(std::string(plant.title) + ", " + command.title);
      std::error_code ec;
      plant.make(State(), victim, victim_dir, &ec);
      // This leaves the whole test, so the remaining plants are not tried either.
      if (ec) GTEST_SKIP() << "no links here: " << ec.message();
      const tgtest::ProgramResult result = Run(command);
      ASSERT_TRUE(result.started) << result.error;
      EXPECT_EQ(result.signal, 0);
      EXPECT_EQ(ReadFile(victim), "precious");
      EXPECT_TRUE(fs::is_empty(victim_dir)) << Listing(victim_dir);
      EXPECT_TRUE(fs::is_empty(root_ / "work")) << Listing(root_ / "work");
      // Removes a planted link itself and not what it points to, so the victims survive and the
      // name is free for the next round.
      fs::remove_all(State());
      fs::remove_all(root_ / "outside");
      fs::create_directory(root_ / "outside");
    }
  }
}

// Ordinary runs write nothing anywhere: not in the working folder, and the
// state folder is not even made.
TEST_F(RuntimeFilesTest, OrdinaryRunsWriteNothing) {
  const std::string source = std::string(TOLLGROVE_EXAMPLES_DIR) + "/precinct.clt";
  if (!fs::exists(source)) GTEST_SKIP() << "examples/precinct.clt not generated";
  // A copy under the test folder, whose name means the same from any folder.
  const std::string example = (root_ / "outside" / "precinct.clt").string();
  fs::copy_file(source, example);
  WriteFile(root_ / "outside" / "x.json", "");
  {
    tgtest::ProgramOptions options;
    options.output_path = (root_ / "outside" / "x.json").string();
    // Makes the JSON that tollgrove-make reads in the last command below, so it has to come before
    // the loop.
    ASSERT_EQ(tgtest::RunProgram(TOLLGROVE_DUMP_BINARY, {"--json", example}, options).exit_code, 0);
  }
  const std::vector<Command> commands = {
      {"tollgrove-dump", TOLLGROVE_DUMP_BINARY, {example}},
      // The example's respawn and South_Field break rules of meaning.
      {"tollgrove-dump --check", TOLLGROVE_DUMP_BINARY,
       {"--check", "--skip", "respawn-outside,hidden-region", example}},
      {"vpack list", TOLLGROVE_VPACK_BINARY, {"list", "@P"}},
      {"vpack cat", TOLLGROVE_VPACK_BINARY, {"cat", "@P", "good.txt"}},
      {"vpack extract", TOLLGROVE_VPACK_BINARY, {"extract", "@P", "good.txt", "-d", "@O"}},
      {"tollgrove-make", TOLLGROVE_MAKE_BINARY, {"@O/x.json", "@O/y.clt"}},
  };
  // Nothing is cleaned between these commands, so a stray file also fails the ones after it; the
  // first trace names the command that left it.
  for (const Command& command : commands) {
    SCOPED_TRACE(command.title);
    const tgtest::ProgramResult result = Run(command);
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(fs::is_empty(root_ / "work")) << Listing(root_ / "work");
    EXPECT_TRUE(fs::is_empty(root_ / "state")) << Listing(root_ / "state");
    EXPECT_TRUE(fs::is_empty(root_ / "home")) << Listing(root_ / "home");
  }
}

}  // namespace
