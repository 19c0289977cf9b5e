// Match finders over the encoder's history buffer.
//
// Positions are indices into the history buffer, whose byte 0 is a dummy so
// that 0 can mean "no position". Link arrays are indexed by position modulo
// the 4 MiB window, so dropping a multiple of the window from the front of
// the buffer only needs the stored positions lowered (rebase).
//
// Buckets (levels 1..3): a 4-byte hash selects a bucket holding the `depth`
// latest positions with that hash, newest first. Walking a hash chain costs
// one dependent cache miss per candidate (the link, then the next link);
// a bucket is one line, and the candidates' bytes are then fetched in
// parallel. The bucket of the next position is prefetched while the current
// one is searched.
// BinaryTree (levels 4, 5): every position is the root of a binary search
// tree of earlier positions ordered by the bytes that follow them; one
// descent both finds the matches and re-roots the tree at the new position,
// so all lengths come with their nearest distance.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "decode/lz_format.h"

namespace vok::pack {

// Length of the common prefix of a and b from `start` on, up to `limit`,
// compared eight bytes at a time.
inline uint32_t common_length(const uint8_t* a, const uint8_t* b, uint32_t start, uint32_t limit) {
    uint32_t n = start;
    while (n + 8 <= limit) {
        uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) return n + uint32_t(__builtin_ctzll(x ^ y) >> 3);
        n += 8;
    }
    while (n < limit && a[n] == b[n]) n++;
    return n;
}

struct LzMatch {
    uint32_t length;
    uint32_t distance;
};

class LzMatchFinder {
public:
    static constexpr uint32_t kMaxMatch = 257;

    static constexpr int kMaxWays = 16;

    // tree = binary tree, else buckets; depth = candidates per search (for
    // buckets also the bucket size, rounded down to a power of two up to
    // kMaxWays); once a match of `good`
    // bytes is found a bucket search goes on for a quarter of the remaining
    // candidates only, and it stops at a match of `nice` bytes.
    void configure(bool tree, int hash_bits, int depth, uint32_t good, uint32_t nice);
    // Empties the tables as configure() leaves them, given that every
    // position inserted so far lies below `end` (or wrapped once past
    // a window) and buf holds the bytes of positions 1..end-1: only the
    // used part of the tree's links is cleared, and after a short history
    // only the head entries its positions hash to.
    void clear(const uint8_t* buf, size_t end);
    // Lowers every stored position by `delta` (a multiple of the window);
    // positions that would fall below 1 become empty.
    void rebase(uint32_t delta);

    // Finds matches at `pos` (lengths up to min(kMaxMatch, end - pos), at
    // least 3 bytes available) with positions >= min_pos, and inserts pos.
    // Writes matches of strictly increasing length to `out`, returns how many.
    int find(const uint8_t* buf, uint32_t pos, uint32_t end, uint32_t min_pos, LzMatch* out);
    // Inserts pos without reporting matches (positions skipped by a match).
    void insert(const uint8_t* buf, uint32_t pos, uint32_t end, uint32_t min_pos);
    // Starts loading the table entries for pos (3-byte head, bucket or tree
    // root); needs 4 bytes at pos.
    [[gnu::always_inline]] void prefetch(const uint8_t* buf, uint32_t pos) const {
        __builtin_prefetch(&head3_[hash3(buf + pos)], 1);
        uint32_t h = hash4(buf + pos);
        __builtin_prefetch(tree_ ? &head_[h] : &head_[size_t(h) * size_t(ways_)], 1);
    }
    // Tree only: starts loading the first candidate of the search at pos,
    // its links and bytes (best after prefetch(buf, pos) a little earlier:
    // this reads the root).
    [[gnu::always_inline]] void prefetch_root(const uint8_t* buf, uint32_t pos) const {
        uint32_t c = head_[hash4(buf + pos)];
        __builtin_prefetch(&link_[2 * (c & lz::kWindowMask)], 1);
        __builtin_prefetch(buf + c);
    }

private:
    // The tree levels look up 3-byte matches at any distance; the bucket
    // levels only below 0x2000, the distances at which 3 bytes can be coded
    // (longer matches come from the buckets), so the table can be small and
    // the candidate's bytes are recent, cached ones.
    static constexpr int kHash3Bits = 16;
    static constexpr int kShortHash3Bits = 13;
    // The buckets and the tree are keyed by 4 bytes, which keeps them free of
    // the many 3-byte coincidences; 3-byte matches come from a table that
    // remembers the latest position of each 3-byte hash.
    uint32_t hash3(const uint8_t* p) const {
        uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
        return (v * 2654435761u) >> (32 - hash3_bits_);
    }
    static uint32_t key4(const uint8_t* p) {
        uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        return v * 2654435761u;
    }
    uint32_t hash4(const uint8_t* p) const { return key4(p) >> (32 - hash_bits_); }
    // A bucket entry is a position (below 2^24: the history never holds
    // more than three windows and a segment, 16 MiB) and, in the top byte,
    // the 8 hash bits below the bucket index. A candidate whose tag differs
    // cannot share the 4 bytes, so its bytes are never loaded: on data with
    // few matches most candidates are such hash neighbours, and each would
    // be a cache miss.
    static constexpr int kPosBits = 24;
    static constexpr uint32_t kPosMask = (1u << kPosBits) - 1;
    uint32_t tag_of(uint32_t key) const { return (key >> (24 - hash_bits_)) & 0xFF; }  // hash_bits_ <= 24
    // Makes pos the newest entry of a bucket. The sizes are constants so the
    // move compiles to a few register copies instead of a call to memmove.
    template <int kWays>
    static void push_n(uint32_t* bucket, uint32_t pos) {
        uint32_t keep[kWays - 1];
        std::memcpy(keep, bucket, sizeof(keep));
        std::memcpy(bucket + 1, keep, sizeof(keep));
        bucket[0] = pos;
    }
    void push(uint32_t* bucket, uint32_t pos) const {
        switch (ways_) {
        case 1: bucket[0] = pos; break;
        case 2: push_n<2>(bucket, pos); break;
        case 4: push_n<4>(bucket, pos); break;
        case 8: push_n<8>(bucket, pos); break;
        default: push_n<16>(bucket, pos); break;
        }
    }
    int tree_step(const uint8_t* buf, uint32_t pos, uint32_t end, uint32_t min_pos, LzMatch* out,
                  bool report, uint32_t best);

    bool tree_ = false;
    int hash_bits_ = 16;
    int hash3_bits_ = kHash3Bits;
    uint32_t max_distance3_ = 0;  // 3-byte table candidates beyond this are ignored
    int depth_ = 16;
    int ways_ = 0;  // bucket size (0 for the tree)
    uint32_t good_ = 32;
    uint32_t nice_ = kMaxMatch;
    // Tables come zeroed from calloc, so pages the input never reaches are
    // never touched (a small file does not pay for the whole window).
    struct Free {
        void operator()(uint32_t* p) const { std::free(p); }
    };
    using Table = std::unique_ptr<uint32_t[], Free>;
    static Table zeroed(size_t n);
    Table head3_;
    Table head_;  // tree: the root per hash; buckets: ways_ entries per hash
    Table link_;  // tree: 2 per slot (smaller, larger); unused by buckets
    size_t head_size_ = 0, link_size_ = 0;
};

}  // namespace vok::pack
