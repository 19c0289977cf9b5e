// OS seam: files. The only file-handle type of the system; POSIX and Win32
// implementations live in os/posix and os/win32. Names are passed in both
// forms: `name` in the ANSI code page (UTF-8 on POSIX) and an optional UTF-16
// `wide` name, used by the Win32 side on the NT family when not empty.
// On POSIX, archive separators "\" become "/" here and nowhere else.
#pragma once
#include <cstdint>

namespace vok::os {

using Handle = intptr_t;
constexpr Handle kInvalidHandle = -1;

enum class SeekOrigin { Begin, Current, End };

Handle open_file(const char* name, const char16_t* wide, bool for_update, bool share_write);
Handle create_file(const char* name, const char16_t* wide);
bool close_file(Handle h);
// Bytes read (0 at the end), or -1 on failure.
int64_t read_file(Handle h, void* buf, int64_t size);
// Returns false on failure; `written` receives the bytes written.
bool write_file(Handle h, const void* buf, int64_t size, int64_t* written);
bool seek_file(Handle h, int64_t offset, SeekOrigin origin);
// -1 on failure.
int64_t tell_file(Handle h);
bool truncate_file(Handle h);
bool is_device(Handle h);
// Times as 100-ns units since 1601-01-01 UTC (the Windows file-time scale);
// null for a time not to change.
bool set_file_times(Handle h, const uint64_t* mtime, const uint64_t* ctime, const uint64_t* atime);

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
// Fuzz builds only (POSIX): a file held in memory. While slot `slot` names
// `name`, open_file of that name reads `size` bytes at `data` (kept by the
// caller) instead of the file system's file; writes and truncation fail. A
// null name frees the slot. Spares the fuzz targets a file written and
// opened per input.
constexpr int kMemoryFileSlots = 4;
void set_memory_file(int slot, const char* name, const uint8_t* data, int64_t size);
#endif

// The process's standard output; kInvalidHandle when it has none (a GUI
// program started without one).
Handle standard_output();
// The last platform error code, saved and restored around prompts.
uint32_t last_error();
void set_last_error(uint32_t e);

}  // namespace vok::os
