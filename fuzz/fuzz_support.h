// What several fuzz targets share: a block allocator that keeps released
// blocks for the next input, and a front end that stays silent.
//
// A decoder set up per input would otherwise take a fresh 4 MiB window (and a
// model heap) from the C heap every time; under the sanitizers that costs
// more than decoding a small input. The pool hands a kept block back zeroed,
// as calloc would, so that the decoders see exactly what they see in use.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "decode/codec_io.h"
#include "os/os_file.h"
#include "ui/front_end.h"

namespace vok_fuzz {

// Blocks up to kPooledMax bytes are kept (a few of each size). A larger one,
// which a damaged header may well ask for (a model of up to 256 MiB), is
// refused as a failed allocation would be, and refused() says so until
// clear_refused(): under the address sanitizer every allocated or freed
// byte costs its shadow, and a 256 MiB model would cost milliseconds per
// input. A target that checks a decoder's out-of-memory report accepts it
// exactly when the pool refused a block.
class BlockPool {
public:
    static constexpr size_t kPooledMax = size_t(8) << 20;
    static constexpr int kSlots = 16;

    static void* allocate(size_t bytes) {
        if (bytes > kPooledMax) {
            refused_flag() = true;
            return nullptr;
        }
        for (Slot& s : slots())
            if (s.block && s.bytes == bytes) {
                void* p = s.block;
                s.block = nullptr;
                zero(p, bytes);
                return p;
            }
        return std::calloc(bytes ? bytes : 1, 1);
    }
    static bool refused() { return refused_flag(); }
    static void clear_refused() { refused_flag() = false; }
    static void release(void* p, size_t bytes) {
        if (!p) return;
        for (Slot& s : slots())
            if (!s.block) {
                s.block = p;
                s.bytes = bytes;
                return;
            }
        std::free(p);
    }

private:
    // Clears a kept block. The whole pages of a large one (the window, a
    // model heap) go back to the system (MADV_DONTNEED): they read as zeros
    // and cost a page fault only where the next input touches them. Clearing
    // a 4 MiB window for every input cost more than decoding a small input,
    // which touches a few of its pages. Smaller blocks (the filter machine's
    // 256 KiB, which an input touches whole) are cleared with memset, which
    // costs less than faulting their pages in again.
    //
    // Where the system has no swap, the pages an input touched are the
    // resident ones (mincore): when they are few (a small input in a 4 MiB
    // window) they are cleared in place, which spares the next input their
    // page faults; a page that is not resident reads as zeros. With swap a
    // page may hold data without being resident, so every block goes back.
    static void zero(void* p, size_t bytes) {
        static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        uintptr_t begin = reinterpret_cast<uintptr_t>(p), end = begin + bytes;
        uintptr_t first = (begin + page - 1) & ~(page - 1), last = end & ~(page - 1);
        if (bytes < kReleasedMin || last <= first) {
            std::memset(p, 0, bytes);
            return;
        }
        std::memset(p, 0, first - begin);
        std::memset(reinterpret_cast<void*>(last), 0, end - last);
        if (clear_resident(first, last, page)) return;
        if (madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) != 0)
            std::memset(reinterpret_cast<void*>(first), 0, last - first);
    }
    // Clears the resident pages of [first, last) when they are at most
    // kClearedInPlaceMax bytes and the system has no swap; false otherwise.
    static bool clear_resident(uintptr_t first, uintptr_t last, uintptr_t page) {
        static const bool no_swap = [] {
            FILE* f = std::fopen("/proc/swaps", "r");
            if (!f) return false;
            int lines = 0;
            for (int c; (c = std::fgetc(f)) != EOF;) lines += c == '\n';
            std::fclose(f);
            return lines == 1;  // the heading alone
        }();
        static unsigned char resident[kPooledMax / 4096 + 1];
        size_t pages = (last - first) / page;
        if (!no_swap || pages >= sizeof resident ||
            mincore(reinterpret_cast<void*>(first), last - first, resident) != 0)
            return false;
        size_t count = 0;
        for (size_t i = 0; i < pages; i++) count += resident[i] & 1;
        if (count * page > kClearedInPlaceMax) return false;
        for (size_t i = 0; i < pages; i++)
            if (resident[i] & 1) std::memset(reinterpret_cast<void*>(first + i * page), 0, page);
        return true;
    }
    static constexpr size_t kReleasedMin = size_t(1) << 20;
    static constexpr size_t kClearedInPlaceMax = size_t(256) << 10;

    struct Slot {
        void* block = nullptr;
        size_t bytes = 0;
    };
    static bool& refused_flag() {
        static bool refused = false;
        return refused;
    }
    static Slot (&slots())[kSlots] {
        static Slot s[kSlots];
        return s;
    }
};

inline const vok::BlockAllocator kPooledBlocks = {BlockPool::allocate, BlockPool::release};

// The folder named in the input files' names: a memory file system where
// there is one, else /tmp. Nothing is written there (MemoryInput).
inline const char* scratch_dir() {
    static const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return dir;
}

// The input bytes as the file SCRATCH/fuzz-TAG-PID.vok (or another name),
// held in memory by the file seam (os::set_memory_file, fuzz builds) while
// this object lives: the reader opens, seeks and reads it as it would the
// file written there, without a file written and opened for every input
// (which cost more than reading a small archive). Nothing is written; each
// object takes its own slot (0 .. os::kMemoryFileSlots - 1).
class MemoryInput {
public:
    MemoryInput(int slot, const char* path, const uint8_t* data, size_t size) : slot_(slot) {
        vok::os::set_memory_file(slot, path, data, static_cast<int64_t>(size));
    }
    ~MemoryInput() { vok::os::set_memory_file(slot_, nullptr, nullptr, 0); }
    MemoryInput(const MemoryInput&) = delete;
    MemoryInput& operator=(const MemoryInput&) = delete;

private:
    int slot_;
};

// The name an input of target `tag` has (one per target and process).
inline const char* input_path(const char* tag) {
    static char path[96];
    snprintf(path, sizeof path, "%s/fuzz-%s-%d.vok", scratch_dir(), tag, static_cast<int>(getpid()));
    return path;
}

// One object made anew for every input in the same static storage. Under
// the address sanitizer every heap allocation comes from fresh (faulting)
// pages while freed ones sit in quarantine; a 100 KiB decoder object made
// on the heap per input costs more than decoding a small input.
template <typename T>
class Renewed {
public:
    template <typename... Args>
    T& make(Args&&... args) {
        if (live_) get().~T();
        live_ = false;
        new (storage_) T(std::forward<Args>(args)...);
        live_ = true;
        return get();
    }
    T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }

private:
    alignas(T) unsigned char storage_[sizeof(T)];
    bool live_ = false;
};

// Lines are dropped; every prompt is refused (a password prompt too: the
// targets hand the reader its password beforehand).
class QuietFrontEnd : public vok::InfoPane, public vok::Prompts {
public:
    void pane_line(const char*, bool) override {}
    void pane_progress(unsigned) override {}
    void pump_one_message() override {}
    bool ask_password(const char*, char*, int) override { return false; }
    vok::ReplaceAnswer ask_replace(const char*, const vok::FileFacts&, const vok::FileFacts&, char*) override {
        return vok::ReplaceAnswer::No;
    }
    bool ask_next_volume(char*) override { return false; }
    vok::BoxResult message_box(const char*, const char*, vok::BoxKind, vok::BoxIcon) override {
        return vok::BoxResult::Cancel;
    }
    bool accept_license(const char*, const char*) override { return false; }
};

}  // namespace vok_fuzz
