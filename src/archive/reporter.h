// Reporter: the run as the reader, the data pipe and the extraction see it.
// They report what happened as events and ask the run for what only the user
// or the setup settings can decide (a password, what to do with an existing
// file, whether to go on); they never format user text, ask a question or end
// the process themselves. One table in the run turns every event into its
// text and exit code.
//
// The fatal path is unwinding by result: a fatal event (or a cancel seen by
// keep_going) makes stopped() true, every layer returns at its next check,
// output that was created but not finished is deleted by the object that owns
// the file, and the top of the run finishes it. The core is built without
// exceptions, so results, not a throw, carry the stop upwards.
#pragma once
#include <cstdint>

#include "fsys/disk_file.h"
#include "fsys/file_time.h"

namespace vok {

struct BlockAllocator;

enum class Event : uint8_t {
    // The archive.
    not_an_archive,           // the file is not an archive (or is damaged at its start)
    unreadable_volume,        // a later volume is not an archive: fatal
    archive_header_corrupt,   // the archive block's checksum
    unreadable_archive,       // a named archive could not be recognised: code only
    crypt_version_unknown,    // encryption newer than this reader: code only
    unexpected_end,           // a block cut short or a position past the end
    block_header_corrupt,     // a block header that cannot be walked
    entry_header_corrupt,     // a file or service header's checksum (the name)
    encrypted_header_corrupt, // an encrypted header that does not decrypt (the archive)
    // Entries.
    unknown_method,           // the entry
    crc_failed,               // the entry
    crc_failed_encrypted,     // the entry
    password_refused,         // the prompt for the entry's password was cancelled
    volume_absent,            // a split entry without its next volume
    packed_crc_failed,        // a volume's part of a split entry (the entry)
    extracting_from,          // a normal line: the next volume (its name part)
    nothing_extracted,        // no entry was extracted
    cannot_create,            // the output file
    cannot_create_folder,     // the output folder
    // Service data (comment, streams, security).
    service_header_corrupt,
    service_method_unknown,
    service_crc_failed,       // the block's name
    stream_refused,           // a stream name or path that cannot be a stream of the file (the file)
    security_refused,         // the system refused a security descriptor (the file)
    streams_not_restored,     // this system has no streams: how many were passed over (the count)
    // Files.
    cannot_open,              // the file
    read_failed,              // the file: fatal
    write_failed,             // the file: fatal
    close_failed,             // fatal
    seek_failed,              // the file: fatal
    // The run.
    out_of_memory,            // fatal
    cancelled,                // the user stopped the run: fatal
};
constexpr int kEventCount = static_cast<int>(Event::cancelled) + 1;

// What to do with a file that already exists under an output name.
enum class ExistingFile : uint8_t { replace, keep, renamed, cancel };

class Reporter : public FileHost {
public:
    // `name` fills the event's text (the entry, the file, the archive).
    virtual void report(Event e, const char* name = nullptr) = 0;
    // True once the run unwinds: every layer returns at its next check.
    virtual bool stopped() const = 0;
    // Called by long operations (every packed read and unpacked write, every
    // 128 blocks of a block search). False when the run is to stop.
    virtual bool keep_going() = 0;
    // One line "Extracting %s" / "Skipping %s" for an entry of `size` bytes
    // (`wide`: its Unicode name when it has one, else null); false when a stop
    // was asked for.
    virtual bool file_progress(const char* name, const char16_t* wide, bool skipped, uint64_t size) = 0;
    virtual void progress(uint64_t total, uint64_t done) = 0;
    // The run's password into `out` (128 bytes), asked for once when none is
    // known. False with an empty `out` when there is none.
    virtual bool password_for(const char* name, char* out) = 0;
    // `name` (kNameCap bytes) exists; `incoming` is the entry that would
    // replace it. For `renamed`, `name` holds the answer (a bare name or a
    // whole path); `cancel` has already stopped the run.
    virtual ExistingFile settle_existing(char* name, const FileFacts& incoming) = 0;
    // The next volume `name` (kNameCap bytes) cannot be opened: the user may
    // give another name. False for Cancel.
    virtual bool ask_next_volume(char* name) = 0;
    // Where the decoder's large blocks (window, model heap) come from.
    virtual const BlockAllocator& blocks() const = 0;

protected:
    ~Reporter() = default;
};

}  // namespace vok
