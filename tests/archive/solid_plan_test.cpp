// The layout of a solid stream: the order of its files, where a run is
// sampled, which coder a trial points at; and the stream itself when it
// switches between LZ and the context model from file to file, checked
// against the decoder and against the header bits the format gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "decode/decompressor.h"
#include "decode/lz_stream_builder.h"
#include "pack/filter_encoder.h"
#include "pack/lz_encoder.h"
#include "pack/ordered_work.h"
#include "pack/ppm_encoder.h"
#include "pack/solid_plan.h"

namespace vok {
namespace {

TEST(SolidOrder, ByKindThenNameThenPath) {
    struct Case {
        std::vector<std::string> names;
        std::vector<size_t> order;
    };
    const Case cases[] = {
        // Extension first, case folded; programs and libraries ahead of all.
        {{"b.txt", "a.TXT", "c.bmp", "z.dll", "y.exe"}, {4, 3, 2, 1, 0}},
        // Same kind: by file name, not by folder.
        {{"z\\a.c", "a\\b.c", "m\\a.c"}, {2, 0, 1}},
        // No extension and a hidden file (".profile" has none) sort first.
        {{"x.c", ".profile", "README"}, {1, 2, 0}},
        // The same file name: by the whole path.
        {{"d\\same.h", "c\\same.h"}, {1, 0}},
        {{}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(solid_order(c.names), c.order) << ::testing::PrintToString(c.names);
    EXPECT_EQ(extension_key("dir.d\\file"), "");
    EXPECT_EQ(extension_key("a.tar.GZ"), "gz");
    EXPECT_EQ(extension_key("x.so"), extension_key("y.DLL"));
}

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
}

std::vector<uint8_t> joined(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    std::vector<uint8_t> j(a);
    j.insert(j.end(), b.begin(), b.end());
    return j;
}

TEST(SolidOrder, ResemblanceEstimatesTheSharedStrings) {
    auto a = random_bytes(65536, 1), b = random_bytes(65536, 2), c = random_bytes(65536, 3);
    ContentSketch sa = sketch_of(a.data(), a.size());
    ASSERT_EQ(sa.low.size(), kSketchSize);
    EXPECT_TRUE(std::is_sorted(sa.low.begin(), sa.low.end()));
    EXPECT_DOUBLE_EQ(resemblance(sa, sketch_of(a.data(), a.size())), 1.0);
    EXPECT_LT(resemblance(sa, sketch_of(b.data(), b.size())), 0.01);
    // a+b and a+c share the strings of a: about a third of all strings
    // (64 Ki of the 192 Ki of both together).
    auto ab = joined(a, b), ac = joined(a, c);
    double r = resemblance(sketch_of(ab.data(), ab.size()), sketch_of(ac.data(), ac.size()));
    EXPECT_GT(r, 0.25);
    EXPECT_LT(r, 0.42);
    // Under 8 bytes there is no string: nothing resembles it.
    EXPECT_TRUE(sketch_of(a.data(), 7).low.empty());
    EXPECT_EQ(resemblance(sketch_of(a.data(), 7), sa), 0.0);
}

TEST(SolidOrder, ResemblanceChainPutsSharingFilesSideBySide) {
    auto shared1 = random_bytes(40000, 10), shared2 = random_bytes(40000, 11);
    std::vector<std::vector<uint8_t>> files = {
        joined(shared1, random_bytes(20000, 20)),  // 0: shares with 2
        random_bytes(60000, 21),                   // 1
        joined(shared2, random_bytes(20000, 22)),  // 2: shares with 0 (below) and 4
        random_bytes(60000, 23),                   // 3
        joined(shared2, random_bytes(60000, 24)),  // 4: as large as 2
    };
    files[2].insert(files[2].end(), shared1.begin(), shared1.end());
    std::vector<ContentSketch> sk;
    std::vector<uint64_t> sizes;
    for (const auto& f : files) {
        sk.push_back(sketch_of(f.data(), f.size()));
        sizes.push_back(f.size());
    }
    std::vector<size_t> chain = resemblance_chain(sk, sizes);
    ASSERT_EQ(chain.size(), files.size());
    std::vector<size_t> pos(files.size());
    for (size_t i = 0; i < chain.size(); i++) pos[chain[i]] = i;
    EXPECT_EQ(std::abs(long(pos[0]) - long(pos[2])), 1);
    EXPECT_EQ(std::abs(long(pos[2]) - long(pos[4])), 1);
    // 0 (60 000 bytes) leads into the larger 2 (100 000), as large as 4.
    EXPECT_EQ((std::vector<size_t>{0, 2, 4, 1, 3}), chain);  // the unrelated files keep their name order
    // A chain whose resemblance mostly goes from larger to smaller runs the
    // other way: with 0 the largest, 4 leads.
    sizes[0] = 500000;
    EXPECT_EQ((std::vector<size_t>{3, 1, 4, 2, 0}), resemblance_chain(sk, sizes));

    // Nothing in common: the name order stays.
    std::vector<ContentSketch> unrelated;
    for (uint32_t i = 0; i < 6; i++) {
        auto f = random_bytes(30000, 100 + i);
        unrelated.push_back(sketch_of(f.data(), f.size()));
    }
    std::vector<uint64_t> unrelated_sizes = {9, 1, 8, 2, 7, 3};
    EXPECT_EQ((std::vector<size_t>{0, 1, 2, 3, 4, 5}), resemblance_chain(unrelated, unrelated_sizes));
    EXPECT_TRUE(resemblance_chain({}, {}).empty());
}

TEST(SolidPlan, SampleSpans) {
    struct Case {
        std::vector<uint64_t> sizes;
        uint64_t budget;
        unsigned pieces;
        std::vector<SampleSpan> want;
    };
    const Case cases[] = {
        // Everything fits: whole files, empty ones left out.
        {{10, 0, 20}, 100, 4, {{0, 0, 10}, {2, 0, 20}}},
        // Fits only in part with one piece: the start.
        {{60, 60}, 100, 1, {{0, 0, 60}, {1, 0, 40}}},
        // Four pieces of 25 over 400 bytes: at 0, 125, 250, 375.
        {{400}, 100, 4, {{0, 0, 25}, {0, 125, 25}, {0, 250, 25}, {0, 375, 25}}},
        // A piece stops at its file's end; the last piece ends the run.
        {{130, 10, 260}, 100, 4, {{0, 0, 25}, {0, 125, 5}, {2, 110, 25}, {2, 235, 25}}},
    };
    for (const Case& c : cases) {
        std::vector<SampleSpan> got = sample_spans(c.sizes, c.budget, c.pieces);
        ASSERT_EQ(got.size(), c.want.size()) << ::testing::PrintToString(c.sizes);
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].file, c.want[i].file) << i;
            EXPECT_EQ(got[i].offset, c.want[i].offset) << i;
            EXPECT_EQ(got[i].length, c.want[i].length) << i;
        }
    }
}

