// Bucket and binary-tree match finders (see lz_match_finder.h).
#include "pack/lz_match_finder.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

#include "decode/lz_format.h"

namespace vok::pack {

namespace {
constexpr uint32_t kMask = lz::kWindowMask;
// Matches reach at most the window size minus one back: a tree slot
// is reused after a full window.
constexpr uint32_t kMaxDistance = lz::kWindowSize - 1;

}  // namespace

LzMatchFinder::Table LzMatchFinder::zeroed(size_t n) {
    auto* p = static_cast<uint32_t*>(std::calloc(n, sizeof(uint32_t)));
    if (!p) throw std::bad_alloc();
    return Table(p);
}

void LzMatchFinder::configure(bool tree, int hash_bits, int depth, uint32_t good, uint32_t nice) {
    tree_ = tree;
    hash_bits_ = hash_bits;
    depth_ = depth;
    good_ = good;
    nice_ = nice;
    assert(hash_bits <= 24);
    ways_ = tree ? 0 : 1 << (31 - __builtin_clz(unsigned(std::clamp(depth, 1, kMaxWays))));
    hash3_bits_ = tree ? kHash3Bits : kShortHash3Bits;
    max_distance3_ = tree ? kMaxDistance : lz::kLongDistance1 - 1;
    head3_ = zeroed(size_t(1) << hash3_bits_);
    head_size_ = (size_t(1) << hash_bits) * size_t(tree ? 1 : ways_);
    head_ = zeroed(head_size_);
    link_size_ = tree ? size_t(lz::kWindowSize) * 2 : 0;
    if (tree) link_ = zeroed(link_size_);
}

void LzMatchFinder::clear(const uint8_t* buf, size_t end) {
    const size_t head3_size = size_t(1) << hash3_bits_;
    if (end <= (head3_size + head_size_) / 8) {
        // Every stored position p sits in the entry (or bucket) its own
        // bytes hash to, and was stored only with those bytes present.
        const size_t ways = tree_ ? 1 : size_t(ways_);
        for (size_t p = 1; p + 3 <= end; p++) head3_[hash3(buf + p)] = 0;
        for (size_t p = 1; p + 4 <= end; p++)
            std::memset(&head_[size_t(hash4(buf + p)) * ways], 0, ways * sizeof(uint32_t));
    } else {
        std::memset(head3_.get(), 0, head3_size * sizeof(uint32_t));
        std::memset(head_.get(), 0, head_size_ * sizeof(uint32_t));
    }
    // Links are indexed by position modulo the window.
    if (link_) std::memset(link_.get(), 0, std::min(link_size_, 2 * end) * sizeof(uint32_t));
}

void LzMatchFinder::rebase(uint32_t delta) {
    auto lower = [delta](uint32_t* t, size_t n) {
        for (size_t i = 0; i < n; i++) t[i] = t[i] > delta ? t[i] - delta : 0;
    };
    lower(head3_.get(), size_t(1) << hash3_bits_);
    if (tree_) {
        lower(head_.get(), head_size_);
    } else {
        // Bucket entries keep their tags; delta is far below 2^24.
        uint32_t* t = head_.get();
        for (size_t i = 0; i < head_size_; i++) t[i] = (t[i] & kPosMask) > delta ? t[i] - delta : 0;
    }
    if (link_) lower(link_.get(), link_size_);
}

int LzMatchFinder::find(const uint8_t* buf, uint32_t pos, uint32_t end, uint32_t min_pos,
                        LzMatch* out) {
    const uint8_t* cur = buf + pos;
    uint32_t limit = end - pos < kMaxMatch ? end - pos : kMaxMatch;
    int count = 0;
    uint32_t best = 2;

    uint32_t h3 = hash3(cur);
    uint32_t c3 = head3_[h3];
    head3_[h3] = pos;
    if (c3 >= min_pos && c3 != 0 && c3 < pos && pos - c3 <= max_distance3_) {
        const uint8_t* p = buf + c3;
        if (p[0] == cur[0] && p[1] == cur[1] && p[2] == cur[2]) {
            best = common_length(cur, p, 3, limit);
            out[count++] = {best, pos - c3};
        }
    }
    if (limit < 4) return count;
    if (tree_) return count + tree_step(buf, pos, end, min_pos, out + count, true, best);

    // The next positions' entries load while this one is searched (a lazy
    // parse searches pos + 1 next, a literal run pos + 2 after that).
    if (limit >= 6) {
        prefetch(buf, pos + 1);
        prefetch(buf, pos + 2);
    }
    uint32_t key = key4(cur);
    uint32_t tag = tag_of(key);
    uint32_t* bucket = &head_[size_t(key >> (32 - hash_bits_)) * size_t(ways_)];
    uint32_t cands[kMaxWays];
    int n = 0;
    // Newest first; an empty slot, one before the solid run or one too far
    // back ends the list (all later entries are older).
    for (int i = 0; i < ways_; i++) {
        uint32_t e = bucket[i];
        uint32_t c = e & kPosMask;
        if (c < min_pos || c == 0 || pos - c - 1 >= kMaxDistance) break;
        if (e >> kPosBits == tag) cands[n++] = c;
    }
    push(bucket, pos | tag << kPosBits);
    if (best >= limit) return count;
    for (int i = 0; i < n; i++) __builtin_prefetch(buf + cands[i] + best);
    int steps = n;
    for (int i = 0; i < steps; i++) {
        const uint8_t* p = buf + cands[i];
        if (p[best] != cur[best]) continue;
        uint32_t len = common_length(cur, p, 0, limit);
        if (len <= best) continue;
        if (best < good_ && len >= good_) steps = i + 1 + (steps - i - 1) / 4;
        best = len;
        out[count++] = {len, pos - cands[i]};
        if (len >= nice_ || len >= limit) break;
    }
    return count;
}

void LzMatchFinder::insert(const uint8_t* buf, uint32_t pos, uint32_t end, uint32_t min_pos) {
    head3_[hash3(buf + pos)] = pos;
    if (end - pos < 4) return;
    if (tree_) {
        tree_step(buf, pos, end, min_pos, nullptr, false, ~0u);
        return;
    }
    uint32_t key = key4(buf + pos);
    push(&head_[size_t(key >> (32 - hash_bits_)) * size_t(ways_)], pos | tag_of(key) << kPosBits);
}

int LzMatchFinder::tree_step(const uint8_t* buf, uint32_t pos, uint32_t end, uint32_t min_pos,
                             LzMatch* out, bool report, uint32_t best) {
    const uint8_t* cur = buf + pos;
    uint32_t h = hash4(cur);
    uint32_t cand = head_[h];
    head_[h] = pos;

    uint32_t limit = end - pos < kMaxMatch ? end - pos : kMaxMatch;
    // smaller_slot receives the next candidate that sorts below cur, larger_slot
    // the next one above; len_smaller/len_larger are the prefix lengths known
    // to be shared with everything on those sides.
    uint32_t* smaller_slot = &link_[2 * (pos & kMask)];
    uint32_t* larger_slot = smaller_slot + 1;
    uint32_t len_smaller = 0, len_larger = 0;
    int count = 0;
    for (int steps = depth_;; steps--) {
        if (steps <= 0 || cand == 0 || cand < min_pos || cand >= pos || pos - cand > kMaxDistance) {
            *smaller_slot = 0;
            *larger_slot = 0;
            return count;
        }
        const uint8_t* p = buf + cand;
        uint32_t* pair = &link_[2 * (cand & kMask)];
        uint32_t len = len_smaller < len_larger ? len_smaller : len_larger;
        // Either child is next: both start loading while this one's bytes
        // are compared.
        __builtin_prefetch(&link_[2 * (pair[0] & kMask)], 1);
        __builtin_prefetch(&link_[2 * (pair[1] & kMask)], 1);
        if (p[len] == cur[len]) {
            len = common_length(cur, p, len + 1, limit);
            if (report && len > best) {
                // The prefix the tree promises is shared only while its order
                // holds, and a position sorted with the end of the data in
                // view (cut short at `limit`) may sort otherwise once more data
                // follows (the next segment, a solid file): a match is reported
                // only as long as its bytes really are the same.
                uint32_t real = common_length(cur, p, 0, len);
                if (real > best) {
                    best = real;
                    out[count++] = {real, pos - cand};
                }
            }
            if (len >= limit) {
                // Equal as far as we can see: cur replaces cand in the tree.
                *smaller_slot = pair[0];
                *larger_slot = pair[1];
                return count;
            }
        }
        if (p[len] < cur[len]) {
            *smaller_slot = cand;
            smaller_slot = pair + 1;
            cand = *smaller_slot;
            len_smaller = len;
        } else {
            *larger_slot = cand;
            larger_slot = pair;
            cand = *larger_slot;
            len_larger = len;
        }
    }
}

}  // namespace vok::pack
