// Fuzz target: the archive block reader over arbitrary files. Every block is
// read and skipped; nothing may read outside its buffers or loop forever.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "archive/archive_reader.h"
#include "ui/common/info_pane.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static char path[64];
    if (!path[0]) snprintf(path, sizeof path, "/tmp/fuzz-block-reader-%d.vok", static_cast<int>(getpid()));
    FILE* f = fopen(path, "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    vok::ArchiveReader r;
    if (!r.open(path, nullptr)) return 0;
    if (r.check_archive(true)) {
        for (int i = 0; i < 10000 && r.is_open(); i++) {
            if (r.read_block() <= 0) break;
            r.skip_to_next();
        }
    }
    return 0;
}
