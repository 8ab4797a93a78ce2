/*
 * Seeds one shared generator on first use, so calls during static initialisation work too.
 */
#include "platform/runtime/runtime.h"

namespace crt {
namespace {

Rand15& ProcessGenerator() {
    static Rand15 generator(1);
    return generator;
}

}  // namespace

void srand(std::uint32_t seed) { ProcessGenerator().Seed(seed); }

int rand() { return ProcessGenerator().Next(); }

}  // namespace crt
