// vok: the archiver.
#include <cstdio>

int main(int argc, char** argv) {
    std::fprintf(stderr, "vok: not yet\n");
    return 1;
}