TEST(SolidPlan, SplitStreamNearHalfOfTheLzBytes) {
    const Coder L = Coder::kLz, M = Coder::kModel, S = Coder::kStore;
    struct Case {
        std::vector<Coder> coder;
        std::vector<bool> run_start;
        std::vector<uint64_t> sizes;
        size_t want;
    };
    const Case cases[] = {
        // Too little LZ input (under 2 * 10): one stream.
        {{L, L}, {true, false}, {9, 10}, 2},
        // Halves at a file boundary inside an LZ run.
        {{L, L, L, L}, {true, false, false, false}, {10, 10, 10, 10}, 2},
        // Never inside a model run: its start is the nearest allowed boundary.
        {{L, M, M, M, L}, {true, true, false, false, true}, {20, 5, 5, 5, 20}, 1},
        // Stored files do not count and are not a boundary of their own.
        {{L, S, L, L}, {true, true, true, false}, {30, 99, 10, 20}, 2},
        // Nothing before the first coded file.
        {{S, L}, {true, true}, {5, 100}, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(split_stream(c.coder, c.run_start, c.sizes, 10), c.want) << ::testing::PrintToString(c.sizes);
}

TEST(SolidPlan, CoderOfTrial) {
    struct Case {
        CoderTrial trial;
        Coder want;
    };
    const Case cases[] = {
        {{1000, 500, 0, 0}, Coder::kLz},      // model not tried
        {{1000, 500, 400, 8}, Coder::kModel},  // clearly smaller
        {{1000, 500, 490, 8}, Coder::kLz},     // within the margin: LZ keeps it
        {{1000, 995, 0, 0}, Coder::kStore},    // saves less than 1 %
        {{1000, 980, 0, 0}, Coder::kLz},
        {{1000, 1200, 995, 8}, Coder::kStore},
    };
    for (const Case& c : cases) EXPECT_EQ(coder_of(c.trial), c.want) << c.trial.lz << " " << c.trial.model;
    EXPECT_FALSE(worth_coding(991, 1000));
    EXPECT_TRUE(worth_coding(989, 1000));
}

TEST(SolidPlan, TrialsOfTextAndNoise) {
    std::string text;
    for (int i = 0; text.size() < 60000; i++) text += "line " + std::to_string(i % 97) + " of the sample text\n";
    std::vector<uint8_t> t(text.begin(), text.end());
    CoderTrial tt = try_coders(t.data(), t.data(), t.size(), 5, true, PpmOptions{0, 16});
    EXPECT_EQ(tt.input, t.size());
    EXPECT_GT(tt.model, 0u);
    EXPECT_TRUE(tt.model_order == kPpmAutoOrders[0] || tt.model_order == kPpmAutoOrders[1]);
    EXPECT_NE(coder_of(tt), Coder::kStore);

    std::mt19937 rng(5);
    std::vector<uint8_t> noise(50000);
    for (auto& b : noise) b = uint8_t(rng());
    CoderTrial tn = try_coders(noise.data(), noise.data(), noise.size(), 3, false, PpmOptions{});
    EXPECT_EQ(tn.model, 0u);
    EXPECT_EQ(coder_of(tn), Coder::kStore);

    // LZ codes the sample as the filters leave it; the model codes the bytes
    // as they are or, where the filters changed them, the filtered bytes
    // instead. Here the "filtered" side is a run of zeros.
    EXPECT_FALSE(tt.model_filtered);
    std::vector<uint8_t> zeros(noise.size(), 0);
    CoderTrial tf = try_coders(noise.data(), zeros.data(), noise.size(), 5, true, PpmOptions{0, 16});
    EXPECT_LT(tf.lz * 100, noise.size());
    EXPECT_LT(tf.model * 100, noise.size());
    EXPECT_TRUE(tf.model_filtered);
    // The filtered side is what the model tries, even where the bytes as
    // they are would code smaller (here noise after the "filters", zeros
    // before them).
    CoderTrial tz = try_coders(zeros.data(), noise.data(), noise.size(), 5, true, PpmOptions{0, 16});
    EXPECT_TRUE(tz.model_filtered);
    EXPECT_GT(tz.model * 10, noise.size() * 9);
    // Without the model, only LZ's side counts.
    CoderTrial tl = try_coders(noise.data(), zeros.data(), noise.size(), 5, false, PpmOptions{0, 16});
    EXPECT_EQ(tl.model, 0u);
    EXPECT_EQ(coder_of(tl), Coder::kLz);
}

// ---- one stream, two coders ----

// Words of random letters: the model codes them well, and a long repeat of
// them can only come from the window.
std::vector<uint8_t> text_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v;
    while (v.size() < n) {
        for (uint32_t k = 2 + rng() % 7; k > 0; k--) v.push_back(uint8_t('a' + rng() % 16));
        v.push_back(rng() % 9 ? ' ' : '\n');
    }
    v.resize(n);
    return v;
}

std::vector<uint8_t> binary_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++) v[i] = uint8_t((i % 64 < 40) ? (rng() & 7) : rng());
    return v;
}

