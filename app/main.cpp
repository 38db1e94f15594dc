// The viewer's entry point:
//   tollgrove [FILE | PACKAGE.pck ENTRY]   the window; FILE is opened at start
//   tollgrove --screenshot OUT.png [--region N] FILE | PACKAGE.pck ENTRY
//   tollgrove --screenshot-about OUT.png
//   tollgrove --help | --version
#include <QApplication>
#include <QString>
#include <QThreadPool>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/screenshot.h"
#include "app/tollgrove_app.h"
#include "app/tollgrove_resources.h"
#include "app/viewer_handoff.h"
#include "ui/application.h"
#include "program/guarded_main.h"
#include "program/state_folder.h"
#include "sdk/pack/package_path.h"

#include "sdk/platform/platform.h"

#ifndef TOLLGROVE_VERSION
#define TOLLGROVE_VERSION "1.0.0.1"
#endif

// The application object, constructed before main like every static object.
static CTollgroveApp theApp;

namespace {

void PrintUsage(FILE* to) {
  std::fputs(
      "Usage: tollgrove [FILE]\n"
      "       tollgrove PACKAGE.pck ENTRY\n"
      "       tollgrove --screenshot OUT.png [--region N] FILE\n"
      "       tollgrove --screenshot OUT.png [--region N] PACKAGE.pck ENTRY\n"
      "       tollgrove --screenshot-about OUT.png\n"
      "\n"
      "Shows the regions of a region file (precinct.clt) as a list and on a map. The\n"
      "window starts minimised on the task bar; press \"打开\" to choose a file, or drop\n"
      "one on the window; pick a region in the list or on the map to see its values.\n"
      "FILE is opened at start as if chosen in the open-file dialog. ENTRY names a\n"
      "region file inside the package PACKAGE.pck (case and / or \\ do not matter);\n"
      "nothing is extracted. A package given alone asks which region file to open.\n"
      "\n"
      "  --screenshot OUT.png   render the window with FILE opened and region N\n"
      "                         (0-based, default 0) shown and fitted on the map,\n"
      "                         write a PNG and exit; needs no display\n"
      "  --screenshot-about OUT.png\n"
      "                         render the About box the same way\n"
      "  --help                 show this text\n"
      "  --version              print the version\n"
      "\n"
      "A file opened from the desktop while a viewer runs on the same display goes to\n"
      "that viewer, which comes up with it.\n"
      "\n"
      "Keys: Ctrl+O opens a file; Ctrl+F goes to the filter, where Enter shows the\n"
      "first region listed and Escape clears the filter. The filter takes part of a\n"
      "name, or terms on values such as #120 (region number 120), priority:5 or\n"
      "instance:1..3 (number, priority, target, interval, loop, instance, domain, pk).\n"
      "\n"
      "With TOLLGROVE_TRACE=1 in the environment the window writes each region it\n"
      "shows to standard error (for scripts that drive it).\n",
      to);
}

// Qt's font library does not survive an allocation that fails (it goes on
// with the null), so a picture is only started with room enough to draw it:
// the address space for this much more than start-up must be there.
constexpr size_t kRenderRoom = size_t{192} << 20;
void* volatile g_room_probe = nullptr;

bool HasRenderRoom() {
  g_room_probe = std::malloc(kRenderRoom);
  const bool room = g_room_probe != nullptr;
  std::free(g_room_probe);
  g_room_probe = nullptr;
  return room;
}

bool HasDisplay() {
#ifdef _WIN32
  return true;  // the desktop is always there
#endif
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x != nullptr && x[0] != 0) || (wayland != nullptr && wayland[0] != 0);
}

bool PlatformChosen() {
  const char* p = std::getenv("QT_QPA_PLATFORM");
  return p != nullptr && p[0] != 0;
}

bool ParseIndex(const char* text, int* out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text || *end != 0 || v < 0 || v > 0x7FFFFFFF) return false;
  *out = static_cast<int>(v);
  return true;
}

// Argument index as text. On Windows main has made argv UTF-8 (the narrow one
// is in the ANSI code page, which cannot hold every file name).
QString ArgumentText(char** argv, int index) {
#ifdef _WIN32
  return QString::fromUtf8(argv[index]);
#else
  return QString::fromLocal8Bit(argv[index]);
#endif
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "tollgrove: %s\n", message.c_str());
  std::fputs("Try 'tollgrove --help'.\n", stderr);
  return 2;
}

}  // namespace

