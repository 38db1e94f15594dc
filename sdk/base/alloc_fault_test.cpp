// The strings, the code-page conversions and the containers with each of
// their allocations failing in turn: no crash, no leak, and a result that is
// either right or a failure (an empty string, an array that did not grow),
// never a wrong text passed off as a success.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "sdk/base/codepage.h"
#include "sdk/base/varray.h"
#include "sdk/base/vector.h"
#include "sdk/base/vstring.h"
#include "sdk/base/vwstring.h"
#include "sdk/log/debug_output.h"
#include "sdk/memory/mem_fault_sweep.h"

namespace {

// A failed growth reports "newdata"; the sweep only needs it not to end the program.
void IgnoreAssert(const char*, const char*, int) {}

class AllocFaultTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = SetAssertHandler(IgnoreAssert); }
  void TearDown() override { SetAssertHandler(previous_); }

  template <typename Operation>
  void Sweep(const char* name, Operation operation) {
    FaultSweepPair sweep = SweepBothWays(name, operation);
    EXPECT_TRUE(sweep.Clean()) << name << ": " << sweep.Describe();
  }

 private:
  VAssertHandler previous_ = nullptr;
};

// Right when text is expected, failed when it is empty, wrong otherwise.
FaultRunResult Judge(const char* text, const char* expected) {
  if (std::strcmp(text, expected) == 0) return kFaultRunRight;
  return text[0] == '\0' ? kFaultRunFailed : kFaultRunWrong;
}

// Each step of a string is checked on its own: a step whose buffer cannot be
// had leaves its string empty (and the run is a failure from there on).
#define STEP(text, expected)                                            \
  do {                                                                  \
    FaultRunResult step = Judge((text), (expected));                    \
    if (step != kFaultRunRight) return step;                            \
  } while (0)

TEST_F(AllocFaultTest, NarrowStringBuilding) {
  Sweep("VString building", [] {
    VString a("region");
    STEP(a, "region");
    VString b = a;  // shared until changed
    b += " number ";
    STEP(b, "region number ");
    VString c;
    c.Format("%s%d|%s", static_cast<const char*>(b), 42, static_cast<const char*>(a));
    STEP(c, "region number 42|region");
    VString long_text('x', 600);
    if (long_text.GetLength() != 600) return long_text.IsEmpty() ? kFaultRunFailed : kFaultRunWrong;
    c += long_text;
    if (c.IsEmpty()) return kFaultRunFailed;
    c.MakeUpper();
    if (c.IsEmpty()) return kFaultRunFailed;
    if (c.GetLength() != 623 || std::strncmp(c, "REGION NUMBER 42|REGIONXXX", 26) != 0) {
      return kFaultRunWrong;
    }
    STEP(a, "region");  // the shared original never changed
    return kFaultRunRight;
  });
}

TEST_F(AllocFaultTest, WideStringBuildingAndConversion) {
  Sweep("VWString and code pages", [] {
    VWString w(u"\u533a\u57df ");  // "region" in Chinese
    if (w.IsEmpty()) return kFaultRunFailed;
    w += u"42";
    if (w.IsEmpty()) return kFaultRunFailed;
    if (!(w == u"\u533a\u57df 42")) return kFaultRunWrong;
    VWString copy = w;
    copy.Format(u"<%s>", static_cast<const char16_t*>(w));
    if (copy.IsEmpty()) return kFaultRunFailed;
    if (!(copy == u"<\u533a\u57df 42>")) return kFaultRunWrong;
    VString narrow = ToNarrowString(936, copy);
    STEP(narrow, "<\xC7\xF8\xD3\xF2 42>");
    VWString back = ToWideString(936, narrow);
    if (back.IsEmpty()) return kFaultRunFailed;
    return back == copy ? kFaultRunRight : kFaultRunWrong;
  });
}

TEST_F(AllocFaultTest, ContainerGrowth) {
  Sweep("vector and arrays", [] {
    vsdk::vector<int> v;
    for (int i = 0; i < 200; ++i) {
      if (!v.push_back(i)) return kFaultRunFailed;
    }
    vsdk::vector<int> copy(v);
    if (copy.size() != v.size()) return kFaultRunFailed;
    VArray<int, int> a;
    for (int i = 0; i < 100; ++i) {
      if (a.Add(i) < 0) return kFaultRunFailed;
    }
    VPtrArray<int*> p;
    for (int i = 0; i < 50; ++i) {
      if (p.Add(nullptr) < 0) return kFaultRunFailed;
    }
    for (int i = 0; i < 200; ++i) {
      if (v[i] != i || copy[i] != i) return kFaultRunWrong;
    }
    for (int i = 0; i < 100; ++i) {
      if (a[i] != i) return kFaultRunWrong;
    }
    return p.GetSize() == 50 ? kFaultRunRight : kFaultRunWrong;
  });
}

}  // namespace
