// tollgrove-dump: loads a region file (precinct.clt) the way the viewer does
// and prints the region set, as readable text or as one JSON document.
//
// Output text is UTF-8: wide names are converted from UTF-16, narrow ones
// (music) from the process code page. Floats are written in their shortest
// form that reads back to the same 32-bit value, independent of the locale.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/precinct.h"
#include "sdk/base/codepage.h"
#include "sdk/file/file_module.h"
#include "tools/utf8_args.h"
#include "tools/guarded_main.h"

namespace {

const char kUsage[] =
    "Usage: tollgrove-dump FILE [--json]\n"
    "\n"
    "Loads the region file FILE (UTF-16 text with byte-order mark, as precinct.clt)\n"
    "and prints every region it holds.\n"
    "\n"
    "  --json   print one JSON document instead of text\n"
    "  --help   show this help and exit\n"
    "\n"
    "Exit status: 0 when the whole file was read; 1 when it could not be opened or\n"
    "read to the end (what was read is still printed); 2 for a usage error.\n";

void AppendCodePoint(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const char16_t* s) {
  std::string out;
  if (s == nullptr) return out;
  for (; *s != 0; ++s) {
    char32_t c = *s;
    if (c >= 0xD800 && c <= 0xDBFF && s[1] >= 0xDC00 && s[1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[1] - 0xDC00);
      ++s;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendCodePoint(out, c);
  }
  return out;
}

// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(const char* s) {
  std::u16string out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  while (*p != 0) {
    char32_t c = *p;
    int extra = 0;
    if (c < 0x80) {
      extra = 0;
    } else if ((c & 0xE0) == 0xC0) {
      c &= 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      c &= 0x0F;
      extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
      c &= 0x07;
      extra = 3;
    } else {
      out += u'\uFFFD';
      ++p;
      continue;
    }
    ++p;
    bool ok = true;
    for (int i = 0; i < extra; ++i) {
      if ((*p & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = (c << 6) | (*p++ & 0x3F);
    }
    static const char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (!ok || c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out += u'\uFFFD';
      continue;
    }
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::string NarrowToUtf8(const VString& s) {
  VWString wide = ToWideString(static_cast<const char*>(s));
  return Utf16ToUtf8(wide);
}

// Shortest text that reads back to the same float; infinities as +-1e999
// (still JSON numbers), NaN as null.
std::string FloatText(float f) {
  if (std::isnan(f)) return "null";
  if (std::isinf(f)) return f < 0 ? "-1e999" : "1e999";
  char buf[64];
  std::to_chars_result r = std::to_chars(buf, buf + sizeof(buf), f);
  return std::string(buf, r.ptr);
}

std::string JsonString(const std::string& utf8) {
  std::string out = "\"";
  for (unsigned char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof(buf), "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += "\"";
  return out;
}

// Appends the three coordinates with `open`, `separator` and `close` around them.
std::string PointText(const Point3& p, const char* open, const char* separator, const char* close) {
  std::string out = open;
  out += FloatText(p.x);
  out += separator;
  out += FloatText(p.y);
  out += separator;
  out += FloatText(p.z);
  out += close;
  return out;
}

std::string JsonPoint(const Point3& p) { return PointText(p, "[", ",", "]"); }

std::string TextPoint(const Point3& p) { return PointText(p, "", " ", ""); }

std::string Json(const Precinct& set, bool complete) {
  std::string out = "{\"complete\":";
  out += complete ? "true" : "false";
  out += ",\"fileValue\":" + std::to_string(set.fileValue) + ",\"regions\":[";
  for (int i = 0; i < set.regions.size(); ++i) {
    const Precinct& r = *set.regions[i];
    if (i > 0) out += ",";
    out += "\n{\"name\":" + JsonString(Utf16ToUtf8(r.name));
    out += ",\"number\":" + std::to_string(r.number);
    out += ",\"priority\":" + std::to_string(r.priority);
    out += ",\"targetInstance\":" + std::to_string(r.targetInstance);
    out += ",\"musicInterval\":" + std::to_string(r.musicInterval);
    out += ",\"loopType\":" + std::to_string(r.loopType);
    out += ",\"instance\":" + std::to_string(r.instance);
    out += ",\"domain\":" + std::to_string(r.domain);
    out += ",\"pkProtect\":";
    out += r.pkProtect ? "true" : "false";
    out += ",\"respawn\":" + JsonPoint(r.respawn);
    out += ",\"points\":[";
    for (int j = 0; j < r.points.size(); ++j) {
      if (j > 0) out += ",";
      out += JsonPoint(r.points[j]);
    }
    out += "],\"marks\":[";
    for (int j = 0; j < r.marks.GetSize(); ++j) {
      if (j > 0) out += ",";
      out += "{\"name\":" + JsonString(Utf16ToUtf8(r.marks[j]->name)) +
             ",\"pos\":" + JsonPoint(r.marks[j]->pos) + "}";
    }
    out += "],\"musicPath\":" + JsonString(NarrowToUtf8(r.musicPath));
    out += ",\"musicPath2\":" + JsonString(NarrowToUtf8(r.musicPath2));
    out += ",\"musicList\":[";
    for (int j = 0; j < r.musicList.GetSize(); ++j) {
      if (j > 0) out += ",";
      out += JsonString(NarrowToUtf8(*r.musicList[j]));
    }
    out += "]}";
  }
  out += "]}\n";
  return out;
}

// Control characters would garble a terminal; show them as \xNN.
std::string Printable(const std::string& utf8) {
  std::string out;
  for (unsigned char c : utf8) {
    if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof(buf), "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string Text(const Precinct& set, bool complete, const char* path) {
  std::string out;
  out += "File: " + Printable(path) + "\n";
  out += std::string("Complete: ") + (complete ? "yes" : "no (the file could not be read to the end)") + "\n";
  out += "File value: " + std::to_string(set.fileValue) + "\n";
  out += "Regions: " + std::to_string(set.regions.size()) + "\n";
  for (int i = 0; i < set.regions.size(); ++i) {
    const Precinct& r = *set.regions[i];
    out += "\nRegion " + std::to_string(i + 1) + ": " + Printable(Utf16ToUtf8(r.name)) + "\n";
    out += "  Number:          " + std::to_string(r.number) + "\n";
    out += "  Priority:        " + std::to_string(r.priority) + "\n";
    out += "  Target instance: " + std::to_string(r.targetInstance) + "\n";
    out += "  Music interval:  " + std::to_string(r.musicInterval) + "\n";
    out += "  Loop type:       " + std::to_string(r.loopType) + "\n";
    out += "  Instance:        " + std::to_string(r.instance) + "\n";
    out += "  Domain:          " + std::to_string(r.domain) + "\n";
    out += std::string("  PK protection:   ") + (r.pkProtect ? "on" : "off") + "\n";
    out += "  Respawn:         " + TextPoint(r.respawn) + "\n";
    out += "  Points (" + std::to_string(r.points.size()) + "):\n";
    for (int j = 0; j < r.points.size(); ++j) out += "    " + TextPoint(r.points[j]) + "\n";
    out += "  Marks (" + std::to_string(r.marks.GetSize()) + "):\n";
    for (int j = 0; j < r.marks.GetSize(); ++j) {
      out += "    " + Printable(Utf16ToUtf8(r.marks[j]->name)) + ": " + TextPoint(r.marks[j]->pos) + "\n";
    }
    out += "  Music path:      " + Printable(NarrowToUtf8(r.musicPath)) + "\n";
    out += "  Music path 2:    " + Printable(NarrowToUtf8(r.musicPath2)) + "\n";
    out += "  Music list (" + std::to_string(r.musicList.GetSize()) + "):\n";
    for (int j = 0; j < r.musicList.GetSize(); ++j) {
      out += "    " + Printable(NarrowToUtf8(*r.musicList[j])) + "\n";
    }
  }
  return out;
}

int UsageError(const char* message) {
  std::fprintf(stderr, "tollgrove-dump: %s\n%s", message, kUsage);
  return 2;
}

}  // namespace

static int DumpMain(int argc, char** argv) {
  const Utf8Arguments utf8_arguments(&argc, &argv);  // Windows: argv in UTF-8 too
  const char* file = nullptr;
  bool json = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(arg, "--json") == 0) {
      json = true;
    } else if (std::strcmp(arg, "--") == 0 && i + 1 == argc - 1 && file == nullptr) {
      file = argv[++i];
    } else if (arg[0] == '-' && arg[1] != '\0') {
      return UsageError((std::string("unknown option ") + arg).c_str());
    } else if (file != nullptr) {
      return UsageError("only one FILE may be given");
    } else {
      file = arg;
    }
  }
  if (file == nullptr) return UsageError("no FILE given");

  // The command line is UTF-8; the SDK takes paths in the process code page.
  std::u16string wide_path = Utf8ToUtf16(file);
  VString path = ToNarrowString(wide_path.c_str());

  // Relative names are taken from the current directory, not the drive root.
  FileModuleInitFromCurrentDir();

  Precinct set;
  const bool complete = set.Load(path);
  if (!complete) std::fprintf(stderr, "tollgrove-dump: %s: the file could not be read to the end\n", file);
  std::string out = json ? Json(set, complete) : Text(set, complete, file);
  std::fwrite(out.data(), 1, out.size(), stdout);
  if (std::fflush(stdout) != 0) return 1;
  return complete ? 0 : 1;
}

TOLLGROVE_GUARDED_MAIN("tollgrove-dump", DumpMain)
