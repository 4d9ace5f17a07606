// The C library's calls that real-time code must not make, replaced in the program: each notes its deed and
// calls the library's own. The program's definitions win over the C library's for every module loaded into
// it, plug-ins included. The heap goes to glibc's allocator under its __libc_ names, which glibc keeps for
// allocators like this one; a sanitizer that owns the heap reports to the watch through its allocator hooks.
#include "Recording.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <new>
#include <pthread.h>
#include <semaphore.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define ORVEL_SANITIZER_HEAP 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  // Clang tells of its sanitizers through __has_feature, where GCC defines the macros tested
  // above.
  #define ORVEL_SANITIZER_HEAP 1
 #endif
#endif

#if ORVEL_SANITIZER_HEAP
 #include <sanitizer/allocator_interface.h>
#endif

using orvel::watch::Deed;
using orvel::watch::SeenCall;

// The address the interposer returns to, where the kept stack begins. It has to be expanded in the
// interposer's own body: inside a helper it would give a place in the interposer, which is why
// allocate and release take the caller as a parameter.
#define CALLER __builtin_return_address (0)

namespace
{

// RTLD_NEXT searches the objects loaded after this one, so it finds the library's function and not
// the replacement, which would call itself without end. The pointer is copied as bytes because C++
// does not promise a cast from an object pointer to a function pointer; the assertion guards that
// copy.
template <typename Fn>
Fn next (const char* name, const char* version = nullptr)
{
    static_assert (sizeof (Fn) == sizeof (void*));
    void* symbol = version != nullptr ? dlvsym (RTLD_NEXT, name, version) : dlsym (RTLD_NEXT, name);
    Fn fn;
    std::memcpy (&fn, &symbol, sizeof (fn));
    return fn;
}

// The library's own function of the same name and type as the one being defined.
#define REAL(name) static const auto real = next<decltype (&::name)> (#name)
// For functions that glibc exports in several versions, where a lookup by name alone may return
// the wrong one. As with REAL, the static makes the lookup happen once, on the first call.
#define REAL_VERSION(name, version) static const auto real = next<decltype (&::name)> (#name, version)

} // namespace

//==============================================================================
#if ORVEL_SANITIZER_HEAP

namespace orvel::watch
{
// The hook is told no caller, so null is passed: no frame matches it, and the stack is kept from
// its innermost frame. The extra frames are those that isMachinery in Blame.cpp skips.
static void noteSanitizerMalloc (const volatile void*, size_t) { note (Deed::allocation, nullptr); }
static void noteSanitizerFree (const volatile void*) { note (Deed::allocation, nullptr); }

void installAllocatorHooks() noexcept
{
    // watchThisThread calls this each time watching starts. The sanitizer accepts several pairs of
    // hooks, so without the static a second start would have each allocation reported twice.
    static const int installed = __sanitizer_install_malloc_and_free_hooks (noteSanitizerMalloc, noteSanitizerFree);
    (void) installed;
}
} // namespace orvel::watch

#else

// Nothing to install here, as the functions below take the heap's place at link time;
// watchThisThread calls it in either build.
void orvel::watch::installAllocatorHooks() noexcept {}

extern "C"
{
// The heap functions call these directly instead of using REAL, because dlsym can itself allocate
// and would come back into malloc before the pointer was set.
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void __libc_free (void*);
void* __libc_memalign (size_t, size_t);
void* __libc_valloc (size_t);
void* __libc_pvalloc (size_t);

void* malloc (size_t size) noexcept
{
    // The object lives until the function has returned its value, so interposed calls made by the
    // allocator meanwhile belong to this deed.
    const SeenCall call (Deed::allocation, CALLER);
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size) noexcept
{
    const SeenCall call (Deed::allocation, CALLER);
    return __libc_calloc (count, size);
}

// One deed, even when the block moves and the library allocates, copies and frees to do it.
void* realloc (void* p, size_t size) noexcept
{
    const SeenCall call (Deed::allocation, CALLER);
    return __libc_realloc (p, size);
}

void free (void* p) noexcept
{
    // Leaves before the deed is noted, so freeing null is not counted.
    if (p == nullptr)
        return;   // does nothing, safely
    const SeenCall call (Deed::allocation, CALLER);
    __libc_free (p);
}

int posix_memalign (void** out, size_t alignment, size_t size) noexcept
{
    const SeenCall call (Deed::allocation, CALLER);
    // Alignment must be a power of two and a multiple of the pointer size. With 8-byte pointers 24
    // passes the first test, but 24 & 23 is 16, so it is refused; 0 passes both and needs its own
    // test. Errors are returned, not put in errno, and *out is then left untouched.
    if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0 || alignment == 0)
        return EINVAL;
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}

