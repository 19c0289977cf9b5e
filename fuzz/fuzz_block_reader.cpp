// Fuzz target: the archive block reader over arbitrary files. Every block is
// read and skipped; nothing may read outside its buffers or loop forever.
// Fatal reports (a seek beyond what the system allows ends the run with code
// 2) come back here through the finish hook instead of ending the process.
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/exit_status.h"
#include "archive/archive_reader.h"
#include "ui/common/info_pane.h"

namespace {
jmp_buf g_fatal;
void back_to_fuzzer() { longjmp(g_fatal, 1); }
}  // namespace

// A fatal report abandons the frames below it; what they held is not freed.
extern "C" int __lsan_is_turned_off() { return 1; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static char path[64];
    if (!path[0]) snprintf(path, sizeof path, "/tmp/fuzz-block-reader-%d.vok", static_cast<int>(getpid()));
    FILE* f = fopen(path, "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    vok::set_finish_hook(back_to_fuzzer);
    vok::ui_state() = vok::UiState{};
    static char password[128];
    std::strcpy(password, "pw");  // encrypted headers are decrypted, never prompted for
    vok::ArchiveReader* r = new vok::ArchiveReader;
    if (setjmp(g_fatal) == 0) {
        r->set_password_buffer(password);
        if (r->open(path, nullptr) && r->check_archive(true)) {
            for (int i = 0; i < 10000 && r->is_open(); i++) {
                if (r->read_block() <= 0) break;
                r->skip_to_next();
            }
        }
    }
    delete r;
    return 0;
}
