// Length-limited Huffman code lengths (see huffman_builder.h).
//
// Lengths come from the classic two-queue Huffman construction over the
// sorted counts; if the tree is deeper than allowed, the overlong codes are
// cut to the limit and the resulting Kraft excess is paid back by
// lengthening the rarest codes that are still below the limit.
#include "pack/huffman_builder.h"

#include <algorithm>
#include <vector>

namespace vok::pack {

void build_code_lengths(const uint32_t* counts, int n, int max_bits, uint8_t* lengths) {
    // Scratch kept per thread: a table is built for every block and every
    // costing of one, and these few hundred entries cost more to allocate
    // than to fill.
    static thread_local std::vector<uint64_t> keys;
    static thread_local std::vector<int> used, parent, depth, len;
    static thread_local std::vector<uint64_t> weight;
    keys.clear();
    for (int i = 0; i < n; i++) {
        lengths[i] = 0;
        if (counts[i]) keys.push_back(uint64_t(counts[i]) << 32 | uint32_t(i));
    }
    if (keys.empty()) return;
    if (keys.size() == 1) {
        lengths[keys[0] & 0xFFFFFFFFu] = 1;
        return;
    }
    // By count, equal counts in symbol order.
    std::sort(keys.begin(), keys.end());
    const size_t m = keys.size();
    used.resize(m);
    for (size_t i = 0; i < m; i++) used[i] = int(keys[i] & 0xFFFFFFFFu);
    // Nodes 0..m-1 are leaves (sorted), m.. are internal nodes in creation order.
    weight.assign(2 * m, 0);
    parent.assign(2 * m, -1);
    for (size_t i = 0; i < m; i++) weight[i] = counts[used[i]];
    size_t leaf = 0, inner = m, next = m;
    auto take = [&]() -> size_t {
        if (leaf < m && (inner >= next || weight[leaf] <= weight[inner])) return leaf++;
        return inner++;
    };
    while (next < 2 * m - 1) {
        size_t a = take();
        size_t b = take();
        weight[next] = weight[a] + weight[b];
        parent[a] = parent[b] = int(next);
        next++;
    }
    // Depths: the root is the last node.
    depth.assign(2 * m, 0);
    for (size_t i = 2 * m - 2; i-- > 0;) depth[i] = depth[size_t(parent[i])] + 1;

    len.resize(m);
    for (size_t i = 0; i < m; i++) len[i] = std::min(depth[i], max_bits);
    // Kraft sum in units of 2^-max_bits.
    uint64_t cap = uint64_t(1) << max_bits, sum = 0;
    for (size_t i = 0; i < m; i++) sum += uint64_t(1) << (max_bits - len[i]);
    // Lengthen the rarest codes below the limit until the code fits; leaves
    // are sorted by count, so scan from the rarest.
    while (sum > cap) {
        for (size_t i = 0; i < m && sum > cap; i++) {
            if (len[i] < max_bits) {
                sum -= uint64_t(1) << (max_bits - len[i] - 1);
                len[i]++;
            }
        }
    }
    // Spend any slack on the most frequent codes that can be shortened.
    for (size_t i = m; i-- > 0;) {
        while (len[i] > 1 && sum + (uint64_t(1) << (max_bits - len[i])) <= cap) {
            sum += uint64_t(1) << (max_bits - len[i]);
            len[i]--;
        }
    }
    for (size_t i = 0; i < m; i++) lengths[used[i]] = uint8_t(len[i]);
}

void canonical_codes(const uint8_t* lengths, int n, uint16_t* codes) {
    int count[16] = {};
    for (int i = 0; i < n; i++) count[lengths[i]]++;
    count[0] = 0;
    uint32_t next[16] = {};
    uint32_t c = 0;
    for (int L = 1; L < 16; L++) {
        c = (c + uint32_t(count[L - 1])) << 1;
        next[L] = c;
    }
    for (int i = 0; i < n; i++) codes[i] = lengths[i] ? uint16_t(next[lengths[i]]++) : 0;
}

}  // namespace vok::pack
