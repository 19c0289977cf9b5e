// LzEncoder: history window, parsing and block splitting.
//
// The file is parsed in chunks. Levels 1..3 pick matches greedily or lazily
// from hash buckets, scoring candidates with the current symbol prices;
// levels 4..5 find all matches with a binary tree and choose the cheapest
// path through each chunk by dynamic programming over those prices (level 5
// parses every chunk twice, the second time with the chunk's own prices).
// Each parsed chunk either joins the open block or, when a table set of its
// own pays for its header, closes it.
#include "pack/lz_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pack/filter_encoder.h"
#include "pack/lz_block_writer.h"
#include "pack/lz_match_finder.h"

namespace vok {

using namespace lz;
using namespace pack;

namespace {

constexpr uint32_t kInfinity = 0x3FFFFFFF;
constexpr uint32_t kSegment = kWindowSize;  // bytes appended to the history at once
constexpr uint32_t kChunk = 1u << 16;       // positions parsed before a block decision
constexpr uint32_t kOptimalWindow = 4096;   // positions per dynamic-programming pass

struct LevelParams {
    bool tree;
    bool lazy;
    bool optimal;
    int passes;
    int hash_bits;
    int depth;
    uint32_t nice;      // take a match this long without looking further
    uint32_t good;      // bucket searches shorten after a match this long
    uint32_t lazy_max;  // no lazy look-ahead after a match this long
    // Greedy and lazy levels: of a match longer than insert_max only the
    // position after its start goes into the match finder (what a long match
    // covers rarely starts a better one, and each insert is a likely cache
    // miss);
    // after skip_after literals in a row, ever fewer positions are searched.
    uint32_t insert_max;
    uint32_t skip_after;
};

// Levels 1..3 are tuned for speed at a 1 MiB bucket table at most: with a
// 4 MiB window every bucket, candidate and table entry is a likely cache
// miss, so the number of them per byte decides the speed.
LevelParams params_for(int level) {
    switch (level <= 1 ? 1 : level >= 5 ? 5 : level) {
    case 1: return {false, false, false, 1, 16, 1, 16, 8, 0, 16, 32};
    case 2: return {false, true, false, 1, 16, 2, 24, 16, 16, 32, 64};
    case 3: return {false, true, false, 1, 16, 4, 32, 16, 16, 32, 64};
    case 4: return {true, false, true, 1, 18, 16, 64, 257, 0, 258, 0};
    default: return {true, false, true, 2, 18, 48, 192, 257, 0, 258, 0};
    }
}

// Literals in a row beyond skip_after: one more position is skipped per
// 16 further literals, at most 16 at a time.
constexpr uint32_t kSkipShift = 4;
constexpr uint32_t kMaxSkip = 16;

// Symbol prices in 1/16 bit.
struct Prices {
    uint32_t main[kMainSymbols];
    uint32_t dist[kDistanceSymbols];
    uint32_t low[kLowDistanceSymbols];
    uint32_t rep[kRepeatLengthSymbols];
    uint32_t low_avg;
    // Lengths with their extra bits: of a recent-distance match by its
    // length, of a long match by its length minus the distance's minimum.
    uint32_t recent_length[LzMatchFinder::kMaxMatch + 1];
    uint32_t long_length[256];

