// Both script readers (and the file image under them) with each of their
// allocations failing in turn: the open fails or the tokens read are the
// right ones, and nothing is leaked.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "sdk/file/file_image.h"
#include "sdk/memory/mem_fault_sweep.h"
#include "sdk/script/script_file.h"
#include "sdk/script/script_test_util.h"
#include "sdk/script/wscript_file.h"

namespace {

class ScriptFaultTest : public script_test::ScriptDirTest {};

TEST_F(ScriptFaultTest, FileImageOpen) {
  const std::string text = "alpha beta\r\ngamma\r\n";
  // The text and its file are made before the sweep, outside the runs whose allocations fail.
  const std::string path = Write("image.txt", text);
  for (uint32_t flags : {VFO_READ | VFO_BINARY | VFO_TEMPMEMORY, VFO_READ | VFO_BINARY}) {
    FaultSweepPair sweep = SweepBothWays("file image open", [&] {
      // Each run builds its own image, so nothing carries over from a run that failed.
      VFileImage image;
      if (!image.Open("", path.c_str(), flags)) return kFaultRunFailed;
      // A stack buffer adds no allocation to the sweep; the text is 19 bytes, well within 64.
      char buffer[64];
      int32_t got = 0;
      bool read = image.Read(buffer, static_cast<int32_t>(text.size()), &got);
      image.Close();
      // A failed open is an accepted outcome, but once the open has succeeded a short read counts
      // as wrong.
      if (!read || got != static_cast<int32_t>(text.size())) return kFaultRunWrong;
      return std::memcmp(buffer, text.data(), text.size()) == 0 ? kFaultRunRight : kFaultRunWrong;
    });
    EXPECT_TRUE(sweep.Clean()) << flags << ": " << sweep.Describe();
  }
}

TEST_F(ScriptFaultTest, NarrowReader) {
  const std::string path = Write("narrow.txt", "version 7\r\n\"North Gate\" 12, 13 // note\r\nlast");
  FaultSweepPair sweep = SweepBothWays("narrow script reader", [&] {
    VScriptFile r;
    if (!r.Open(path.c_str())) return kFaultRunFailed;
    // Gathered without allocating: the sweep fails std::string's blocks too.
    char tokens[256] = "";
    while (r.ReadToken(true)) {
      // The 2 covers the "|" and the terminator, so both strcat calls stay inside the array.
      if (std::strlen(tokens) + std::strlen(r.token) + 2 > sizeof(tokens)) return kFaultRunWrong;
      std::strcat(tokens, r.token);
      std::strcat(tokens, "|");
    }
    r.Close();
    // The "|" after each token shows where it ended: "North Gate" must stay one token, and the
    // comma and the comment must leave none.
    return std::strcmp(tokens, "version|7|North Gate|12|13|last|") == 0 ? kFaultRunRight
                                                                         : kFaultRunWrong;
  });
  EXPECT_TRUE(sweep.Clean()) << sweep.Describe();
}

TEST_F(ScriptFaultTest, WideReader) {
  const std::string path =
      Write("wide.txt", script_test::Utf16Bytes(u"version 7\r\n\"\u5317\u95e8\" 12\r\nlast"));
  FaultSweepPair sweep = SweepBothWays("wide script reader", [&] {
    VWScriptFile r;
    if (!r.Open(path.c_str())) return kFaultRunFailed;
    // This takes "version" and 7 off the front, so the loop below starts at the quoted name and
    // has exactly three tokens left.
    if (!r.SeekToken(u"version", false) || r.ReadInt(false) != 7) return kFaultRunWrong;
    const char16_t* expected[] = {u"\u5317\u95e8", u"12", u"last"};
    int count = 0;
    while (r.ReadToken(true)) {
      // The count is tested first, so a fourth token ends the run before expected is read past its
      // end. The string view compares in place without allocating.
      if (count >= 3 || std::u16string_view(r.token) != expected[count]) return kFaultRunWrong;
      ++count;
    }
    r.Close();
    // The loop also ends when a read fails early, so a count below 3 means that tokens were lost.
    return count == 3 ? kFaultRunRight : kFaultRunWrong;
  });
  EXPECT_TRUE(sweep.Clean()) << sweep.Describe();
}

}  // namespace
