// Fuzz target: the archive comment (the setup script's source) of any file.
// The comment's service block is found, unpacked (stored, LZ or PPM, with
// or without encryption) and converted to the wide form. Reading it must
// leave the archive at the position it was found at, and a second reading
// must give the same bytes; then the module's own entry point reads it again
// by name. Archives with encrypted headers use the password "pw".
// Inputs up to 16 KiB (fuzz-max-len: 16384).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/run_context.h"
#include "archive/archive_reader.h"
#include "extract/comment_reader.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = vok_fuzz::input_path("comment");
    vok_fuzz::MemoryInput input(0, path, data, size);

    vok_fuzz::QuietFrontEnd ui;
    vok::RunContext run(ui, ui, vok_fuzz::kPooledBlocks);
    char password[128] = "pw";
    vok::ArchiveReader r(run);
    r.set_password_buffer(password);
    if (r.open_archive(path, nullptr)) {
        int64_t at = r.tell();
        uint32_t closes = r.close_count();
        vok::ByteBuffer text, again;
        vok::WideBuffer wide;
        bool read = vok::read_comment(r, text, &wide);
        if (r.close_count() == closes && !run.stopped() && r.tell() != at) std::abort();
        if (read) {
            if (text.size() == 0) std::abort();
            if (r.close_count() == closes && !run.stopped()) {
                if (!vok::read_comment(r, again, nullptr) || again.size() != text.size() ||
                    std::memcmp(again.data(), text.data(), text.size()) != 0)
                    std::abort();
            }
        }
    }
    run.finish();

    vok::RunContext run2(ui, ui, vok_fuzz::kPooledBlocks);
    vok::SetupScript script = vok::read_setup_script(run2, path);
    if (script.length && (script.text.size() != script.length + 1 || script.text[script.length] != 0)) std::abort();
    run2.finish();
    return 0;
}