    static void from(const uint32_t* counts, int n, uint32_t* price) {
        double total = 0;
        for (int i = 0; i < n; i++) total += counts[i] + 0.25;
        for (int i = 0; i < n; i++) {
            double p = 16.0 * std::log2(total / (counts[i] + 0.25));
            price[i] = uint32_t(std::min(p, 16.0 * 18));
        }
    }
    void set(const LzCounts& c) {
        from(c.main, kMainSymbols, main);
        from(c.dist, kDistanceSymbols, dist);
        from(c.low, kLowDistanceSymbols, low);
        from(c.rep, kRepeatLengthSymbols, rep);
        uint64_t s = 0, k = 0;
        for (int i = 0; i < 16; i++) {
            s += uint64_t(low[i]) * (c.low[i] + 1);
            k += c.low[i] + 1;
        }
        low_avg = uint32_t(s / k);
        recent_length[0] = recent_length[1] = 0;  // no match is that short
        for (uint32_t L = 2; L <= LzMatchFinder::kMaxMatch; L++) {
            int ls = length_slot(L - 2);
            recent_length[L] = rep[ls] + 16u * kLengthExtra[ls];
        }
        for (uint32_t v = 0; v < 256; v++) {
            int ls = length_slot(v);
            long_length[v] = main[kSymLongFirst + ls] + 16u * kLengthExtra[ls];
        }
    }
    // A neutral start before any statistics exist (computed once: every
    // file and every reset starts from it).
    void set_default() {
        static const Prices kDefault = [] {
            Prices p;
            p.compute_default();
            return p;
        }();
        *this = kDefault;
    }
    void compute_default() {
        LzCounts c;
        for (int i = 0; i < 256; i++) c.main[i] = 40;
        for (int i = 256; i < kMainSymbols; i++) c.main[i] = 8;
        for (int i = 0; i < 8; i++) c.main[kSymLongFirst + i] = 30;
        for (int i = 0; i < kDistanceSymbols; i++) c.dist[i] = 10;
        for (int i = 0; i < kLowDistanceSymbols; i++) c.low[i] = 10;
        for (int i = 0; i < kRepeatLengthSymbols; i++) c.rep[i] = i < 8 ? 20 : 4;
        set(c);
    }
};

}  // namespace

struct LzEncoder::State {
    EncodeOptions options;
    LevelParams params;
    Prices prices;
    // The open block's counts the prices are to follow, made into prices
    // only when a parse needs them (after a file's last chunk, often never).
    LzCounts price_counts;
    bool prices_pending = false;

    // History: byte 0 is a dummy so that position 0 means "none".
    std::vector<uint8_t> hist = std::vector<uint8_t>(1, 0);
    uint32_t min_pos = 1;  // first position matches may use (start of the solid run)
    // Bytes at the end of the history that append_history added and the
    // match finder has not seen yet: they go in when this coder codes a
    // file again, and then only the last window of them.
    size_t uninserted = 0;
    LzMatchFinder finder;
    std::vector<uint32_t> last2;  // latest position of a byte pair (65536 entries)

    // The decoder as it will be after everything written so far.
    LzMirror mirror;                 // at the end of the written blocks
    uint8_t previous[kTableSetSize] = {};  // the decoder's last table set
    bool tables_loaded = false;      // a table set is in effect (codes below)
    LzCodes codes;
    FilterEncoder filters;  // filtered blocks of the current file and their records

    // Parsing state: distances as of the end of the parsed items.
    LzMirror parse_mirror;

    // The open block.
    std::vector<LzItem> block;
    LzCounts block_counts;
    LzMirror block_end_mirror;  // for tokenizing the next chunk

    // Output of the current file.
    std::vector<uint8_t>* out = nullptr;
    LzBitWriter* writer = nullptr;
    bool file_started = false;  // a block of this file has been written
    bool must_send_tables = false;

    // Tokens of the chunk or block being costed or written; kept so their
    // pages are not faulted in again for every chunk.
    std::vector<LzToken> tokens;
    std::vector<uint32_t> chunk_low;    // its tokens whose distance takes low bits
    std::vector<LzToken> block_tokens;  // the open block's, low bits as last chosen
    std::vector<uint32_t> block_low;

    // Parser scratch, kept across files so a small file allocates nothing.
    std::vector<LzItem> chunk_items;  // the items of the chunk being parsed
    std::vector<LzMatch> match_pool;
    std::vector<uint32_t> match_start;
    std::vector<LzItem> trial;        // level 5's first pass over a window
    std::vector<LzToken> trial_tokens;

    explicit State(const EncodeOptions& o) : options(o), params(params_for(o.level)), last2(65536, 0) {
        finder.configure(params.tree, params.hash_bits, params.depth, params.good,
                         params.tree ? LzMatchFinder::kMaxMatch : params.nice);
        prices.set_default();
    }

