/*
 * Wraps malloc and calloc, setting the last error code to zero or ENOMEM.
 */
#include "frame/heap.h"

#include <cerrno>
#include <cstdlib>

#include "platform/last_error.h"

void* AllocBlock(std::size_t size) {
    // A zero size is asked for as one byte, so nullptr means failure.
    void* block = std::malloc(size == 0 ? 1 : size);
    SetLastErrorCode(block != nullptr ? 0 : ENOMEM);
    return block;
}

void* AllocZeroed(std::size_t count, std::size_t elementSize) {
    void* block = std::calloc(count == 0 ? 1 : count, elementSize == 0 ? 1 : elementSize);
    SetLastErrorCode(block != nullptr ? 0 : ENOMEM);
    return block;
}

void FreeBlock(void* block) { std::free(block); }
