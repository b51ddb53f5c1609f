// A shared library that exports only part of the chassis calls, to show that
// the binding refuses it as a whole.
#include <cstdint>

extern "C" {

__attribute__((visibility("default"))) int32_t NSSocketLink(const char*, int32_t, int32_t) { return 7; }
__attribute__((visibility("default"))) int32_t NSUnLink(void) { return 7; }

}  // extern "C"