    // Back to the state the constructor leaves: the history and everything
    // learnt from it go; the tables and the buffers' capacity stay, the
    // tables cleared as far as the history used them.
    void restart() {
        const size_t used = hist.size();
        finder.clear(hist.data(), used);
        clear_pairs(used);
        hist.resize(1);
        min_pos = 1;
        uninserted = 0;
        mirror = LzMirror();
        parse_mirror = LzMirror();
        std::memset(previous, 0, sizeof(previous));
        tables_loaded = false;
        codes = LzCodes();
        filters = FilterEncoder();
        block.clear();
        block_counts = LzCounts();
        block_end_mirror = LzMirror();
        block_tokens.clear();
        block_low.clear();
        file_started = false;
        must_send_tables = false;
        prices.set_default();
        prices_pending = false;
    }
    // Empties the byte-pair table, given that every position in it lies
    // below `end`: for a short history only the entries its pairs select.
    void clear_pairs(size_t end) {
        if (end > last2.size() / 8) {
            std::memset(last2.data(), 0, last2.size() * sizeof(last2[0]));
            return;
        }
        const uint8_t* buf = hist.data();
        for (size_t p = 1; p + 2 <= end; p++) last2[uint32_t(buf[p]) | uint32_t(buf[p + 1]) << 8] = 0;
    }

    void reset_stream() {
        min_pos = uint32_t(hist.size());
        mirror = LzMirror();
        parse_mirror = LzMirror();
        std::memset(previous, 0, sizeof(previous));
        tables_loaded = false;
        prices.set_default();
        prices_pending = false;
        filters.reset();
    }

    // Puts the history that append_history added into the match finder: its
    // last window, since a match reaches no further back.
    void insert_appended() {
        if (uninserted == 0) return;
        uint32_t end = uint32_t(hist.size());
        uint32_t from = end - uint32_t(std::min<size_t>(uninserted, std::min<size_t>(kWindowSize, end - 1)));
        uninserted = 0;
        hist.resize(end + 8, 0);  // slack for word compares; removed below
        insert_range(from, end, end);
        hist.resize(end);
    }

    // Keeps at most a few windows of history; positions drop by whole windows.
    void make_room(size_t incoming) {
        size_t used = hist.size() - 1;
        if (used + incoming < 3 * size_t(kWindowSize)) return;
        if (used <= kWindowSize) return;
        uint32_t drop = uint32_t((used - kWindowSize) / kWindowSize * kWindowSize);
        if (drop == 0) return;
        hist.erase(hist.begin() + 1, hist.begin() + 1 + drop);
        finder.rebase(drop);
        for (auto& p : last2) p = p > drop ? p - drop : 0;
        min_pos = min_pos > drop ? min_pos - drop : 1;
    }

    void follow_counts() {
        price_counts = block_counts;
        prices_pending = true;
    }
    void update_prices() {
        if (!prices_pending) return;
        prices.set(price_counts);
        prices_pending = false;
    }

    // ---- match evaluation with prices ----
    uint32_t literal_price(uint8_t b) const { return prices.main[b]; }

    uint32_t match_price(const LzMirror& m, uint32_t length, uint32_t distance) const {
        int ri = 0;
        switch (classify(m, length, distance, ri)) {
        case MatchForm::kRepeatLast:
            return prices.main[kSymRepeatLast];
        case MatchForm::kRecent:
            return prices.main[kSymRecentFirst + ri] + prices.recent_length[length];
        case MatchForm::kShort:
            return short_price(distance);
        case MatchForm::kLong:
            return long_price(length, distance);
        case MatchForm::kInvalid:
            break;
        }
        return kInfinity;
    }
    uint32_t short_price(uint32_t distance) const {
        uint32_t d = distance - 1;
        int s = 7;
        while (kShortBase[s] > d) s--;
        return prices.main[kSymShortFirst + s] + 16u * kShortExtra[s];
    }

    uint32_t distance_price(uint32_t distance) const {
        uint32_t d = distance - 1;
        int ds = distance_slot(d);
        uint32_t n = kDistanceExtra[ds];
        uint32_t p = prices.dist[ds];
        if (n > 0 && ds >= 10) {
            p += 16u * (n - 4) + prices.low[(d - kDistanceBase[ds]) & 15];
        } else {
            p += 16u * n;
        }
        return p;
    }
    uint32_t long_price(uint32_t length, uint32_t distance) const {
        return prices.long_length[length - long_min_length(distance)] + distance_price(distance);
    }

    // ---- greedy and lazy parsing ----
    struct Choice {
        uint32_t length = 0, distance = 0;
        int32_t gain = 0;  // literal prices saved minus the match price
    };

