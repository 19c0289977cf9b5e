// Match finders over the encoder's history buffer.
//
// Positions are indices into the history buffer, whose byte 0 is a dummy so
// that 0 can mean "no position". Link arrays are indexed by position modulo
// the 4 MiB window, so dropping a multiple of the window from the front of
// the buffer only needs the stored positions lowered (rebase).
//
// HashChains (levels 1..3): a 3-byte hash heads a singly linked list of
// earlier positions; the search walks up to `depth` of them.
// BinaryTree (levels 4, 5): every position is the root of a binary search
// tree of earlier positions ordered by the bytes that follow them; one
// descent both finds the matches and re-roots the tree at the new position,
// so all lengths come with their nearest distance.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace vok::pack {

struct LzMatch {
    uint32_t length;
    uint32_t distance;
};

class LzMatchFinder {
public:
    static constexpr uint32_t kMaxMatch = 257;

    // tree = binary tree, else hash chains; depth = candidates per search;
    // once a match of `good` bytes is found a chain search goes on for a
    // quarter of the remaining depth only.
    void configure(bool tree, int hash_bits, int depth, uint32_t good);
    // Lowers every stored position by `delta` (a multiple of the window);
    // positions that would fall below 1 become empty.
    void rebase(uint32_t delta);

    // Finds matches at `pos` (lengths up to min(kMaxMatch, end - pos), at
    // least 3 bytes available) with positions >= min_pos, and inserts pos.
    // Writes matches of strictly increasing length to `out`, returns how many.
    int find(const uint8_t* buf, uint32_t pos, uint32_t end, uint32_t min_pos, LzMatch* out);
    // Inserts pos without reporting matches (positions skipped by a match).
    void insert(const uint8_t* buf, uint32_t pos, uint32_t end, uint32_t min_pos);

private:
    static constexpr int kHash3Bits = 16;
    // The chains and the tree are keyed by 4 bytes, which keeps them free of
    // the many 3-byte coincidences; 3-byte matches come from a table that
    // remembers the latest position of each 3-byte hash.
    static uint32_t hash3(const uint8_t* p) {
        uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
        return (v * 2654435761u) >> (32 - kHash3Bits);
    }
    uint32_t hash4(const uint8_t* p) const {
        uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        return (v * 2654435761u) >> (32 - hash_bits_);
    }
    int tree_step(const uint8_t* buf, uint32_t pos, uint32_t end, uint32_t min_pos, LzMatch* out,
                  bool report, uint32_t best);

    bool tree_ = false;
    int hash_bits_ = 16;
    int depth_ = 16;
    uint32_t good_ = 32;
    // Tables come zeroed from calloc, so pages the input never reaches are
    // never touched (a small file does not pay for the whole window).
    struct Free {
        void operator()(uint32_t* p) const { std::free(p); }
    };
    using Table = std::unique_ptr<uint32_t[], Free>;
    static Table zeroed(size_t n);
    Table head3_;
    Table head_;
    Table link_;  // chains: 1 per slot; tree: 2 per slot (smaller, larger)
    size_t head_size_ = 0, link_size_ = 0;
};

}  // namespace vok::pack
