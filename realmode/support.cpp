// What the compiled C++ still calls on a freestanding real-mode PC: the
// memory and string functions, operator new and delete over a near heap in
// the program's segment, the registration of static destructors, the
// library's error exits and the real-number functions on the x87.
#include <cstddef>
#include <cstdint>
#include <new>

#include "platform/dos/runtime_errors.h"
#include "realmode/program.h"

namespace {

using pc::rtl::kHeapOverflow;
using pc::rtl::kRangeError;

}  // namespace

// --- memory and strings -------------------------------------------------------------
//
// The string instructions, so that the compiler cannot turn a loop here back
// into a call of the function itself. DF is clear in compiled code.

extern "C" {

void* memcpy(void* destination, const void* source, std::size_t count) {
  void* const result = destination;
  asm volatile("rep movsb" : "+D"(destination), "+S"(source), "+c"(count) : : "memory");
  return result;
}

void* memmove(void* destination, const void* source, std::size_t count) {
  if (destination <= source || static_cast<const char*>(source) + count <= destination) {
    return memcpy(destination, source, count);
  }
  // Overlapping, destination above: copy from the last byte down.
  void* const result = destination;
  const void* last_source = static_cast<const char*>(source) + count - 1;
  void* last_destination = static_cast<char*>(destination) + count - 1;
  asm volatile("std\n\trep movsb\n\tcld"
               : "+D"(last_destination), "+S"(last_source), "+c"(count)
               :
               : "memory");
  return result;
}

void* memset(void* destination, int value, std::size_t count) {
  void* const result = destination;
  asm volatile("rep stosb" : "+D"(destination), "+c"(count) : "a"(value) : "memory");
  return result;
}

int memcmp(const void* left, const void* right, std::size_t count) {
  const auto* a = static_cast<const unsigned char*>(left);
  const auto* b = static_cast<const unsigned char*>(right);
  for (std::size_t i = 0; i < count; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

std::size_t strlen(const char* text) {
  std::size_t length = 0;
  while (text[length]) ++length;
  return length;
}

}  // extern "C"

// --- the near heap ------------------------------------------------------------------
//
// First fit over a list of free blocks in address order; a freed block
// merges with its free neighbours. Each block starts with its size, header
// included; a free block holds the next free block after the size.

extern "C" char __heap_start[], __heap_end[];

namespace {

struct FreeBlock {
  std::size_t size;
  FreeBlock* next;
};

constexpr std::size_t kHeaderSize = sizeof(std::size_t);
constexpr std::size_t kGranule = sizeof(FreeBlock);

FreeBlock* g_free_list = nullptr;
bool g_heap_ready = false;

void make_heap() {
  g_free_list = reinterpret_cast<FreeBlock*>(__heap_start);
  g_free_list->size = std::size_t(__heap_end - __heap_start);
  g_free_list->next = nullptr;
  g_heap_ready = true;
}

void* allocate(std::size_t size, std::uint16_t caller) {
  if (!g_heap_ready) make_heap();
  const std::size_t wanted = (size + kHeaderSize + kGranule - 1) / kGranule * kGranule;
  if (wanted > size) {
    for (FreeBlock** link = &g_free_list; *link; link = &(*link)->next) {
      FreeBlock* const block = *link;
      if (block->size < wanted) continue;
      if (block->size - wanted >= kGranule) {
        auto* const rest = reinterpret_cast<FreeBlock*>(reinterpret_cast<char*>(block) + wanted);
        rest->size = block->size - wanted;
        rest->next = block->next;
        block->size = wanted;
        *link = rest;
      } else {
        *link = block->next;
      }
      return reinterpret_cast<char*>(block) + kHeaderSize;
    }
  }
  pc::real_mode::report_run_error(kHeapOverflow, caller);
}

void release(void* pointer) {
  if (!pointer) return;
  auto* const block = reinterpret_cast<FreeBlock*>(static_cast<char*>(pointer) - kHeaderSize);
  FreeBlock* before = nullptr;
  FreeBlock* after = g_free_list;
  while (after && after < block) {
    before = after;
    after = after->next;
  }
  block->next = after;
  if (after && reinterpret_cast<char*>(block) + block->size == reinterpret_cast<char*>(after)) {
    block->size += after->size;
    block->next = after->next;
  }
  if (!before) {
    g_free_list = block;
  } else if (reinterpret_cast<char*>(before) + before->size == reinterpret_cast<char*>(block)) {
    before->size += block->size;
    before->next = block->next;
  } else {
    before->next = block;
  }
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size, KESTRAVO_CALLER_ADDRESS()); }
void* operator new[](std::size_t size) { return allocate(size, KESTRAVO_CALLER_ADDRESS()); }
void operator delete(void* pointer) noexcept { release(pointer); }
void operator delete[](void* pointer) noexcept { release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { release(pointer); }

// --- static objects -----------------------------------------------------------------
//
// A program ends through DOS, so the destructors of static objects never
// run: their registration is accepted and forgotten.

extern "C" {
void* __dso_handle = nullptr;
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }
}

// --- the library's error exits ------------------------------------------------------
//
// Without exceptions the standard headers call these on a failure: each is
// a run-time error at its caller.

namespace std {

[[noreturn]] void __throw_bad_alloc() {
  pc::real_mode::report_run_error(kHeapOverflow, KESTRAVO_CALLER_ADDRESS());
}
[[noreturn]] void __throw_length_error(const char*) {
  pc::real_mode::report_run_error(kHeapOverflow, KESTRAVO_CALLER_ADDRESS());
}
[[noreturn]] void __throw_logic_error(const char*) {
  pc::real_mode::report_run_error(kRangeError, KESTRAVO_CALLER_ADDRESS());
}
[[noreturn]] void __throw_out_of_range(const char*) {
  pc::real_mode::report_run_error(kRangeError, KESTRAVO_CALLER_ADDRESS());
}
[[noreturn]] void __throw_out_of_range_fmt(const char*, ...) {
  pc::real_mode::report_run_error(kRangeError, KESTRAVO_CALLER_ADDRESS());
}

}  // namespace std

// --- real numbers on the x87 --------------------------------------------------------
//
// The start-up sets the x87 to double precision and rounding to nearest even.

extern "C" {

double sin(double x) {
  double result;
  asm("fsin" : "=t"(result) : "0"(x));
  return result;
}

double sqrt(double x) {
  double result;
  asm("fsqrt" : "=t"(result) : "0"(x));
  return result;
}

// Rounds half away from zero. FISTP rounds half to even, which differs only
// when x lies exactly halfway and the even neighbour is the one towards zero.
long lround(double x) {
  long nearest;
  asm("fistpl %0" : "=m"(nearest) : "t"(x) : "st");
  const double remainder = x - double(nearest);
  if (remainder == 0.5 && x > 0) return nearest + 1;
  if (remainder == -0.5 && x < 0) return nearest - 1;
  return nearest;
}

}  // extern "C"