struct SolidDecoder {
    testing::VectorSource src;
    testing::VectorSink sink;
    Decompressor dec{src, sink};
    SolidDecoder() { dec.init(); }
    std::vector<uint8_t> next(const std::vector<uint8_t>& packed, size_t size, bool solid) {
        return testing::decode_file(dec, src, sink, packed, int64_t(size), solid);
    }
};

enum class Use { kLz, kModel, kModelRestart };

// Codes the files with the coders given, as the archiver does: LZ files
// tell when a header follows, model files join the LZ history.
std::vector<std::vector<uint8_t>> code_stream(const std::vector<std::vector<uint8_t>>& files,
                                              const std::vector<Use>& use, int level, bool flag_headers = true) {
    LzEncoder lz({level, true});
    std::unique_ptr<PpmEncoder> model;
    std::vector<std::vector<uint8_t>> out(files.size());
    for (size_t i = 0; i < files.size(); i++) {
        const auto& f = files[i];
        if (use[i] == Use::kLz) {
            bool model_next = flag_headers && i + 1 < files.size() && use[i + 1] != Use::kLz;
            lz.encode(f.data(), f.size(), i != 0, out[i], model_next);
            continue;
        }
        if (!model || use[i] == Use::kModelRestart) model = std::make_unique<PpmEncoder>(i < 3 ? 6 : 22, 8);
        EXPECT_TRUE(model->encode(f.data(), f.size(), out[i]));
        lz.append_history(f.data(), f.size());
    }
    return out;
}

