// The NN filter loop for SSE4.1 (with SSSE3); this file is built for it.
#include "ape/nn_filter_kernel.h"

namespace ape {

void NnFilterRunSse41(NnFilter& filter, std::int32_t* values, int count) {
    RunVectorAnyShape<Sse41>(filter, values, count);
}

}  // namespace ape
