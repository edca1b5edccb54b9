// The lock a piece of state needs, written as attributes that clang's -Wthread-safety checks
// (scripts/test compiles the product with it). A lock type is a capability, a guard that holds
// one for its scope a scoped capability; a field names the lock that guards it, a function the
// locks it takes, needs or must not hold. Other compilers see nothing.
#pragma once

#if defined(__clang__)
#define KVX_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define KVX_THREAD_ANNOTATION(x)
#endif

// On a lock type.
#define KVX_CAPABILITY(name) KVX_THREAD_ANNOTATION(capability(name))
// On a guard type whose constructor takes a lock and whose destructor gives it back.
#define KVX_SCOPED_CAPABILITY KVX_THREAD_ANNOTATION(scoped_lockable)
// On a field: read and written only with the lock held.
#define KVX_GUARDED_BY(lock) KVX_THREAD_ANNOTATION(guarded_by(lock))
// On a pointer field: what it points at is read and written only with the lock held.
#define KVX_PT_GUARDED_BY(lock) KVX_THREAD_ANNOTATION(pt_guarded_by(lock))
// On a function: the caller holds these locks.
#define KVX_REQUIRES(...) KVX_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// On a function: takes these locks (none named: the object itself) and returns holding them.
#define KVX_ACQUIRE(...) KVX_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
// On a function: gives these locks back (none named: the object itself).
#define KVX_RELEASE(...) KVX_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// On a function answering whether it took the lock: the value that means taken, then the locks.
#define KVX_TRY_ACQUIRE(...) KVX_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// On a function: the caller must not hold these locks (the function takes them itself).
#define KVX_EXCLUDES(...) KVX_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// On a function answering a reference to a lock.
#define KVX_RETURN_CAPABILITY(lock) KVX_THREAD_ANNOTATION(lock_returned(lock))
// On a function whose locking the checker cannot follow; the reason belongs beside it.
#define KVX_NO_THREAD_SAFETY_ANALYSIS KVX_THREAD_ANNOTATION(no_thread_safety_analysis)
