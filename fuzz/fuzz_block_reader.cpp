// Fuzz target: the archive block reader over arbitrary files. Every block is
// read and skipped; nothing may read outside its buffers or loop forever.
// Fatal reports (a seek beyond what the system allows) stop the run, and the
// reader then reads nothing more. The same bytes are also read as a volume
// set (read_volume_set).
// Encrypted headers end the walk at the password prompt, which is refused:
// every block would cost a key derivation (a fifth of a second under the
// sanitizers), which would take most of the target's time. The comment
// target and the archive inputs of lz_decode and ppm read them with a
// password.
// Inputs up to 16 KiB (fuzz-max-len: 16384): small archives and volume sets.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/run_context.h"
#include "archive/archive_reader.h"
#include "decode/decompressor.h"
#include "extract/comment_reader.h"
#include "extract/ntfs_streams.h"
#include "extract/volume_switch.h"
#include "fuzz_support.h"

namespace {

using vok_fuzz::QuietFrontEnd;

// Volume continuations: the input read as up to three volumes (two 16-bit
// lengths, then the volumes' bytes) named set.part1.vok .. set.part3.vok,
// files held in memory as the archive is. The blocks are walked across the
// volumes as the driver does, and every file's data goes through a pipe
// that switches volumes in the middle of a read.
void read_volume_set(const uint8_t* data, size_t size) {
    static char names[3][96];
    if (!names[0][0])
        for (int i = 0; i < 3; i++)
            snprintf(names[i], sizeof names[i], "%s/fuzz-volumes-%d.part%d.vok", vok_fuzz::scratch_dir(),
                     static_cast<int>(getpid()), i + 1);
    if (size < 4) return;
    size_t len[3] = {static_cast<size_t>(data[0] | data[1] << 8), static_cast<size_t>(data[2] | data[3] << 8), 0};
    data += 4;
    size -= 4;
    const uint8_t* at[3];
    size_t n[3];
    for (int i = 0; i < 3; i++) {
        n[i] = i == 2 || len[i] > size ? size : len[i];
        at[i] = data;
        data += n[i];
        size -= n[i];
    }
    // The volumes are files held in memory (fuzz_support.h), slots 1 to 3.
    vok_fuzz::MemoryInput part1(1, names[0], at[0], n[0]), part2(2, names[1], at[1], n[1]),
        part3(3, names[2], at[2], n[2]);
    QuietFrontEnd ui;
    vok::RunContext run(ui, ui, vok_fuzz::kPooledBlocks);
    vok::ArchiveReader r(run);
    vok::VolumeSwitch volumes;
    vok::DataPipe pipe(run);
    pipe.set_volume_switcher(&volumes);
    pipe.show_progress = false;
    bool to_next = false;
    uint8_t buf[4096];
    if (r.open(names[0], nullptr) && r.check_archive(true)) {
        for (int i = 0; i < 10000 && r.is_open() && !run.stopped(); i++) {
            int got = r.read_block();
            bool more = got > 0 ? r.current_type == vok::fmt::end_of_archive &&
                                      (r.end_block.block_flags & vok::fmt::kEndMoreVolumes)
                                : to_next;
            if (got <= 0 || r.current_type == vok::fmt::end_of_archive) {
                if (!more || !volumes.next_volume(r, nullptr)) break;
                r.seek_or_fail(r.block_start);
                to_next = false;
                continue;
            }
            if (r.current_type == vok::fmt::file_entry) {
                to_next = r.file_block.has(vok::fmt::kToNext);
                pipe.start_entry(r.file_block.data_size);
                pipe.to_next = to_next;
                pipe.test_only = true;
                pipe.set_streams(&r, nullptr);
                r.seek_or_fail(r.next_block - static_cast<int64_t>(r.file_block.data_size));
                for (int reads = 0; reads < 64 && pipe.read_packed(buf, sizeof buf) > 0; reads++) {
                }
                pipe.set_streams(nullptr, nullptr);
                if (pipe.volume_failed) break;
                to_next = pipe.to_next;
            }
            if (r.is_open()) r.skip_to_next();
        }
    }
    run.finish();
}

// A service block's stream name and descriptor go through the checks that
// guard the Windows restore: an accepted stream path is the file's name, one
// colon and a name without separators; an accepted descriptor lies within its
// bytes. Data areas of up to 1 MiB are read (and their CRC checked).
void check_service_block(vok::ArchiveReader& r) {
    const vok::EntryHeader& s = r.service_block;
    static const char16_t kBase[] = u"dir\\file.txt";
    char16_t path[vok::kStreamPathCap];
    if (vok::make_stream_path(kBase, s.service_data.data(), s.service_data.size(), path) == vok::StreamPath::ok) {
        int colons = 0;
        for (int i = 0; path[i]; i++) {
            if (i < 12 && path[i] != kBase[i]) __builtin_trap();
            if (i >= 12 && (path[i] == u'\\' || path[i] == u'/')) __builtin_trap();
            if (path[i] == u':') colons++;
        }
        if (path[12] != u':' || path[13] == u':' || colons > 2) __builtin_trap();
    }
    if (s.full_size <= (1u << 20)) {
        vok::ByteBuffer data;
        if (vok::read_service_data(r, &data, nullptr)) vok::security_descriptor_fits(data.data(), data.size());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = vok_fuzz::input_path("block-reader");
    vok_fuzz::MemoryInput input(0, path, data, size);
    QuietFrontEnd ui;
    vok::RunContext run(ui, ui, vok_fuzz::kPooledBlocks);
    vok::ArchiveReader r(run);
    if (r.open(path, nullptr) && r.check_archive(true)) {
        for (int i = 0; i < 10000 && r.is_open() && !run.stopped(); i++) {
            if (r.read_block() <= 0) break;
            if (r.current_type == vok::fmt::service) check_service_block(r);
            r.skip_to_next();
        }
    }
    run.finish();
    read_volume_set(data, size);
    return 0;
}
