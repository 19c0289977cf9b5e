// PpmAllocator: heap set-up, the rare allocation paths and block gluing.
#include "decode/ppm_allocator.h"

#include <cstring>

namespace vok {

namespace {

// While free blocks are glued, each one carries this header in its first unit.
struct GlueBlock {
    uint16_t stamp;  // kGlueStamp while the block is on the glue list
    uint16_t units;
    uint32_t next;
    uint32_t prev;
};
static_assert(sizeof(GlueBlock) == kPpmUnitSize);
constexpr uint16_t kGlueStamp = 0xFFFF;

// Beyond the rounded heap we keep one unit plus some slack: gluing peeks at
// the unit that follows the topmost free block, which is the heap's top.
constexpr uint32_t kTailBytes = 2 * kPpmUnitSize;

}  // namespace

bool PpmAllocator::start(uint32_t size) {
    if (heap_ != nullptr && size == size_) return true;
    release();
    uint32_t rounded = size / kPpmUnitSize * kPpmUnitSize;
    heap_ = static_cast<uint8_t*>(blocks_->allocate(size_t(rounded) + kTailBytes));
    if (heap_ == nullptr) return false;
    // The bytes above the units area are never handed out; zero keeps them
    // from ever looking like a glued free block.
    std::memset(heap_ + rounded, 0, kTailBytes);
    size_ = size;
    heap_end_ = rounded;
    return true;
}

void PpmAllocator::release() {
    if (heap_ != nullptr) blocks_->release(heap_, size_t(heap_end_) + kTailBytes);
    heap_ = nullptr;
    size_ = 0;
    heap_end_ = 0;
}

void PpmAllocator::restart() {
    std::memset(free_list_, 0, sizeof(free_list_));
    text = 0;
    // The units area is 7/8 of the heap in whole units, ending exactly at the
    // heap's nominal size (not the rounded one): the text area gets the rest.
    hi_unit = size_;
    lo_unit = units_start = hi_unit - size_ / 8 / kPpmUnitSize * 7 * kPpmUnitSize;
    glue_count_ = 0;
}

uint32_t PpmAllocator::expand_units(uint32_t block, int old_units) {
    int i0 = kPpmUnits.units_to_index[old_units - 1];
    int i1 = kPpmUnits.units_to_index[old_units];
    if (i0 == i1) return block;
    uint32_t moved = alloc_units(old_units + 1);
    if (moved != 0) {
        std::memcpy(heap_ + moved, heap_ + block, size_t(old_units) * kPpmUnitSize);
        insert_node(block, i0);
    }
    return moved;
}

uint32_t PpmAllocator::shrink_units(uint32_t block, int old_units, int new_units) {
    int i0 = kPpmUnits.units_to_index[old_units - 1];
    int i1 = kPpmUnits.units_to_index[new_units - 1];
    if (i0 == i1) return block;
    if (free_list_[i1] != 0) {
        uint32_t moved = remove_node(i1);
        std::memcpy(heap_ + moved, heap_ + block, size_t(new_units) * kPpmUnitSize);
        insert_node(block, i0);
        return moved;
    }
    split_block(block, i0, i1);
    return block;
}

void PpmAllocator::split_block(uint32_t block, int old_index, int new_index) {
    int rest = kPpmUnits.index_to_units[old_index] - kPpmUnits.index_to_units[new_index];
    uint32_t p = block + kPpmUnitSize * kPpmUnits.index_to_units[new_index];
    int i = kPpmUnits.units_to_index[rest - 1];
    if (kPpmUnits.index_to_units[i] != rest) {
        // No class of exactly `rest` units: free the largest class below it
        // first, then what remains.
        i--;
        insert_node(p, i);
        p += kPpmUnitSize * kPpmUnits.index_to_units[i];
        rest -= kPpmUnits.index_to_units[i];
    }
    insert_node(p, kPpmUnits.units_to_index[rest - 1]);
}

uint32_t PpmAllocator::alloc_units_rare(int index) {
    if (glue_count_ == 0) {
        glue_count_ = 255;
        glue_free_blocks();
        if (free_list_[index] != 0) return remove_node(index);
    }
    int i = index;
    do {
        if (++i == kPpmSizeClasses) {
            // Nothing larger is free: take the units off the text area's top.
            glue_count_--;
            uint32_t bytes = kPpmUnitSize * kPpmUnits.index_to_units[index];
            if (units_start - text > bytes) return units_start -= bytes;
            return 0;
        }
    } while (free_list_[i] == 0);
    uint32_t block = remove_node(i);
    split_block(block, i, index);
    return block;
}

void PpmAllocator::glue_free_blocks() {
    auto blk = [this](uint32_t off) { return reinterpret_cast<GlueBlock*>(heap_ + off); };
    // The list head lives outside the heap; offset 0 (never a unit) names it.
    uint32_t head_next = 0;
    uint32_t head_prev = 0;
    auto next_of = [&](uint32_t off) -> uint32_t& { return off == 0 ? head_next : blk(off)->next; };
    auto prev_of = [&](uint32_t off) -> uint32_t& { return off == 0 ? head_prev : blk(off)->prev; };

    // Mark the free gap's start so that no block grows into it.
    if (lo_unit != hi_unit) heap_[lo_unit] = 0;

    // Every free block goes to the front of one doubly linked list.
    for (int i = 0; i < kPpmSizeClasses; i++) {
        while (free_list_[i] != 0) {
            uint32_t p = remove_node(i);
            GlueBlock* b = blk(p);
            b->prev = 0;
            b->next = head_next;
            prev_of(head_next) = p;
            head_next = p;
            b->stamp = kGlueStamp;
            b->units = kPpmUnits.index_to_units[i];
        }
    }

    // Each block swallows the free blocks that directly follow it.
    for (uint32_t p = head_next; p != 0; p = blk(p)->next) {
        GlueBlock* b = blk(p);
        for (;;) {
            uint32_t q = p + uint32_t(b->units) * kPpmUnitSize;
            GlueBlock* n = blk(q);
            if (n->stamp != kGlueStamp || uint32_t(b->units) + n->units >= 0x10000) break;
            next_of(n->prev) = n->next;
            prev_of(n->next) = n->prev;
            b->units = static_cast<uint16_t>(b->units + n->units);
        }
    }

    // Cut the glued blocks back into size classes.
    while (head_next != 0) {
        uint32_t p = head_next;
        head_next = blk(p)->next;
        prev_of(head_next) = 0;
        int units = blk(p)->units;
        for (; units > 128; units -= 128, p += 128 * kPpmUnitSize) insert_node(p, kPpmSizeClasses - 1);
        int i = kPpmUnits.units_to_index[units - 1];
        if (kPpmUnits.index_to_units[i] != units) {
            i--;
            int rest = units - kPpmUnits.index_to_units[i];
            insert_node(p + uint32_t(units - rest) * kPpmUnitSize, rest - 1);
        }
        insert_node(p, i);
    }
}

}  // namespace vok
