#ifndef TAVREL_TESTS_ALLOC_COUNTER_H
#define TAVREL_TESTS_ALLOC_COUNTER_H

// Counts every heap allocation of the process while g_count_allocs is set: malloc, calloc and
// realloc (the containers grow through them) and operator new (which goes through malloc).
// Include it in exactly one source of a test or benchmark binary; it replaces the allocator
// entry points of that binary (glibc).

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAVREL_ALLOC_COUNTER_SANITIZER_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TAVREL_ALLOC_COUNTER_SANITIZER_HOOKS 1
#endif
#endif

static std::atomic<bool> g_count_allocs(false);
static std::atomic<long> g_allocs(0);

static inline void countAlloc()
{
   if (g_count_allocs.load(std::memory_order_relaxed))
      g_allocs.fetch_add(1, std::memory_order_relaxed);
}

#ifdef TAVREL_ALLOC_COUNTER_SANITIZER_HOOKS
// A sanitizer owns malloc: memory from __libc_malloc would reach its free and crash. Its allocator
// reports every allocation (new, calloc and realloc included) to installed hooks instead.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *, size_t),
                                                         void (*free_hook)(const volatile void *));

static void allocCounterMallocHook(const volatile void *, size_t)
{
   countAlloc();
}

static void allocCounterFreeHook(const volatile void *)
{
}

[[maybe_unused]] static const int g_alloc_counter_hooks =
    __sanitizer_install_malloc_and_free_hooks(allocCounterMallocHook, allocCounterFreeHook);
#else
extern "C" void *__libc_malloc(size_t size);
extern "C" void *__libc_calloc(size_t n, size_t size);
extern "C" void *__libc_realloc(void *p, size_t size);
extern "C" void __libc_free(void *p);

extern "C" void *malloc(size_t size)
{
   countAlloc();
   return __libc_malloc(size);
}

extern "C" void *calloc(size_t n, size_t size)
{
   countAlloc();
   return __libc_calloc(n, size);
}

extern "C" void *realloc(void *p, size_t size)
{
   countAlloc();
   return __libc_realloc(p, size);
}

extern "C" void free(void *p)
{
   __libc_free(p);
}

void *operator new(std::size_t size)
{
   void *p = malloc(size == 0 ? 1 : size);
   if (p == nullptr)
      throw std::bad_alloc();
   return p;
}

void *operator new[](std::size_t size)
{
   return operator new(size);
}

void operator delete(void *p) noexcept
{
   free(p);
}

void operator delete[](void *p) noexcept
{
   free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
   free(p);
}

void operator delete[](void *p, std::size_t) noexcept
{
   free(p);
}
#endif

#endif
