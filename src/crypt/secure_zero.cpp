// The stores go through a volatile pointer, and an empty asm statement that
// claims to read the memory follows them, so neither the loop nor a memset
// the compiler might turn it into can be proven dead.
#include "crypt/secure_zero.h"

namespace vok {

void secure_zero(void* p, size_t n) {
    volatile unsigned char* q = static_cast<volatile unsigned char*>(p);
    for (size_t i = 0; i < n; i++) q[i] = 0;
    __asm__ __volatile__("" : : "r"(p) : "memory");
}

}  // namespace vok
