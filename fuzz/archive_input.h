// Whole archives as the input of a decoder target: the container is how
// packed data reaches the decoders in use. An input that starts with the
// archive marker is read as a file (held in memory) and tested as the extraction command
// tests an archive: every entry's data goes through the LZ or PPM decoder
// and the filters, and its CRC is checked; nothing is written.
// No password is given (the prompt is refused): a key derivation costs a
// fifth of a second under the sanitizers, and every mutated salt would pay
// it. The comment target reads encrypted archives with a password.
#pragma once
#include <cstdint>
#include <cstdio>

#include "app/run_context.h"
#include "archive/format.h"
#include "extract/extractor.h"
#include "fuzz_support.h"

namespace vok_fuzz {

inline bool starts_with_marker(const uint8_t* data, size_t size) {
    return size >= static_cast<size_t>(vok::fmt::kMarkerSize) && vok::fmt::is_marker(data);
}

// `tag` names the target in the temporary file's name.
inline void test_archive(const uint8_t* data, size_t size, const char* tag) {
    const char* path = input_path(tag);
    MemoryInput input(0, path, data, size);
    QuietFrontEnd ui;
    vok::RunContext run(ui, ui, kPooledBlocks);
    vok::ExtractOptions options;
    options.command = 'T';
    (void)vok::run_extraction(run, path, options);
    run.finish();
}

}  // namespace vok_fuzz
