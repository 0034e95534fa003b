// The NN filter loop for SSE2, which every x86-64 processor has.
#include "ape/nn_filter_kernel.h"

namespace ape {

void NnFilterRunSse2(NnFilter& filter, std::int32_t* values, int count) {
    RunVectorAnyShape<Sse2>(filter, values, count);
}

}  // namespace ape
