// Loaded into the program (LD_PRELOAD) by the out-of-memory tests: after the number of
// allocations named by TMG_FAIL_MALLOC_AFTER, every allocation fails, until a large block is
// given back, as a real shortage ends when memory is freed.
#include <cstddef>
#include <cstdlib>
#include <malloc.h>

extern "C" {
void* __libc_malloc(std::size_t size);
void __libc_free(void* pointer);

namespace {
long g_left = -2;  // -2: not read yet; -1: never fail
bool g_failing = false;
constexpr std::size_t kLargeBlock = 128 * 1024;

long allowed() {
    if (g_left == -2) {
        const char* text = std::getenv("TMG_FAIL_MALLOC_AFTER");
        g_left = text ? std::atol(text) : -1;
    }
    return g_left;
}
}  // namespace

void* malloc(std::size_t size) {
    if (!g_failing && allowed() >= 0) {
        if (g_left == 0) {
            g_failing = true;
        } else {
            --g_left;
        }
    }
    if (g_failing) return nullptr;
    return __libc_malloc(size);
}

void free(void* pointer) {
    if (pointer != nullptr && g_failing && malloc_usable_size(pointer) >= kLargeBlock) {
        g_failing = false;
        g_left = -1;
    }
    __libc_free(pointer);
}
}
