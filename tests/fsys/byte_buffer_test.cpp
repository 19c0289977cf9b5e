// GrowBuffer: growth keeps the contents and zero-fills, and a growth that
// cannot be had returns false and leaves the buffer exactly as it was. Sizes
// beyond what the address space can hold make the failure real: the
// element count overflows before any allocation, or realloc itself refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "fsys/byte_buffer.h"

// Under AddressSanitizer an impossible request must come back as null, as it
// does from the C library, instead of ending the test.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif
#endif

namespace vok {
namespace {

// Read at run time, so that the compiler does not fold the impossible sizes
// into the copy paths behind the checks (and warn about them).
volatile size_t g_size_max = SIZE_MAX;

template <typename T>
std::vector<T> contents(const GrowBuffer<T>& b) {
    return std::vector<T>(b.data(), b.data() + b.size());
}

TEST(GrowBuffer, GrowsKeepingContentsAndZeroFilling) {
    ByteBuffer b;
    ASSERT_TRUE(b.append(reinterpret_cast<const uint8_t*>("abc"), 3));
    ASSERT_TRUE(b.push_back('d'));
    ASSERT_TRUE(b.resize(6));
    EXPECT_EQ(contents(b), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 0, 0}));
    // Many small appends cross several reallocations.
    std::vector<uint8_t> want = contents(b);
    for (int i = 0; i < 5000; i++) {
        uint8_t v = uint8_t(i * 7);
        ASSERT_TRUE(b.push_back(v));
        want.push_back(v);
    }
    EXPECT_EQ(contents(b), want);
    EXPECT_GE(b.capacity(), b.size());
    ASSERT_TRUE(b.resize(2));  // shrinking keeps the front
    ASSERT_TRUE(b.resize(4));  // and growing again zero-fills
    EXPECT_EQ(contents(b), (std::vector<uint8_t>{'a', 'b', 0, 0}));
}

// Each failed growth, on a buffer with contents: size, capacity, storage
// and bytes unchanged, and the buffer still usable afterwards.
TEST(GrowBuffer, FailedGrowthLeavesTheBufferUnchanged) {
    const uint32_t kInit[] = {11, 22, 33};
    const uint32_t one = 44;
    struct Case {
        const char* name;
        bool (*grow)(GrowBuffer<uint32_t>&, const uint32_t*);
    } const cases[] = {
        // The element count alone overflows size_t bytes.
        {"resize beyond the address space", [](GrowBuffer<uint32_t>& b, const uint32_t*) { return b.resize(g_size_max / 2); }},
        {"append whose length overflows", [](GrowBuffer<uint32_t>& b, const uint32_t* p) { return b.append(p, g_size_max - 1); }},
        // A byte count that fits size_t but no memory: realloc refuses.
        {"resize realloc refuses", [](GrowBuffer<uint32_t>& b, const uint32_t*) { return b.resize(g_size_max / 8); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GrowBuffer<uint32_t> b;
        ASSERT_TRUE(b.append(kInit, 3));
        const uint32_t* storage = b.data();
        size_t capacity = b.capacity();
        EXPECT_FALSE(c.grow(b, &one));
        EXPECT_EQ(b.size(), 3u);
        EXPECT_EQ(b.capacity(), capacity);
        EXPECT_EQ(b.data(), storage);
        EXPECT_EQ(contents(b), (std::vector<uint32_t>{11, 22, 33}));
        ASSERT_TRUE(b.push_back(one));
        EXPECT_EQ(contents(b), (std::vector<uint32_t>{11, 22, 33, 44}));
    }
}

TEST(GrowBuffer, SizedConstructorIsEmptyWhenMemoryIsNotThere) {
    ByteBuffer fits(100);
    EXPECT_EQ(fits.size(), 100u);
    EXPECT_EQ(contents(fits), std::vector<uint8_t>(100, 0));
    ByteBuffer too_large(g_size_max / 2);
    EXPECT_EQ(too_large.size(), 0u);
    EXPECT_EQ(too_large.data(), nullptr);
}

}  // namespace
}  // namespace vok