class MixedStream : public ::testing::TestWithParam<int> {};

TEST_P(MixedStream, DecodesFileByFile) {
    int level = GetParam();
    auto text = text_bytes(70000, 1);
    std::vector<std::vector<uint8_t>> files = {
        binary_bytes(30000, 2),  // LZ
        text,                    // model, a new one
        text_bytes(20000, 3),    // model, carried on
        text,                    // LZ: the whole file is in the window, coded by the model
        binary_bytes(30000, 4),  // LZ, tables kept or renewed
        text_bytes(40000, 5),    // model of another order: a new one
        binary_bytes(5000, 6),   // LZ again
    };
    const std::vector<Use> use = {Use::kLz, Use::kModelRestart, Use::kModel, Use::kLz,
                                  Use::kLz, Use::kModelRestart, Use::kLz};
    auto packed = code_stream(files, use, level);
    SolidDecoder d;
    for (size_t i = 0; i < files.size(); i++) {
        auto got = d.next(packed[i], files[i].size(), i != 0);
        ASSERT_EQ(got.size(), files[i].size()) << "file " << i;
        EXPECT_TRUE(got == files[i]) << "file " << i;
        // The header of a model block starts with the model flag (the top
        // bit of the first byte); an LZ table header has it clear. Files
        // that keep the LZ tables start straight with symbols.
        if (use[i] != Use::kLz) {
            EXPECT_EQ(packed[i][0] & 0x80, 0x80) << "file " << i;
        } else if (i > 0 && use[i - 1] != Use::kLz) {
            EXPECT_EQ(packed[i][0] & 0x80, 0) << "file " << i;
        }
    }
    // The model's bytes are in the window: the repeat costs next to nothing.
    EXPECT_LT(packed[3].size(), files[3].size() / 50);
    // A new model names its memory (one more header byte) and says so.
    EXPECT_NE(packed[1][0] & ppm_block::kFlagReset, 0);
    EXPECT_EQ(packed[2][0] & ppm_block::kFlagReset, 0);
}

INSTANTIATE_TEST_SUITE_P(Levels, MixedStream, ::testing::Values(1, 3, 5));

// Without the flag at the end of an LZ file the decoder keeps its tables and
// reads the model's header as LZ symbols: the file does not come out.
TEST(MixedStream, EndFlagIsWhatLetsTheModelFollow) {
    std::vector<std::vector<uint8_t>> files = {binary_bytes(20000, 7), text_bytes(20000, 8)};
    const std::vector<Use> use = {Use::kLz, Use::kModelRestart};
    auto packed = code_stream(files, use, 3, false);
    SolidDecoder d;
    ASSERT_TRUE(d.next(packed[0], files[0].size(), false) == files[0]);
    EXPECT_FALSE(d.next(packed[1], files[1].size(), true) == files[1]);
}

// ---- the whole run, when the sample cannot tell ----