    Choice best_at(uint32_t pos, uint32_t end, const LzMirror& m, bool find_new) {
        const uint8_t* buf = hist.data();
        Choice best;
        uint32_t limit = std::min<uint32_t>(end - pos, LzMatchFinder::kMaxMatch);
        if (limit < 2) {
            if (find_new && end - pos >= 3) finder.insert(buf, pos, end, min_pos);
            return best;
        }
        uint32_t lit_sum_cache = 0, lit_len_cache = 0;
        auto literals = [&](uint32_t len) {
            while (lit_len_cache < len) lit_sum_cache += literal_price(buf[pos + lit_len_cache++]);
            return lit_sum_cache;
        };
        auto consider = [&](uint32_t len, uint32_t dist) {
            uint32_t price = match_price(m, len, dist);
            if (price >= kInfinity) return;
            int32_t gain = int32_t(literals(len)) - int32_t(price);
            if (gain > best.gain) best = {len, dist, gain};
        };
        // Recent distances first: cheap to code.
        for (int r = 0; r < 4; r++) {
            uint32_t d = m.recent[r];
            if (d == 0 || d > pos - min_pos || d >= kWindowSize) continue;
            uint32_t len = common_length(buf + pos, buf + pos - d, 0, limit);
            if (len >= 2) {
                consider(len, d);
                if (len > 2) consider(len - 1, d);
            }
        }
        // Byte pair table for short matches.
        uint32_t pair = uint32_t(buf[pos]) | uint32_t(buf[pos + 1]) << 8;
        if (limit >= 4) {  // the pair entries of the next two searches
            __builtin_prefetch(&last2[uint32_t(buf[pos + 1]) | uint32_t(buf[pos + 2]) << 8], 1);
            __builtin_prefetch(&last2[uint32_t(buf[pos + 2]) | uint32_t(buf[pos + 3]) << 8], 1);
        }
        uint32_t p2 = last2[pair];
        last2[pair] = pos;
        if (p2 >= min_pos && p2 != 0 && pos - p2 <= 256) consider(2, pos - p2);

        if (limit >= 3) {
            LzMatch found[LzMatchFinder::kMaxMatch + 2];
            int n = find_new ? finder.find(buf, pos, end, min_pos, found) : 0;
            for (int i = 0; i < n; i++) {
                uint32_t len = found[i].length, dist = found[i].distance;
                if (len < 3) {
                    if (len == 2) consider(2, dist);
                    continue;
                }
                uint32_t need = long_min_length(dist);
                if (len >= need) consider(len, dist);
                // A shorter piece may be coded more cheaply at a long distance.
                if (len > need && len <= need + 2) consider(need, dist);
            }
        }
        return best;
    }

    // Inserts the positions a match covers. Their table entries are fetched
    // a few positions ahead, and those of the next search first: each is a
    // likely cache miss, and the loop itself is short.
    [[gnu::always_inline]] void prefetch_at(const uint8_t* buf, uint32_t p, uint32_t end) {
        if (end - p < 4) return;
        finder.prefetch(buf, p);
        __builtin_prefetch(&last2[uint32_t(buf[p]) | uint32_t(buf[p + 1]) << 8], 1);
    }
    void insert_range(uint32_t from, uint32_t to, uint32_t end) {
        const uint8_t* buf = hist.data();
        constexpr uint32_t kAhead = 8;
        prefetch_at(buf, to, end);
        for (uint32_t p = from; p < to && p < from + kAhead; p++) prefetch_at(buf, p, end);
        for (uint32_t p = from; p < to; p++) {
            if (p + kAhead < to) prefetch_at(buf, p + kAhead, end);
            if (end - p >= 3) finder.insert(buf, p, end, min_pos);
            if (end - p >= 2) last2[uint32_t(buf[p]) | uint32_t(buf[p + 1]) << 8] = p;
        }
    }

