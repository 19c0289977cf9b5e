// OS seam: the extras an NTFS file carries besides its data — its security
// descriptor and its alternate data streams. Only the Windows NT family has
// them; on POSIX every call here fails and lists nothing.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vok::os {

// Enables the privileges that setting a descriptor may need (security and
// restore), once per process. True when the security privilege is held, so
// that the descriptor's system ACL may be set too.
bool enable_security_privileges();

// Gives a file or folder the self-relative security descriptor `sd`: owner,
// group and DACL, and the SACL when `with_sacl`. False when the system
// refuses it (or has no descriptors).
bool set_file_security(const char* name, const char16_t* wide, const uint8_t* sd, size_t size, bool with_sacl);

// True when the volume that holds `name` keeps named streams (a volume that
// does not could take "file:stream" for another file's name).
bool volume_has_streams(const char* name, const char16_t* wide);

// Writing side (the archiver). The self-relative descriptor of a file or
// folder (owner, group, DACL, and the SACL when the privilege is held) into
// `out` (`cap` bytes); `*size` receives its length, also when `cap` is too
// small (then the result is false and the call is to be repeated).
bool get_file_security(const char16_t* wide, uint8_t* out, size_t cap, size_t* size);

// The alternate data streams of a file: `found` is called for each with its
// name as the system writes it (":name:$DATA", with the leading colon) and
// its size. The unnamed main stream is not listed. False when the system
// cannot list streams.
using StreamFound = void (*)(void* context, const char16_t* name, uint64_t size);
bool list_streams(const char16_t* wide, StreamFound found, void* context);

}  // namespace vok::os
