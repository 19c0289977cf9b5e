// Fuzz target: the archive block reader over arbitrary files. Every block is
// read and skipped; nothing may read outside its buffers or loop forever.
// Fatal reports (a seek beyond what the system allows) stop the run, and the
// reader then reads nothing more.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/run_context.h"
#include "archive/archive_reader.h"
#include "decode/decompressor.h"
#include "extract/comment_reader.h"
#include "extract/ntfs_streams.h"

namespace {

// Lines are dropped; every prompt is refused.
class QuietFrontEnd : public vok::InfoPane, public vok::Prompts {
public:
    void pane_line(const char*, bool) override {}
    void pane_progress(unsigned) override {}
    void pump_one_message() override {}
    bool ask_password(const char*, char*, int) override { return false; }
    vok::ReplaceAnswer ask_replace(const char*, const vok::FileFacts&, const vok::FileFacts&, char*) override { return vok::ReplaceAnswer::No; }
    bool ask_next_volume(char*) override { return false; }
    vok::BoxResult message_box(const char*, const char*, vok::BoxKind, vok::BoxIcon) override {
        return vok::BoxResult::Cancel;
    }
    bool accept_license(const char*, const char*) override { return false; }
};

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
    static char path[64];
    if (!path[0]) snprintf(path, sizeof path, "/tmp/fuzz-block-reader-%d.vok", static_cast<int>(getpid()));
    FILE* f = fopen(path, "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    QuietFrontEnd ui;
    vok::RunContext run(ui, ui, vok::kSystemBlocks);
    char password[128] = "pw";  // encrypted headers are decrypted, never prompted for
    vok::ArchiveReader r(run);
    r.set_password_buffer(password);
    if (r.open(path, nullptr) && r.check_archive(true)) {
        for (int i = 0; i < 10000 && r.is_open() && !run.stopped(); i++) {
            if (r.read_block() <= 0) break;
            if (r.current_type == vok::fmt::service) check_service_block(r);
            r.skip_to_next();
        }
    }
    run.finish();
    return 0;
}