    // Parses from pos until at least stop; returns where the last item ends.
    uint32_t parse_greedy(uint32_t pos, uint32_t stop, uint32_t end, std::vector<LzItem>& items) {
        const uint8_t* buf = hist.data();
        Choice next;
        bool have_next = false;
        uint32_t misses = 0;
        while (pos < stop) {
            Choice cur = have_next ? next : best_at(pos, end, parse_mirror, true);
            have_next = false;
            if (cur.gain > 0 && params.lazy && cur.length < params.lazy_max && pos + 1 < stop) {
                next = best_at(pos + 1, end, parse_mirror, true);
                have_next = true;
                if (next.gain > cur.gain + int32_t(literal_price(buf[pos]))) cur.gain = 0;
            }
            if (cur.gain <= 0) {
                items.push_back({buf[pos], 0});
                pos++;
                if (have_next || params.skip_after == 0) continue;
                // Long stretches without a match (compressed or random
                // data): search ever fewer of the positions.
                if (++misses > params.skip_after) {
                    uint32_t step = std::min((misses - params.skip_after) >> kSkipShift, kMaxSkip);
                    for (uint32_t k = 0; k < step && pos < stop; k++) items.push_back({buf[pos++], 0});
                }
                continue;
            }
            misses = 0;
            int ri = 0;
            MatchForm form = classify(parse_mirror, cur.length, cur.distance, ri);
            apply(parse_mirror, form, ri, cur.length, cur.distance);
            items.push_back({cur.length, cur.distance});
            uint32_t from = have_next ? pos + 2 : pos + 1;
            have_next = false;
            insert_range(from, cur.length <= params.insert_max ? pos + cur.length : from + 1, end);
            pos += cur.length;
        }
        return pos;
    }

    // ---- price-driven parsing ----
    // A node holds the cheapest known way to reach a position: the price and
    // the last step (distance 0: a literal). The distances as of a node
    // follow from its step and the node the step starts from, so they are
    // derived once, when the node is expanded, not at every improvement.
    struct Node {
        uint32_t price;
        uint32_t length, distance;
    };
    std::vector<Node> nodes;
    std::vector<LzMirror> node_mirror;

    void collect_matches(uint32_t pos, uint32_t stop, uint32_t end) {
        const uint8_t* buf = hist.data();
        match_pool.clear();
        match_start.assign(stop - pos + 1, 0);
        for (uint32_t p = pos; p < stop; p++) {
            // Each search starts with a few likely cache misses: the next
            // one's root, and the root entry of the one after it, load now.
            if (end - p >= 6) {
                finder.prefetch(buf, p + 2);
                finder.prefetch_root(buf, p + 1);
            }
            match_start[p - pos] = uint32_t(match_pool.size());
            uint32_t pair_pos = 0;
            if (end - p >= 2) {
                uint32_t pair = uint32_t(buf[p]) | uint32_t(buf[p + 1]) << 8;
                pair_pos = last2[pair];
                last2[pair] = p;
            }
            LzMatch found[LzMatchFinder::kMaxMatch + 2];
            int n = end - p >= 3 ? finder.find(buf, p, end, min_pos, found) : 0;
            if (pair_pos >= min_pos && pair_pos != 0 && p - pair_pos <= 256 &&
                (n == 0 || found[0].length > 2 || found[0].distance > 256))
                match_pool.push_back({2, p - pair_pos});
            for (int i = 0; i < n; i++) match_pool.push_back(found[i]);
        }
        match_start[stop - pos] = uint32_t(match_pool.size());
    }

    // The distances as of node j, from those of the node its step starts at.
    void derive_mirror(uint32_t j) {
        const Node& t = nodes[j];
        LzMirror& m = node_mirror[j];
        if (t.distance == 0) {
            m = node_mirror[j - 1];
            return;
        }
        m = node_mirror[j - t.length];
        int ri = 0;
        MatchForm f = classify(m, t.length, t.distance, ri);
        apply(m, f, ri, t.length, t.distance);
    }

