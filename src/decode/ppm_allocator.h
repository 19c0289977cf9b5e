// PpmAllocator: the sub-allocator behind the PPM context model.
//
// One heap holds everything the model owns. Its low part is the text area,
// the recent history the model writes byte by byte upwards; its high part is
// the units area, handed out in 12-byte units (a context is one unit, a
// 6-byte symbol state is half of one). Free blocks are kept in 38 singly
// linked lists, one per size class. When a list is empty the request is
// served by gluing neighbouring free blocks (every 255 failures), by
// splitting a larger block, or by taking units off the top of the text area.
//
// All links inside the heap are 32-bit offsets from the heap start; offset 0
// is the first text byte and therefore never a unit, so it serves as "none".
// The exact unit arithmetic matters: it decides when the model runs out of
// memory and restarts, and encoder and decoder must agree on that moment.
#pragma once
#include <cstddef>
#include <cstdint>

#include "decode/codec_io.h"

namespace vok {

inline constexpr uint32_t kPpmUnitSize = 12;
inline constexpr int kPpmSizeClasses = 38;

struct PpmUnitTables {
    uint8_t index_to_units[kPpmSizeClasses];
    uint8_t units_to_index[128];  // [n - 1]: the smallest class that holds n units
};

constexpr PpmUnitTables make_ppm_unit_tables() {
    PpmUnitTables t{};
    // Steps of 1 for four classes, then 2, 3 and finally 4 units.
    int units = 0;
    for (int i = 0; i < kPpmSizeClasses; i++) {
        units += i < 4 ? 1 : i < 8 ? 2 : i < 12 ? 3 : 4;
        t.index_to_units[i] = static_cast<uint8_t>(units);
    }
    int k = 0;
    for (int n = 1; n <= 128; n++) {
        if (t.index_to_units[k] < n) k++;
        t.units_to_index[n - 1] = static_cast<uint8_t>(k);
    }
    return t;
}

inline constexpr PpmUnitTables kPpmUnits = make_ppm_unit_tables();
static_assert(kPpmUnits.index_to_units[11] == 24 && kPpmUnits.index_to_units[12] == 28);
static_assert(kPpmUnits.index_to_units[kPpmSizeClasses - 1] == 128);
static_assert(kPpmUnits.units_to_index[4] == 4 && kPpmUnits.units_to_index[127] == 37);

class PpmAllocator {
public:
    // Heaps come from `blocks`, which must outlive the allocator.
    explicit PpmAllocator(const BlockAllocator& blocks = kSystemBlocks) : blocks_(&blocks) {}
    PpmAllocator(const PpmAllocator&) = delete;
    PpmAllocator& operator=(const PpmAllocator&) = delete;
    ~PpmAllocator() { release(); }

    // Makes sure a heap of `size` bytes exists: the current heap is kept when
    // its size is the same, replaced otherwise. False when the memory could
    // not be had; there is then no heap at all.
    bool start(uint32_t size);
    void release();
    bool has_heap() const { return heap_ != nullptr; }
    uint32_t size() const { return size_; }
    uint8_t* base() const { return heap_; }
    // Offsets up to this one are inside the heap proper (size rounded down to
    // whole units); the model's range checks use it.
    uint32_t heap_end() const { return heap_end_; }

    // Empties the heap: no free blocks, text area empty, units area untouched.
    void restart();

    // Each returns an offset, or 0 when memory is exhausted.
    uint32_t alloc_context() {
        if (hi_unit != lo_unit) {
            // New contexts are cut downwards off the gap, each into memory
            // not touched since the start: fetch the lines a few contexts
            // ahead so that filling them in does not wait.
            __builtin_prefetch(heap_ + hi_unit - 128, 1);
            return hi_unit -= kPpmUnitSize;
        }
        if (free_list_[0] != 0) return remove_node(0);
        return alloc_units_rare(0);
    }
    uint32_t alloc_units(int units) {
        int index = kPpmUnits.units_to_index[units - 1];
        if (free_list_[index] != 0) return remove_node(index);
        uint32_t block = lo_unit;
        uint32_t bytes = kPpmUnitSize * kPpmUnits.index_to_units[index];
        if (hi_unit - lo_unit >= bytes) {
            lo_unit += bytes;
            return block;
        }
        return alloc_units_rare(index);
    }
    // Grows a block of `old_units` by one unit (moving it when its class changes).
    uint32_t expand_units(uint32_t block, int old_units);
    // Shrinks a block; may move it to a free block of the smaller class.
    uint32_t shrink_units(uint32_t block, int old_units, int new_units);
    void free_units(uint32_t block, int units) {
        insert_node(block, kPpmUnits.units_to_index[units - 1]);
    }

    // The model reads and moves these directly: the text pointer (next history
    // byte), the bottom of the units area and the free gap lo_unit..hi_unit.
    uint32_t text = 0;
    uint32_t units_start = 0;
    uint32_t lo_unit = 0;
    uint32_t hi_unit = 0;

private:
    uint32_t& link(uint32_t block) { return *reinterpret_cast<uint32_t*>(heap_ + block); }
    void insert_node(uint32_t block, int index) {
        link(block) = free_list_[index];
        free_list_[index] = block;
    }
    uint32_t remove_node(int index) {
        uint32_t block = free_list_[index];
        uint32_t next = link(block);
        free_list_[index] = next;
        // Free blocks are cold: fetch the next one of this class before it
        // is handed out (its link is read then, and the caller writes it).
        __builtin_prefetch(heap_ + next);
        return block;
    }
    uint32_t alloc_units_rare(int index);
    void split_block(uint32_t block, int old_index, int new_index);
    void glue_free_blocks();

    uint8_t* heap_ = nullptr;
    const BlockAllocator* blocks_;
    uint32_t size_ = 0;
    uint32_t heap_end_ = 0;
    int glue_count_ = 0;
    uint32_t free_list_[kPpmSizeClasses] = {};
};

}  // namespace vok