static int ViewerMain(int argc, char** argv) {
  // Qt cannot pass an exception through its event loop: memory running short
  // ends the program with a message instead. Its drawing threads get small
  // stacks, so that they can still be started when memory is tight (Qt waits
  // for ever on a worker it could not start).
  ExitWhenOutOfMemory("tollgrove");
  QThreadPool::globalInstance()->setStackSize(256 * 1024);
  PlatUseUtf8Arguments(&argc, &argv);
  UseStateFolderForRuntimeFiles();  // the SDK's log folder: never the current folder
  const char* file = nullptr;
  const char* entry = nullptr;
  int entry_index = 0;
  const char* screenshot = nullptr;
  const char* about_shot = nullptr;
  int file_index = 0, screenshot_index = 0, about_shot_index = 0;
  int region = 0;
  bool region_given = false;
  std::vector<int> names;  // argument indexes of FILE, or PACKAGE and ENTRY
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
      PrintUsage(stdout);
      return 0;
    }
    if (std::strcmp(a, "--version") == 0) {
      std::printf("%s\n", TOLLGROVE_VERSION);
      return 0;
    }
    if (std::strcmp(a, "--screenshot") == 0 || std::strcmp(a, "--screenshot-about") == 0 ||
        std::strcmp(a, "--region") == 0) {
      if (i + 1 >= argc) return Fail(std::string(a) + " needs a value");
      const char* value = argv[++i];
      if (a[2] == 'r') {
        if (!ParseIndex(value, &region)) return Fail("--region takes a number from 0");
        region_given = true;
      } else if (std::strcmp(a, "--screenshot") == 0) {
        screenshot = value;
        screenshot_index = i;
      } else {
        about_shot = value;
        about_shot_index = i;
      }
      continue;
    }
    if (std::strcmp(a, "--") == 0) {
      // Everything after "--" is a name.
      for (++i; i < argc; ++i) names.push_back(i);
      break;
    }
    if (a[0] == '-' && a[1] != 0) return Fail("unknown option '" + std::string(a) + "'");
    names.push_back(i);
  }
  if (names.size() > 2 || (names.size() == 2 && !IsPackagePath(argv[names[0]]))) {
    return Fail("only one FILE (or PACKAGE.pck ENTRY) may be given");
  }
  if (!names.empty()) {
    file_index = names[0];
    file = argv[file_index];
  }
  if (names.size() == 2) {
    entry_index = names[1];
    entry = argv[entry_index];
  }
  if (screenshot != nullptr && about_shot != nullptr) {
    return Fail("--screenshot and --screenshot-about exclude each other");
  }
  if (screenshot != nullptr && file == nullptr) return Fail("--screenshot needs a FILE");
  if (region_given && screenshot == nullptr) return Fail("--region goes with --screenshot");

  const bool rendering = screenshot != nullptr || about_shot != nullptr;
  if (!HasDisplay() && !PlatformChosen()) {
    if (!rendering) {
      std::fputs(
          "tollgrove: no display: neither DISPLAY nor WAYLAND_DISPLAY is set, so the window\n"
          "cannot be shown. To render it into a picture instead:\n"
          "  tollgrove --screenshot OUT.png [--region N] FILE\n",
          stderr);
      return 1;
    }
    // Pictures need no screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }

  RegisterTollgroveResources();
  QCoreApplication::setApplicationName(QStringLiteral("Tollgrove"));
  QCoreApplication::setApplicationVersion(QStringLiteral(TOLLGROVE_VERSION));
  // Lets the desktop match the window with tollgrove.desktop and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("tollgrove"));

  if (rendering) {
    if (!HasRenderRoom()) {
      std::fputs("tollgrove: out of memory\n", stderr);
      return 1;
    }
    QApplication qt_app(argc, argv);
    QString error;
    bool ok = screenshot != nullptr
                  ? RenderMainWindow(ArgumentText(argv, file_index),
                                     entry != nullptr ? ArgumentText(argv, entry_index) : QString(),
                                     region, region_given, ArgumentText(argv, screenshot_index), &error)
                  : RenderAboutBox(ArgumentText(argv, about_shot_index), &error);
    if (!ok) {
      std::fprintf(stderr, "tollgrove: %s\n", error.toLocal8Bit().constData());
      return 1;
    }
    return 0;
  }

  // A file the desktop opens goes to the viewer already running on this
  // display, which comes up with it; the first viewer takes such files.
  const QString handoff_socket = ViewerHandOff::SocketPath();
  if (file != nullptr && ViewerHandOff::StartedFromDesktop() && !handoff_socket.isEmpty()) {
    QCoreApplication core(argc, argv);
    constexpr int kHandOffWaitMs = 3000;
    if (ViewerHandOff::HandTo(handoff_socket, ArgumentText(argv, file_index),
                              entry != nullptr ? ArgumentText(argv, entry_index) : QString(),
                              kHandOffWaitMs)) {
      return 0;
    }
  }
  theApp.TakeHandedFiles(handoff_socket);
  if (file != nullptr) {
    theApp.SetStartupFile(ArgumentText(argv, file_index),
                          entry != nullptr ? ArgumentText(argv, entry_index) : QString());
  }
  return ui::RunApplication(argc, argv);
}

TOLLGROVE_GUARDED_MAIN("tollgrove", ViewerMain)