    void parse_optimal(uint32_t pos, uint32_t stop, uint32_t end, std::vector<LzItem>& items,
                       const LzMirror& start_mirror, LzMirror& end_mirror) {
        const uint8_t* buf = hist.data();
        uint32_t n = stop - pos;
        nodes.assign(n + 1, Node{kInfinity, 0, 0});
        node_mirror.resize(n + 1);
        nodes[0].price = 0;
        node_mirror[0] = start_mirror;
        Node* const nd = nodes.data();
        // Steps only ever lower a node's price; on a tie the first one stays.
        auto relax = [nd](uint32_t j, uint32_t price, uint32_t len, uint32_t dist) {
            Node& t = nd[j];
            if (price < t.price) t = {price, len, dist};
        };
        for (uint32_t i = 0; i < n; i++) {
            const uint32_t base = nd[i].price;
            if (base >= kInfinity) continue;
            if (i > 0) derive_mirror(i);
            const LzMirror& m = node_mirror[i];
            uint32_t p = pos + i;
            uint32_t limit = std::min<uint32_t>(n - i, LzMatchFinder::kMaxMatch);
            relax(i + 1, base + literal_price(buf[p]), buf[p], 0);
            if (limit < 2) continue;

            const LzMatch* ms = match_pool.data() + match_start[i];
            uint32_t mc = match_start[i + 1] - match_start[i];
            uint32_t longest = mc ? std::min(ms[mc - 1].length, limit) : 0;

            // Recent distances at every length (the repeat of the last match
            // at its own length).
            uint32_t longest_recent = 0;
            for (int r = 0; r < 4; r++) {
                uint32_t d = m.recent[r];
                if (d == 0 || d > p - min_pos || d >= kWindowSize) continue;
                bool dup = false;
                for (int q = 0; q < r; q++) dup |= m.recent[q] == d;
                if (dup) continue;
                uint32_t len = common_length(buf + p, buf + p - d, 0, limit);
                if (len < 2) continue;
                longest_recent = std::max(longest_recent, len);
                if (len >= params.nice) {
                    relax(i + len, base + match_price(m, len, d), len, d);
                    continue;
                }
                const uint32_t slot_price = base + prices.main[kSymRecentFirst + r];
                const uint32_t repeat_at =
                    m.repeat_length != 0 && d == m.repeat_distance ? m.repeat_length : 0;
                for (uint32_t L = 2; L <= len; L++) {
                    uint32_t price = L == repeat_at ? base + prices.main[kSymRepeatLast]
                                                    : slot_price + prices.recent_length[L];
                    relax(i + L, price, L, d);
                }
            }
            if (longest_recent >= params.nice) continue;

            if (longest >= params.nice) {
                const LzMatch& lm = ms[mc - 1];
                relax(i + longest, base + match_price(m, longest, lm.distance), longest, lm.distance);
                continue;
            }
            // Each length from the nearest match that reaches it.
            uint32_t L = 2;
            for (uint32_t k = 0; k < mc; k++) {
                uint32_t dist = ms[k].distance;
                uint32_t top = std::min(ms[k].length, limit);
                if (top < L) continue;
                // A recent distance: the loop above has offered each of
                // these lengths at the same price already.
                if (dist == m.recent[0] || dist == m.recent[1] || dist == m.recent[2] ||
                    dist == m.recent[3]) {
                    L = top + 1;
                    continue;
                }
                const uint32_t repeat_at =
                    m.repeat_length != 0 && dist == m.repeat_distance ? m.repeat_length : 0;
                const uint32_t need = long_min_length(dist);
                if (L == 2) {  // a short match, or the repeat of the last one
                    if (repeat_at == 2) relax(i + 2, base + prices.main[kSymRepeatLast], 2, dist);
                    else if (dist <= 256) relax(i + 2, base + short_price(dist), 2, dist);
                    L = 3;
                }
                if (L < need) {  // too short for a long match at this distance
                    if (repeat_at >= L && repeat_at < need && repeat_at <= top)
                        relax(i + repeat_at, base + prices.main[kSymRepeatLast], repeat_at, dist);
                    L = std::min(need, top + 1);
                }
                const uint32_t long_base = base + distance_price(dist);
                for (; L <= top; L++) {
                    uint32_t price = L == repeat_at ? base + prices.main[kSymRepeatLast]
                                                    : long_base + prices.long_length[L - need];
                    relax(i + L, price, L, dist);
                }
            }
        }
        derive_mirror(n);
        // Walk back from the end and emit the chosen steps in order.
        size_t first = items.size();
        for (uint32_t j = n; j > 0;) {
            const Node& t = nodes[j];
            items.push_back({t.length, t.distance});
            j -= t.distance ? t.length : 1;
        }
        std::reverse(items.begin() + long(first), items.end());
        end_mirror = node_mirror[n];
        end_mirror.last_low = start_mirror.last_low;
        end_mirror.low_run = start_mirror.low_run;
    }

