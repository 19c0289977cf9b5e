// Outside programs used as reference answers (python3, openssl, 7zz,
// sha1sum). A developer who runs one test program by hand without one of
// them sees the test skipped; under `make test` (tools/run-all-tests.sh sets
// VOK_REQUIRE_ORACLES=1, and tools/install-deps.sh installs them all) a
// missing program fails the test, so a machine without them cannot pass
// silently.
//   VOK_REQUIRE_ORACLE("python3");   // first thing in a test body or SetUp
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace vok::test {

// VOK_REQUIRE_ORACLES set to anything but "" or "0".
inline bool oracles_required() {
    const char* v = std::getenv("VOK_REQUIRE_ORACLES");
    return v && v[0] && std::strcmp(v, "0") != 0;
}

// The program is found on PATH.
inline bool have_program(const char* name) {
    return std::system(("command -v '" + std::string(name) + "' >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace vok::test

// Returns from the calling test body (or SetUp) when `program` is not on PATH:
// a failure when oracles are required, a skip otherwise.
#define VOK_REQUIRE_ORACLE(program)                                                                  \
    do {                                                                                             \
        if (!::vok::test::have_program(program)) {                                                   \
            if (::vok::test::oracles_required()) {                                                   \
                FAIL() << (program) << " is not installed, and VOK_REQUIRE_ORACLES is set: the "     \
                       << "reference this test compares against cannot run (tools/install-deps.sh)"; \
            }                                                                                        \
            GTEST_SKIP() << (program) << " is not installed: the reference cannot run";              \
        }                                                                                            \
    } while (0)