TEST(WholeRun, CloseCallAndChoice) {
    struct Trial {
        size_t lz, model;
        bool close;
    };
    const Trial trials[] = {
        {1000, 0, false},    // the model not tried
        {1000, 950, true},   // 5 % either way is close
        {950, 1000, true},
        {1000, 949, false},  // beyond it the sample decides
        {949, 1000, false},
        {1000, 1000, true},
    };
    for (const Trial& t : trials) {
        CoderTrial trial{2000, t.lz, t.model, 8, false};
        EXPECT_EQ(close_call(trial), t.close) << t.lz << " " << t.model;
    }
    ModelRun coded;
    coded.ok = true;
    coded.bytes = 500;
    ModelRun failed;  // no order could code the run: however small, it does not count
    failed.bytes = 10;
    struct Choice {
        size_t lz;
        const ModelRun* model;
        uint64_t input;
        Coder want;
    };
    const Choice choices[] = {
        {600, &coded, 1000, Coder::kModel},
        {500, &coded, 1000, Coder::kLz},  // equal: LZ, the faster to decode
        {400, &coded, 1000, Coder::kLz},
        {600, &failed, 1000, Coder::kLz},
        {600, &coded, 505, Coder::kStore},  // saves under 1 %
    };
    for (const Choice& c : choices) EXPECT_EQ(whole_run_choice(c.lz, *c.model, c.input), c.want) << c.lz;
}

// Blocks of 4 KiB, three of four noise and one of words: a sample on which
// the model comes out a little ahead of LZ.
std::vector<uint8_t> mostly_noise(size_t n) {
    std::mt19937 rng(9);
    std::vector<uint8_t> v;
    for (size_t block = 0; v.size() < n; block++) {
        std::vector<uint8_t> b = text_bytes(4096, uint32_t(block));
        if (block % 4 < 3)
            for (auto& x : b) x = uint8_t(rng());
        v.insert(v.end(), b.begin(), b.end());
    }
    v.resize(n);
    return v;
}

// Two copies of one file: the sample's pieces barely overlap, so it sees
// no repeat and points at the model, but over the whole run LZ codes the
// second copy for next to nothing, which the model (its memory full after
// the first) cannot.
TEST(WholeRun, ChoiceWhereTheSampleIsWrong) {
    const std::vector<uint8_t> file = mostly_noise(600000);
    const std::vector<std::vector<uint8_t>> run = {file, file};
    const std::vector<uint64_t> sizes = {file.size(), file.size()};
    std::vector<uint8_t> sample;
    for (const SampleSpan& s : sample_spans(sizes, size_t(1) << 19, 8))
        sample.insert(sample.end(), run[s.file].begin() + long(s.offset),
                      run[s.file].begin() + long(s.offset + s.length));
    const int level = 3;
    CoderTrial trial = try_coders(sample.data(), sample.data(), sample.size(), level, true, PpmOptions{0, 16});
    ASSERT_EQ(coder_of(trial), Coder::kModel) << trial.lz << " " << trial.model;
    ASSERT_TRUE(close_call(trial)) << trial.lz << " " << trial.model;

    RunFiles files = [&](size_t k) { return run[k]; };
    size_t lz = lz_run_size(run.size(), files, level, true);
    ModelRun model = code_model_run(run.size(), files, 0, 16, false);
    ASSERT_TRUE(model.ok);
    EXPECT_LT(lz * 3, model.bytes * 2) << lz << " " << model.bytes;
    EXPECT_EQ(whole_run_choice(lz, model, 2 * file.size()), Coder::kLz);
    // LZ's size is that of the stream it would write: one coder, the second
    // file solid.
    LzEncoder again({level, true});
    std::vector<uint8_t> a, b;
    again.encode(file.data(), file.size(), false, a);
    again.encode(file.data(), file.size(), true, b);
    EXPECT_EQ(lz, a.size() + b.size());
}

// A 16-bit mono sound: the audio filter applies to it.
std::vector<uint8_t> sound_file(uint32_t frames) {
    std::vector<uint8_t> f(44 + size_t(frames) * 2, 0);
    auto put = [&](size_t at, uint32_t v, int bytes) {
        for (int k = 0; k < bytes; k++) f[at + size_t(k)] = uint8_t(v >> (8 * k));
    };
    std::memcpy(&f[0], "RIFF", 4);
    put(4, uint32_t(f.size() - 8), 4);
    std::memcpy(&f[8], "WAVEfmt ", 8);
    put(16, 16, 4);
    put(20, 1, 2);  // PCM
    put(22, 1, 2);  // one channel
    put(24, 22050, 4);
    put(28, 44100, 4);
    put(32, 2, 2);
    put(34, 16, 2);
    std::memcpy(&f[36], "data", 4);
    put(40, frames * 2, 4);
    std::mt19937 rng(3);
    for (uint32_t i = 0; i < frames; i++)
        put(44 + size_t(i) * 2, uint32_t(int32_t(7000 * std::sin(i * 0.03) + int(rng() % 32))) & 0xFFFF, 2);
    return f;
}

