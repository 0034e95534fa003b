// The NN filter loop for AVX-512 (F and BW); this file is built for it. The
// 32-lane loop pays off on long filters only: its chain from one output to the
// next is longer than the 16-lane one's, which short filters take instead.
// GCC 12 warns about the undefined upper lanes inside its own AVX-512
// intrinsics once they are inlined (GCC bug 105593); the state must be in
// place before the intrinsics header is read. Clang has no such warning and
// refuses to hear of it (the fuzz build).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "ape/nn_filter_kernel.h"

namespace ape {

void NnFilterRunAvx512(NnFilter& filter, std::int32_t* values, int count) {
    if (filter.order >= 256 && filter.order % Avx512::kLanes == 0) RunVectorAnyShape<Avx512>(filter, values, count);
    else RunVectorAnyShape<Avx2>(filter, values, count);
}

}  // namespace ape