    // Parses [pos, stop) or a little beyond; returns the position reached.
    uint32_t parse_chunk(uint32_t pos, uint32_t stop, uint32_t end, std::vector<LzItem>& items) {
        update_prices();
        if (!params.optimal) return parse_greedy(pos, stop, end, items);
        for (uint32_t p = pos; p < stop;) {
            uint32_t q = std::min(stop, p + kOptimalWindow);
            collect_matches(p, q, end);
            LzMirror end_mirror;
            if (params.passes > 1) {
                // First pass only to learn this window's statistics.
                trial.clear();
                parse_optimal(p, q, end, trial, parse_mirror, end_mirror);
                LzMirror m = parse_mirror;
                tokenize(trial.data(), trial.size(), m, false, trial_tokens);
                LzCounts c;
                count_tokens(trial_tokens, c);
                c.add(block_counts);
                Prices saved = prices;
                prices.set(c);
                parse_optimal(p, q, end, items, parse_mirror, end_mirror);
                prices = saved;
            } else {
                parse_optimal(p, q, end, items, parse_mirror, end_mirror);
            }
            parse_mirror = end_mirror;
            p = q;
        }
        return stop;
    }

    // ---- blocks ----
    uint64_t own_cost(const LzCounts& c, const uint8_t* prev) const {
        TableLengths len = lengths_for(c);
        return header_bits(len, prev) + data_bits(c, len) + 8;
    }

    void add_chunk(std::vector<LzItem>& chunk) {
        if (chunk.empty()) return;
        LzMirror m = block_end_mirror;
        tokens.clear();
        chunk_low.clear();
        tokenize_forms(chunk.data(), chunk.size(), m, tokens, chunk_low);
        assign_low_bits(tokens, chunk_low, m, false);
        LzCounts cc;
        count_tokens(tokens, cc);
        if (!block.empty()) {
            LzCounts merged = block_counts;
            merged.add(cc);
            merged.main[kSymEndOfBlock]--;  // one closing symbol for the merged block
            TableLengths block_len = lengths_for(block_counts);
            uint64_t separate = own_cost(block_counts, previous) +
                                own_cost(cc, block_len.data()) + 16;
            uint64_t together = own_cost(merged, previous);
            if (together <= separate) {
                block.insert(block.end(), chunk.begin(), chunk.end());
                append_tokens();
                block_counts = merged;
                block_end_mirror = m;
                follow_counts();
                return;
            }
            flush_block();
        }
        block = chunk;
        block_tokens.clear();
        block_low.clear();
        append_tokens();
        block_counts = cc;
        block_end_mirror = m;
        follow_counts();
    }

    // Adds the chunk's tokens (forms; the low bits are chosen again over
    // the whole block when it is written) to the open block.
    void append_tokens() {
        uint32_t base = uint32_t(block_tokens.size());
        block_tokens.insert(block_tokens.end(), tokens.begin(), tokens.end());
        for (uint32_t i : chunk_low) block_low.push_back(base + i);
    }

    // Chooses the block's low-bits symbols from the written state; returns
    // the mirror as of the end of the block.
    LzMirror finish_block_tokens(bool fresh_tables) {
        LzMirror m = block_end_mirror;  // distances as of the block's end
        m.last_low = mirror.last_low;
        m.low_run = mirror.low_run;
        assign_low_bits(block_tokens, block_low, m, fresh_tables);
        return m;
    }

