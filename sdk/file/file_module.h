// The file module: the process-wide base directory, the error log "VF.log" in
// which SDK components write their failure messages, and the path toolkit of
// the file layer.
//
// Paths are narrow texts in the process code page with '\' separators; the
// helpers treat '/' as the same separator wherever they look for one, and a
// name beginning with '/' is absolute (as are the drive form "c:\" and the
// network form "\\server"). Every path buffer holds VFILE_MAX_PATH characters
// (259 plus terminator). An input whose result would not fit is refused: the
// helper returns false and leaves an empty result, never a shortened one.
//
// The module state is unguarded: Init, InitFromCurrentDir and Shutdown run while
// no other thread uses the file layer.
#ifndef TOLLGROVE_SDK_FILE_FILE_MODULE_H_
#define TOLLGROVE_SDK_FILE_FILE_MODULE_H_

#include <cstdint>

class VLog;
class VString;

// Size of every path buffer of the file layer and packages (259 + terminator).
constexpr int VFILE_MAX_PATH = 260;

// ---- Module state ----

// Sets the base directory (one trailing '\' removed) and creates the error log
// "VF.log" titled "Velkaris File Module Error Log" when it does not exist yet.
// False only when the log object cannot be allocated.
bool FileModuleInit(const char* directory);
// The same without a log file: the error log exists (GetFileErrorLog is not
// null) but its messages reach only the error sink (error_sink.h). For tools
// that show the SDK's messages themselves and must leave no file behind.
// An error log that already exists is kept as it is.
bool FileModuleInitWithoutLogFile(const char* directory);
// Shuts down an existing error log, then takes the current directory as the
// base directory. Creates no error log. True.
bool FileModuleInitFromCurrentDir();
// Closes and destroys the error log and empties the base directory. True.
bool FileModuleShutdown();
// The base directory; when it is empty, FileModuleInitFromCurrentDir runs first.
const char* GetBaseDir();
// The error log, or null when the module is not initialised. Callers write
// with LogPrintf(log, ...) only when this is not null.
VLog* GetFileErrorLog();

// ---- Path helpers ----
// The result comes last: a caller buffer of VFILE_MAX_PATH characters or a
// VString. The result may be the same buffer as an input.

// Directory form: name completed by directory. Absolute names pass unchanged;
// "\x" (2 or 3 characters, leading '\') gives the empty text; a leading ".\"
// is dropped; otherwise directory and name are joined by one '\'.
bool MakeFullPath(const char* directory, const char* name, char* result);
bool MakeFullPath(const char* directory, const char* name, VString& result);
// Base form: name completed by the stored base directory (even when empty).
bool MakeFullPath(const char* name, char* result);
bool MakeFullPath(const char* name, VString& result);
// Folder form: name completed by base directory + '\' + folder. With an empty
// base directory and folder a relative name becomes "\name".
bool MakeFolderFullPath(const char* folder, const char* name, char* result);
bool MakeFolderFullPath(const char* folder, const char* name, VString& result);

// Directory form: full path with directory removed from its start (ASCII case
// folded, '/' equal to '\'), then one leading separator dropped. A directory
// that does not match leaves the full path unchanged.
bool MakeRelativePath(const char* full_path, const char* directory, char* result);
bool MakeRelativePath(const char* full_path, const char* directory, VString& result);
// Base form: against the stored base directory.
bool MakeRelativePath(const char* full_path, char* result);
bool MakeRelativePath(const char* full_path, VString& result);
// Folder form: against base directory + '\' + folder.
bool MakeFolderRelativePath(const char* full_path, const char* folder, char* result);
bool MakeFolderRelativePath(const char* full_path, const char* folder, VString& result);

// The part after the last '\' or '/'; false for a null argument or a path
// ending in a separator; the empty path gives true and the empty text.
bool GetFileNamePart(const char* path, char* result);
bool GetFileNamePart(const char* path, VString& result);
// The part before the last '\' or '/' (empty when there is none); result holds
// at most buffer_size - 1 characters. False for a null argument.
bool GetDirectoryPart(const char* path, char* result, uint16_t buffer_size);
bool GetDirectoryPart(const char* path, VString& result);

// Whether name ends with ending, ASCII case folded. Negative lengths are
// measured. A name that is itself a tail of the ending passes ("bmp", ".bmp").
bool EndsWithNoCase(const char* name, const char* ending, int ending_length = -1,
                    int name_length = -1);

// Replaces everything from the last '.' by extension (with its dot), or appends
// it. False, buffer unchanged, when the result would need capacity or more.
bool ReplaceExtension(char* path, int capacity, const char* extension);
// The same on a string; false (string unchanged) only when the result exceeds 259.
bool ReplaceExtension(VString& path, const char* extension);

// Whether a package serving the path holds it, else whether the completed path
// exists on disk (file or directory).
bool FileExists(const char* path);

#endif  // TOLLGROVE_SDK_FILE_FILE_MODULE_H_
