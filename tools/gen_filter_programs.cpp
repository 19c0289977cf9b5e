// Writes src/pack/filter_programs.inc: our filter programs assembled and
// fitted to the recognition rows. Build against vokpack and run:
//   c++ -std=c++20 -Isrc tools/gen_filter_programs.cpp <build>/libvokpack.a <build>/libvokcore.a \
//       -o /tmp/gen_filter_programs && /tmp/gen_filter_programs > src/pack/filter_programs.inc
// The filters test checks that the checked-in file equals this output.
#include <cstdio>
#include <string>

#include "pack/filter_programs.h"

namespace vok {
std::string filter_programs_inc();
}

int main() {
    std::fputs(vok::filter_programs_inc().c_str(), stdout);
    return 0;
}
