// What makes a path a package's to the programs: its extension.
#ifndef TOLLGROVE_SDK_PACK_PACKAGE_PATH_H_
#define TOLLGROVE_SDK_PACK_PACKAGE_PATH_H_

// True when path (narrow or UTF-8; null counts as "") ends with ".pck", its
// letters in any case, as the viewer's open dialog filters packages. The
// rest of the name may be empty: ".pck" and "dir/.pck" are packages too.
bool IsPackagePath(const char* path);

#endif  // TOLLGROVE_SDK_PACK_PACKAGE_PATH_H_
