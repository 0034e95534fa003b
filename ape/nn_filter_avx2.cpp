// The NN filter loop for AVX2; this file is built for it.
#include "ape/nn_filter_kernel.h"

namespace ape {

void NnFilterRunAvx2(NnFilter& filter, std::int32_t* values, int count) {
    RunVectorAnyShape<Avx2>(filter, values, count);
}

}  // namespace ape
