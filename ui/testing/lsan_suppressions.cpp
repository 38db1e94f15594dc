// Linked into the window test binaries: LeakSanitizer's built-in list of
// suppressions. fontconfig keeps its pattern caches for the life of the
// process and frees them only in FcFini, which Qt never calls.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
