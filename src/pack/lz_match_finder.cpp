// Hash-chain and binary-tree match finders (see lz_match_finder.h).
#include "pack/lz_match_finder.h"

#include <cstring>
#include <new>

#include "decode/lz_format.h"

namespace vok::pack {

namespace {
constexpr uint32_t kMask = lz::kWindowMask;
// Matches reach at most the window size minus one back: a tree or chain slot
// is reused after a full window.
constexpr uint32_t kMaxDistance = lz::kWindowSize - 1;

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
}  // namespace

LzMatchFinder::Table LzMatchFinder::zeroed(size_t n) {
    auto* p = static_cast<uint32_t*>(std::calloc(n, sizeof(uint32_t)));
    if (!p) throw std::bad_alloc();
    return Table(p);
}

void LzMatchFinder::configure(bool tree, int hash_bits, int depth, uint32_t good) {
    tree_ = tree;
    hash_bits_ = hash_bits;
    depth_ = depth;
    good_ = good;
    head3_ = zeroed(size_t(1) << kHash3Bits);
    head_size_ = size_t(1) << hash_bits;
    head_ = zeroed(head_size_);
    link_size_ = size_t(lz::kWindowSize) * (tree ? 2 : 1);
    link_ = zeroed(link_size_);
}

void LzMatchFinder::rebase(uint32_t delta) {
    auto lower = [delta](uint32_t* t, size_t n) {
        for (size_t i = 0; i < n; i++) t[i] = t[i] > delta ? t[i] - delta : 0;
    };
    lower(head3_.get(), size_t(1) << kHash3Bits);
    lower(head_.get(), head_size_);
    lower(link_.get(), link_size_);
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
    if (c3 >= min_pos && c3 != 0 && c3 < pos && pos - c3 <= kMaxDistance) {
        const uint8_t* p = buf + c3;
        if (p[0] == cur[0] && p[1] == cur[1] && p[2] == cur[2]) {
            best = common_length(cur, p, 3, limit);
            out[count++] = {best, pos - c3};
        }
    }
    if (limit < 4) return count;
    if (tree_) return count + tree_step(buf, pos, end, min_pos, out + count, true, best);

    uint32_t h = hash4(cur);
    uint32_t cand = head_[h];
    head_[h] = pos;
    link_[pos & kMask] = cand;
    if (best >= limit) return count;
    int steps = depth_;
    while (steps > 0 && cand >= min_pos && cand != 0 && cand < pos) {
        uint32_t dist = pos - cand;
        if (dist > kMaxDistance) break;
        const uint8_t* p = buf + cand;
        if (p[best] == cur[best]) {
            uint32_t len = common_length(cur, p, 0, limit);
            if (len > best) {
                if (best < good_ && len >= good_) steps >>= 2;
                best = len;
                out[count++] = {len, dist};
                if (len >= limit) break;
            }
        }
        uint32_t next = link_[cand & kMask];
        if (next >= cand) break;  // slot reused by a newer position
        cand = next;
        steps--;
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
    uint32_t h = hash4(buf + pos);
    link_[pos & kMask] = head_[h];
    head_[h] = pos;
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
        if (p[len] == cur[len]) {
            len = common_length(cur, p, len + 1, limit);
            if (report && len > best) {
                best = len;
                out[count++] = {len, pos - cand};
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
