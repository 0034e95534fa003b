// Heap blocks. Failures return nullptr; the caller reports
// "Error: Memory allocation failure".
#pragma once

#include <cstddef>

void* AllocBlock(std::size_t size);
void* AllocZeroed(std::size_t count, std::size_t elementSize);
void FreeBlock(void* block);