// The planner's coding of a model run is what the stream writes, so it must
// be exactly what a fresh model of the winning order makes of the files, one
// after the other; and it must decode.
TEST(WholeRun, ModelRunIsTheStreamsOwnCoding) {
    const std::vector<std::vector<uint8_t>> run = {text_bytes(30000, 11), sound_file(20000), text_bytes(25000, 12)};
    RunFiles files = [&](size_t k) { return run[k]; };
    for (bool filtered : {false, true}) {
        ModelRun both = code_model_run(run.size(), files, 0, 8, filtered);
        ASSERT_TRUE(both.ok);
        ASSERT_EQ(both.bodies.size(), run.size());
        EXPECT_EQ(both.filtered, filtered);
        size_t fresh_bytes[2] = {0, 0};
        for (int k = 0; k < 2; k++) {
            const int order = kPpmAutoOrders[k];
            PpmEncoder model(order, 8);
            size_t total = 0;
            for (size_t i = 0; i < run.size(); i++) {
                std::vector<uint8_t> copy, body;
                std::vector<FilterBlock> blocks;
                if (filtered) blocks = apply_planned_filters(run[i].data(), run[i].size(), copy);
                if (filtered && i == 1) {
                    ASSERT_FALSE(blocks.empty()) << "the sound is filtered";
                }
                ASSERT_TRUE(blocks.empty() ? model.encode(run[i].data(), run[i].size(), body)
                                           : model.encode_filtered(copy.data(), run[i].size(), blocks, body));
                total += body.size();
                if (order == both.order) {
                    EXPECT_TRUE(body == both.bodies[i]) << "file " << i << " order " << order;
                }
            }
            fresh_bytes[k] = total;
            ModelRun one = code_model_run(run.size(), files, order, 8, filtered);
            EXPECT_EQ(one.order, order);
            EXPECT_EQ(one.bytes, total);
        }
        EXPECT_EQ(both.bytes, std::min(fresh_bytes[0], fresh_bytes[1]));
        EXPECT_EQ(both.order, fresh_bytes[1] < fresh_bytes[0] ? kPpmAutoOrders[1] : kPpmAutoOrders[0]);
        SolidDecoder d;
        for (size_t i = 0; i < run.size(); i++)
            EXPECT_TRUE(d.next(both.bodies[i], run[i].size(), i != 0) == run[i]) << "file " << i;
    }
}

// ---- ordered work ----

struct Result {
    size_t value = 0;
    std::vector<uint8_t> pad;
    size_t held_bytes() const { return pad.capacity(); }
};

TEST(OrderedWork, ResultsComeInOrderForAnyThreadCount) {
    for (unsigned threads : {1u, 2u, 7u}) {
        std::vector<size_t> seen;
        std::atomic<int> produced{0};
        bool ok = run_ordered<Result>(
            50, threads,
            [&](unsigned worker, size_t i) {
                EXPECT_LT(worker, threads);
                produced++;
                Result r;
                r.value = i * i;
                r.pad.resize(i % 3 ? 10 : 100000);
                return r;
            },
            [&](size_t i, Result& r) {
                EXPECT_EQ(r.value, i * i);
                seen.push_back(i);
                return true;
            });
        EXPECT_TRUE(ok);
        EXPECT_EQ(produced.load(), 50);
        ASSERT_EQ(seen.size(), 50u) << threads;
        for (size_t i = 0; i < seen.size(); i++) EXPECT_EQ(seen[i], i);
        // A consumer that says stop ends the run.
        size_t taken = 0;
        EXPECT_FALSE(run_ordered<Result>(
            50, threads, [](unsigned, size_t i) { return Result{i, {}}; },
            [&](size_t i, Result&) { return ++taken, i < 9; }));
        EXPECT_EQ(taken, 10u);
    }
}

