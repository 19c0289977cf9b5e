// Runs tests/archive/independent_reader.py, the separate reader written from
// the format description, over an archive: its JSON lines and exit code.
#pragma once
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace vok::test {

inline std::string run_python_reader(const std::string& archive, int* rc) {
    std::string cmd = "python3 " VOK_SOURCE_DIR "/tests/archive/independent_reader.py '" + archive + "'";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    *rc = WEXITSTATUS(status);
    return out;
}

}  // namespace vok::test
