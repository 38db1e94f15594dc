// Linked into the window test binaries: LeakSanitizer's built-in list of
// suppressions. fontconfig keeps its pattern caches for the life of the
// process and frees them only in FcFini, which Qt never calls; libdbus (asked
// by Qt's file dialog about the desktop) keeps its connection data until
// dbus_shutdown, which Qt never calls either.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