TEST(OrderedWork, CostliestItemsInReachAreClaimedFirst) {
    // Item 17 costs the most, item 5 next, the rest 2, 1, 0 by index mod 3.
    auto cost = [](size_t i) { return i == 17 ? 100 : i == 5 ? 50 : int(i % 3); };
    struct Held {
        uint64_t bytes = 0;
        uint64_t held_bytes() const { return bytes; }
    };
    if (!kThreadsAvailable) GTEST_SKIP() << "no threads in this runtime";
#if VOK_PACK_THREADS
    {
        OrderedSlots<Held> slots(20, kOrderedAhead);
        EXPECT_EQ(slots.claim(cost), 17u);
        EXPECT_EQ(slots.claim(cost), 5u);
        EXPECT_EQ(slots.claim(cost), 2u);  // the first of equals
        EXPECT_EQ(slots.claim(cost), 8u);
        // Results that fill the budget leave only the item due next.
        slots.put(17, Held{kOrderedBudget});
        EXPECT_EQ(slots.claim(cost), 0u);
        slots.put(0, Held{});
        EXPECT_EQ(slots.take().bytes, 0u);
        EXPECT_EQ(slots.claim(cost), 1u);
        slots.stop();
        EXPECT_EQ(slots.claim(cost), 20u);
    }
    {
        // Nothing past the window is claimed, however costly.
        OrderedSlots<Held> slots(10, 3);
        auto last_costs_most = [](size_t i) { return i; };
        EXPECT_EQ(slots.claim(last_costs_most), 2u);
        EXPECT_EQ(slots.claim(last_costs_most), 1u);
        EXPECT_EQ(slots.claim(last_costs_most), 0u);
        slots.put(0, Held{});
        slots.take();
        EXPECT_EQ(slots.claim(last_costs_most), 3u);
    }
#endif
    // Through the pool: every item produced once, consumed in order; one
    // thread produces in index order.
    for (unsigned threads : {1u, 2u, 3u}) {
        std::mutex mu;
        std::vector<size_t> started, consumed;
        bool ok = run_ordered<Result>(
            20, threads, cost,
            [&](unsigned, size_t i) {
                {
                    std::lock_guard<std::mutex> lock(mu);
                    started.push_back(i);
                }
                return Result{i, {}};
            },
            [&](size_t i, Result& r) {
                EXPECT_EQ(r.value, i);
                consumed.push_back(i);
                return true;
            });
        EXPECT_TRUE(ok);
        ASSERT_EQ(consumed.size(), 20u);
        for (size_t i = 0; i < consumed.size(); i++) EXPECT_EQ(consumed[i], i);
        std::vector<size_t> sorted = started;
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(sorted.size(), 20u);
        for (size_t i = 0; i < sorted.size(); i++) EXPECT_EQ(sorted[i], i);
        if (threads == 1) {
            EXPECT_EQ(started, sorted);
        }
    }
}

TEST(OrderedWork, LanesSeeEveryItemInOrder) {
    for (unsigned threads : {1u, 2u}) {
        // Items 0, 3, 6... are the consumer's own; the rest alternate lanes.
        auto owner = [](size_t i) { return i % 3 == 0 ? -1 : int(i % 3) - 1; };
        std::vector<size_t> visits[2];
        std::vector<size_t> consumed;
        bool ok = run_lanes<Result>(
            30, 2, threads, owner,
            [&](unsigned lane, size_t i) {
                visits[lane].push_back(i);
                return Result{i + 1000 * lane, {}};
            },
            [&](size_t i, Result& r) {
                consumed.push_back(i);
                size_t want = owner(i) < 0 ? 0 : i + 1000 * size_t(owner(i));
                EXPECT_EQ(r.value, want) << i;
                return true;
            });
        EXPECT_TRUE(ok);
        for (auto& v : visits) {
            ASSERT_EQ(v.size(), 30u);
            for (size_t i = 0; i < v.size(); i++) EXPECT_EQ(v[i], i);
        }
        ASSERT_EQ(consumed.size(), 30u);
        for (size_t i = 0; i < consumed.size(); i++) EXPECT_EQ(consumed[i], i);
    }
}

}  // namespace
}  // namespace vok