    // Writes the open block: its table set (or the one in effect when that
    // is cheaper at the start of a solid file), then its symbols.
    void flush_block() {
        if (block.empty() && file_started) return;
        LzBitWriter& w = *writer;
        LzMirror m = mirror;
        bool reuse = false;
        if (!file_started && !must_send_tables && tables_loaded) {
            // Continuing a solid run: keep the tables if that is cheaper.
            LzMirror mk = finish_block_tokens(false);
            LzCounts ck;
            count_tokens(block_tokens, ck);
            TableLengths cur;
            std::memcpy(cur.data(), codes.length, kTableSetSize);
            uint64_t keep = data_bits(ck, cur);
            TableLengths fresh = lengths_for(ck);
            uint64_t renew = header_bits(fresh, previous) + data_bits(ck, fresh) + 16 +
                             codes.length[kSymEndOfBlock];
            reuse = keep != UINT64_MAX && keep <= renew;
            if (reuse) m = mk;
        }
        if (!reuse) {
            m = finish_block_tokens(true);
            LzCounts c;
            count_tokens(block_tokens, c);
            TableLengths len = lengths_for(c);
            if (file_started || (!must_send_tables && tables_loaded)) {
                codes.put(w, 0, kSymEndOfBlock);  // end of block, new tables follow
                w.put(1, 1);
            }
            write_header(w, len, previous);
            std::memcpy(previous, len.data(), kTableSetSize);
            codes.set(len);
            tables_loaded = true;
        }
        filters.write_block(w, block_tokens, codes, block);
        mirror = m;
        file_started = true;
        block.clear();
        block_tokens.clear();
        block_low.clear();
        block_counts = LzCounts();
        block_end_mirror = mirror;
    }
};

LzEncoder::LzEncoder(const EncodeOptions& o) : state_(std::make_unique<State>(o)) {}
LzEncoder::~LzEncoder() = default;

void LzEncoder::reset() { state_->restart(); }

void LzEncoder::encode(const uint8_t* data, size_t size, bool solid, std::vector<uint8_t>& out,
                       bool header_follows) {
    State& s = *state_;
    if (!solid) {
        s.uninserted = 0;  // a new stream: no match reaches back into it
        s.reset_stream();
    } else {
        s.insert_appended();
    }
    LzBitWriter w(out);
    s.out = &out;
    s.writer = &w;
    s.file_started = false;
    s.must_send_tables = !solid || !s.tables_loaded;
    s.parse_mirror = s.mirror;
    s.block.clear();
    s.block_tokens.clear();
    s.block_low.clear();
    // A block often spans a small file whole: reserving once spares the
    // copies and, above all, the page faults of growing both vectors step by
    // step (capped: larger blocks are rarer and grow from there). Rounded up
    // to whole chunks, so that a file slightly larger than the one before
    // does not move both again.
    size_t expect = (std::min<size_t>(size, size_t(1) << 20) + 2 * size_t(kChunk) - 1) / kChunk * kChunk;
    s.block.reserve(expect);
    s.block_tokens.reserve(expect);
    s.block_counts = LzCounts();
    s.block_end_mirror = s.mirror;
    const uint8_t* src = s.filters.begin_file(data, size, s.options.filters);

    std::vector<LzItem>& chunk = s.chunk_items;
    size_t done = 0;
    while (done < size) {
        uint32_t seg = uint32_t(std::min<size_t>(size - done, kSegment));
        s.make_room(seg);
        uint32_t pos = uint32_t(s.hist.size());
        s.hist.reserve(s.hist.size() + seg + 8);  // one copy of the history, not two
        s.hist.insert(s.hist.end(), src + done, src + done + seg);
        s.hist.resize(s.hist.size() + 8, 0);  // slack for word compares; removed below
        uint32_t end = pos + seg;
        for (uint32_t p = pos; p < end;) {
            uint32_t q = std::min(end, p + kChunk);
            chunk.clear();
            s.filters.announce(chunk, done + (q - pos));
            p = s.parse_chunk(p, q, end, chunk);
            s.add_chunk(chunk);
        }
        s.hist.resize(end);
        done += seg;
    }
    // The last block (for an empty file, a table set with only the end code).
    if (!s.block.empty() || !s.file_started) s.flush_block();
    // End of the file's data; bit 14 clear: a solid continuation keeps the
    // tables, set: it starts with a header of its own.
    s.codes.put(w, 0, kSymEndOfBlock);
    w.put(header_follows ? 1 : 0, 2);
    w.flush();
    if (header_follows) s.tables_loaded = false;
    s.writer = nullptr;
    s.out = nullptr;
}

void LzEncoder::append_history(const uint8_t* data, size_t size) {
    State& s = *state_;
    size_t done = 0;
    while (done < size) {
        uint32_t seg = uint32_t(std::min<size_t>(size - done, kSegment));
        s.make_room(seg);
        s.hist.insert(s.hist.end(), data + done, data + done + seg);
        done += seg;
    }
    // The match finder takes the bytes when this coder codes its next file:
    // files of the other coder in a row then cost one window of insertions,
    // not one each, and none at the end of the stream.
    s.uninserted += size;
    s.tables_loaded = false;
    // The other coder's file may have sent filter records of its own, which
    // make the decoder forget the programs this coder sent.
    s.filters.forget_programs();
}

}  // namespace vok
