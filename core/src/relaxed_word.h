// SPDX-License-Identifier: MIT
// Relaxed loads and stores of one 32-bit word of a plain buffer, for blocks
// that displays on other threads read while the mix writes them. The
// compiler's built-ins are what std::atomic_ref compiles to, and every
// toolchain the core is built with has them (the WebAssembly one lacks
// atomic_ref).
#pragma once

#include <cstdint>

inline uint32_t LoadWordRelaxed(const void* word) {
  return __atomic_load_n(static_cast<const uint32_t*>(word), __ATOMIC_RELAXED);
}

inline void StoreWordRelaxed(void* word, uint32_t value) {
  __atomic_store_n(static_cast<uint32_t*>(word), value, __ATOMIC_RELAXED);
}