void* aligned_alloc (size_t alignment, size_t size) noexcept
{
    const SeenCall call (Deed::allocation, CALLER);
    return __libc_memalign (alignment, size);
}

void* memalign (size_t alignment, size_t size) noexcept
{
    const SeenCall call (Deed::allocation, CALLER);
    return __libc_memalign (alignment, size);
}

void* valloc (size_t size) noexcept
{
    const SeenCall call (Deed::allocation, CALLER);
    return __libc_valloc (size);
}

void* pvalloc (size_t size) noexcept
{
    const SeenCall call (Deed::allocation, CALLER);
    return __libc_pvalloc (size);
}
}

namespace
{

// Shared by the plain forms of operator new. A request for 0 bytes asks for 1, since new must give
// a pointer that is not null even then. It calls the library's allocator and not malloc above, so
// the caller given is the one recorded.
void* allocate (size_t size, const void* caller)
{
    const SeenCall call (Deed::allocation, caller);
    if (void* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    // Making the exception allocates as well; call is still alive at that point, so this stays one
    // deed.
    throw std::bad_alloc();
}

// Memory from __libc_memalign goes back through __libc_free like any other, so release serves the
// aligned forms too.
void* allocateAligned (size_t size, std::align_val_t alignment, const void* caller)
{
    const SeenCall call (Deed::allocation, caller);
    if (void* p = __libc_memalign ((size_t) alignment, size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void release (void* p, const void* caller) noexcept
{
    if (p == nullptr)
        return;
    const SeenCall call (Deed::allocation, caller);
    __libc_free (p);
}

} // namespace

void* operator new (size_t size) { return allocate (size, CALLER); }
void* operator new[] (size_t size) { return allocate (size, CALLER); }
// The nothrow forms turn the exception from allocate into the null their callers test for.
void* operator new (size_t size, const std::nothrow_t&) noexcept { try { return allocate (size, CALLER); } catch (...) { return nullptr; } }
void* operator new[] (size_t size, const std::nothrow_t&) noexcept { try { return allocate (size, CALLER); } catch (...) { return nullptr; } }
void* operator new (size_t size, std::align_val_t a) { return allocateAligned (size, a, CALLER); }
void* operator new[] (size_t size, std::align_val_t a) { return allocateAligned (size, a, CALLER); }
void* operator new (size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { try { return allocateAligned (size, a, CALLER); } catch (...) { return nullptr; } }
void* operator new[] (size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { try { return allocateAligned (size, a, CALLER); } catch (...) { return nullptr; } }
void operator delete (void* p) noexcept { release (p, CALLER); }
void operator delete[] (void* p) noexcept { release (p, CALLER); }
// The sized and aligned forms drop their extra arguments, as the allocator finds a block's size
// from the pointer.
void operator delete (void* p, size_t) noexcept { release (p, CALLER); }
void operator delete[] (void* p, size_t) noexcept { release (p, CALLER); }
void operator delete (void* p, std::align_val_t) noexcept { release (p, CALLER); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p, CALLER); }
void operator delete (void* p, size_t, std::align_val_t) noexcept { release (p, CALLER); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { release (p, CALLER); }
// The language calls the nothrow forms of delete when a constructor throws inside a nothrow new.
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p, CALLER); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p, CALLER); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p, CALLER); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p, CALLER); }

#endif

//==============================================================================
// Waits. glibc keeps an older condition variable under the unversioned name; the current one is 2.3.2.
extern "C"
{
// Counts each lock, whether or not the mutex was free: the deed is noted before the outcome is
// known.
int pthread_mutex_lock (pthread_mutex_t* m) noexcept
{
    const SeenCall call (Deed::wait, CALLER);
    // The lookup comes after the deed is noted, so what dlsym does on the first call is part of
    // this deed and not one of its own. The other interposers keep the same order.
    REAL (pthread_mutex_lock);
    return real (m);
}

int pthread_mutex_timedlock (pthread_mutex_t* m, const timespec* t) noexcept
{
    const SeenCall call (Deed::wait, CALLER);
    REAL (pthread_mutex_timedlock);
    return real (m, t);
}

int pthread_mutex_clocklock (pthread_mutex_t* m, clockid_t c, const timespec* t) noexcept
{
    const SeenCall call (Deed::wait, CALLER);
    REAL (pthread_mutex_clocklock);
    return real (m, c, t);
}

// A reader is counted like a writer, since it can be held up by one.
int pthread_rwlock_rdlock (pthread_rwlock_t* l) noexcept
{
    const SeenCall call (Deed::wait, CALLER);
    REAL (pthread_rwlock_rdlock);
    return real (l);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* l) noexcept
{
    const SeenCall call (Deed::wait, CALLER);
    REAL (pthread_rwlock_wrlock);
    return real (l);
}

int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
{
    const SeenCall call (Deed::wait, CALLER);
    // The older form treats the condition variable's memory differently, so waiting with it on a
    // variable that the current functions signal could hang.
    REAL_VERSION (pthread_cond_wait, "GLIBC_2.3.2");
    return real (c, m);
}

int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const timespec* t)
{
    const SeenCall call (Deed::wait, CALLER);
    REAL_VERSION (pthread_cond_timedwait, "GLIBC_2.3.2");
    return real (c, m, t);
}

int pthread_cond_clockwait (pthread_cond_t* c, pthread_mutex_t* m, clockid_t clock, const timespec* t)
{
    const SeenCall call (Deed::wait, CALLER);
    // This function came later than the change of version and has a single form, so the plain
    // lookup is enough.
    REAL (pthread_cond_clockwait);
    return real (c, m, clock, t);
}

int sem_wait (sem_t* s)
{
    const SeenCall call (Deed::wait, CALLER);
    REAL (sem_wait);
    // The destructor of call runs after this and only resets a flag, so the caller still finds the
    // errno the library set.
    return real (s);
}

int sem_timedwait (sem_t* s, const timespec* t)
{
    const SeenCall call (Deed::wait, CALLER);
    REAL (sem_timedwait);
    return real (s, t);
}

int pthread_join (pthread_t thread, void** result)
{
    const SeenCall call (Deed::wait, CALLER);
    REAL (pthread_join);
    return real (thread, result);
}

//==============================================================================
// Sleeps.
int nanosleep (const timespec* t, timespec* left)
{
    const SeenCall call (Deed::sleep, CALLER);
    REAL (nanosleep);
    // An interrupted sleep returns as the library reports it, with the remaining time in left; it
    // is not resumed here.
    return real (t, left);
}

int clock_nanosleep (clockid_t clock, int flags, const timespec* t, timespec* left)
{
    const SeenCall call (Deed::sleep, CALLER);
    REAL (clock_nanosleep);
    return real (clock, flags, t, left);
}

int usleep (useconds_t microseconds)
{
    const SeenCall call (Deed::sleep, CALLER);
    REAL (usleep);
    return real (microseconds);
}

unsigned int sleep (unsigned int seconds)
{
    const SeenCall call (Deed::sleep, CALLER);
    REAL (sleep);
    return real (seconds);
}

//==============================================================================
// Output to files and the console: the system calls and stdio's writing functions (stdio's internal
// writes do not pass through the system call's public name). Optimised code has putchar and vprintf inline
// from the C library's header, as putc and vfprintf, which are seen here.
ssize_t write (int fd, const void* data, size_t size)
{
    const SeenCall call (Deed::output, CALLER);
    REAL (write);
    return real (fd, data, size);
}

// One deed, however many parts are written.
ssize_t writev (int fd, const iovec* parts, int count)
{
    const SeenCall call (Deed::output, CALLER);
    REAL (writev);
    return real (fd, parts, count);
}

ssize_t pwrite (int fd, const void* data, size_t size, off_t at)
{
    const SeenCall call (Deed::output, CALLER);
    REAL (pwrite);
    return real (fd, data, size, at);
}

// Counted even when the data only reaches the stream's buffer, since any such call may take the
// stream's lock or flush.
size_t fwrite (const void* data, size_t size, size_t count, FILE* f)
{
    const SeenCall call (Deed::output, CALLER);
    REAL (fwrite);
    return real (data, size, count, f);
}

int fputs (const char* s, FILE* f)
{
    const SeenCall call (Deed::output, CALLER);
    REAL (fputs);
    return real (s, f);
}

int puts (const char* s)
{
    const SeenCall call (Deed::output, CALLER);
    REAL (puts);
    return real (s);
}

int fputc (int c, FILE* f)
{
    const SeenCall call (Deed::output, CALLER);
    REAL (fputc);
    return real (c, f);
}

int putc (int c, FILE* f)
{
    const SeenCall call (Deed::output, CALLER);
    REAL (putc);
    return real (c, f);
}

// A null stream flushes all open output streams, which is still one deed.
int fflush (FILE* f)
{
    const SeenCall call (Deed::output, CALLER);
    REAL (fflush);
    return real (f);
}

// The prints below come through here with their own SeenCall open. This one is then not the
// outermost and records nothing, so a print counts once, with the stack starting at the code that
// called it.
int vfprintf (FILE* f, const char* format, va_list args)
{
    const SeenCall call (Deed::output, CALLER);
    REAL (vfprintf);
    return real (f, format, args);
}

int vdprintf (int fd, const char* format, va_list args)
{
    const SeenCall call (Deed::output, CALLER);
    REAL (vdprintf);
    return real (fd, format, args);
}

// The prints with a variable argument list, each one deed, through vfprintf.
#define PRINT_THROUGH_VFPRINTF(file, format)      \
    const SeenCall call (Deed::output, CALLER);   \
    va_list args;                                 \
    va_start (args, format);                      \
    const int n = vfprintf (file, format, args);  \
    va_end (args);                                \
    return n

// The body has to be a macro: CALLER and va_start both work only in the function that was called
// with the variable arguments.
int fprintf (FILE* f, const char* format, ...) { PRINT_THROUGH_VFPRINTF (f, format); }
int printf (const char* format, ...) { PRINT_THROUGH_VFPRINTF (stdout, format); }

// Writes to a descriptor and not a stream, so it goes through vdprintf and cannot use the macro.
int dprintf (int fd, const char* format, ...)
{
    const SeenCall call (Deed::output, CALLER);
    va_list args;
    va_start (args, format);
    const int n = vdprintf (fd, format, args);
    va_end (args);
    return n;
}

// The checked forms that fortified builds call instead.
int __vfprintf_chk (FILE* f, int, const char* format, va_list args)
{
    const SeenCall call (Deed::output, CALLER);
    return vfprintf (f, format, args);
}

int __vprintf_chk (int, const char* format, va_list args)
{
    const SeenCall call (Deed::output, CALLER);
    return vfprintf (stdout, format, args);
}

// The unnamed flag stands before format, so format is still the last named parameter, as va_start
// requires.
int __fprintf_chk (FILE* f, int, const char* format, ...) { PRINT_THROUGH_VFPRINTF (f, format); }
int __printf_chk (int, const char* format, ...) { PRINT_THROUGH_VFPRINTF (stdout, format); }
}
