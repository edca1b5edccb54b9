// THandleObjectX and TMutex on robust, recursive pthread mutexes. An unnamed mutex lives on the
// heap; a named one in a POSIX shared-memory object ("/kinovex-mutex-<name>") that its last
// holder removes. A mutex is freed only when no other thread holds it: a robust mutex stays
// linked into its owner thread's list until that thread releases it or ends.
#include "ffruntime/SyncPrimitives.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <new>

#include "rtl/Exception.h"

// Owner and Depth are written only by the thread that holds the mutex; Owner is read by any
// thread (a release by another thread must fail without touching the mutex), so it is atomic.
// In shared memory they serve every process (thread ids are unique across the system).
struct THandleObjectX::THandleRecord {
  pthread_mutex_t Mutex;
  std::atomic<pid_t> Owner{0};  // the holding thread's id, 0 while free
  int Depth = 0;                // how many times the holder has acquired it
};

namespace {

constexpr const char* kSharedNamePrefix = "/kinovex-mutex-";
constexpr long kNanosecondsPerMillisecond = 1000000;
constexpr long kNanosecondsPerSecond = 1000000000;

[[noreturn]] void RaiseOSError(int code) { throw rtl::EOSError(code); }

void CheckPthread(int result) {
  if (result != 0) RaiseOSError(result);
}

// Initialises a robust, recursive mutex; shared between processes when shared is true.
void InitMutex(pthread_mutex_t* mutex, bool shared) {
  pthread_mutexattr_t attr;
  CheckPthread(pthread_mutexattr_init(&attr));
  int result = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  if (result == 0) result = pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  if (result == 0 && shared) result = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  if (result == 0) result = pthread_mutex_init(mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  CheckPthread(result);
}

timespec DeadlineAfter(uint32_t ms, clockid_t clock = CLOCK_MONOTONIC) {
  timespec t;
  clock_gettime(clock, &t);
  t.tv_sec += static_cast<time_t>(ms / 1000);
  t.tv_nsec += static_cast<long>(ms % 1000) * kNanosecondsPerMillisecond;
  if (t.tv_nsec >= kNanosecondsPerSecond) {
    t.tv_sec += 1;
    t.tv_nsec -= kNanosecondsPerSecond;
  }
  return t;
}

int Lock(pthread_mutex_t* mutex, uint32_t timeout) {
  if (timeout == rtl::INFINITE) return pthread_mutex_lock(mutex);
  if (timeout == 0) return pthread_mutex_trylock(mutex);
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer (GCC 12) does not see pthread_mutex_clocklock acquire the mutex and then
  // reports every access made under it: the wall-clock variant, which it knows, stands in.
  timespec deadline = DeadlineAfter(timeout, CLOCK_REALTIME);
  return pthread_mutex_timedlock(mutex, &deadline);
#else
  timespec deadline = DeadlineAfter(timeout);
  return pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
#endif
}

// Byte-range locks on the shared object's open file description (OFD locks: they belong to
// the descriptor, not the process, and vanish with a process that ends). Byte 0 serialises
// setting up and removing the name; every holder keeps a read lock on byte 1 for its lifetime.
constexpr off_t kSetupLockByte = 0;
constexpr off_t kHolderLockByte = 1;

bool RangeLock(int fd, off_t byte, short type, bool wait) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  for (;;) {
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) return true;
    if (errno == EINTR) continue;
    if (!wait && (errno == EAGAIN || errno == EACCES)) return false;
    RaiseOSError(errno);
  }
}

// True while the name still refers to the object open on fd (the last holder may have removed
// it after we opened it).
bool NameRefersTo(const std::string& sharedName, int fd) {
  int current = shm_open(sharedName.c_str(), O_RDWR, 0);
  if (current < 0) return false;
  struct stat a, b;
  bool same =
      fstat(fd, &a) == 0 && fstat(current, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  close(current);
  return same;
}

using TRecord = THandleObjectX::THandleRecord;

// The calling thread has just acquired the mutex once more; abandoned: from a thread that ended
// holding it, so the count starts afresh.
void NoteAcquired(TRecord* record, bool abandoned) {
  const pid_t self = gettid();
  if (abandoned || record->Owner.load(std::memory_order_relaxed) != self) {
    record->Owner.store(self, std::memory_order_relaxed);
    record->Depth = 0;
  }
  ++record->Depth;
}

bool HeldByCaller(const TRecord* record) {
  return record->Owner.load(std::memory_order_relaxed) == gettid();
}

// Gives up one level of the caller's ownership (the caller holds the mutex).
int ReleaseOnce(TRecord* record) {
  if (--record->Depth == 0) record->Owner.store(0, std::memory_order_relaxed);
  return pthread_mutex_unlock(&record->Mutex);
}

// Maps the shared record of a name, creating and initialising it for its first holder; answers
// the descriptor that keeps this holder's lock.
TRecord* OpenShared(const std::string& sharedName, int& holderFd) {
  for (;;) {
    int fd = shm_open(sharedName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) RaiseOSError(errno);
    void* mapped = MAP_FAILED;
    try {
      RangeLock(fd, kSetupLockByte, F_WRLCK, true);
      struct stat st;
      if (fstat(fd, &st) != 0) RaiseOSError(errno);
      bool fresh = st.st_size == 0;
      if (fresh && ftruncate(fd, sizeof(TRecord)) != 0) RaiseOSError(errno);
      mapped = mmap(nullptr, sizeof(TRecord), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (mapped == MAP_FAILED) RaiseOSError(errno);
      if (NameRefersTo(sharedName, fd)) {
        if (fresh) InitMutex(&static_cast<TRecord*>(mapped)->Mutex, true);
        RangeLock(fd, kHolderLockByte, F_RDLCK, true);
        RangeLock(fd, kSetupLockByte, F_UNLCK, true);
        holderFd = fd;
        return static_cast<TRecord*>(mapped);
      }
    } catch (...) {
      if (mapped != MAP_FAILED) munmap(mapped, sizeof(TRecord));
      close(fd);
      throw;
    }
    munmap(mapped, sizeof(TRecord));
    close(fd);  // removed meanwhile: open the name afresh
  }
}

// Unmaps the record; the last holder removes the name.
void CloseShared(const std::string& sharedName, TRecord* record, int holderFd, bool unmap) {
  try {
    RangeLock(holderFd, kSetupLockByte, F_WRLCK, true);
    if (RangeLock(holderFd, kHolderLockByte, F_WRLCK, false)) shm_unlink(sharedName.c_str());
    // A mapping keeps the descriptor's locks alive after close: give them up explicitly.
    RangeLock(holderFd, kHolderLockByte, F_UNLCK, true);
    RangeLock(holderFd, kSetupLockByte, F_UNLCK, true);
  } catch (const rtl::EOSError&) {
    // The name stays; the record is still released below.
  }
  if (unmap) munmap(record, sizeof(TRecord));
  close(holderFd);
}

// Gives up every level of the calling thread's ownership; false when another thread holds it,
// whose robust-list entry still points at the record, so it must not be freed.
bool LeaveBeforeFree(TRecord* record) {
  int result = pthread_mutex_trylock(&record->Mutex);
  if (result == EOWNERDEAD)
    pthread_mutex_consistent(&record->Mutex);
  else if (result != 0)
    return result != EBUSY;
  NoteAcquired(record, result == EOWNERDEAD);
  while (HeldByCaller(record) && ReleaseOnce(record) == 0) {
  }
  return true;
}

}  // namespace

THandleObjectX::~THandleObjectX() = default;

rtl::TWaitResult THandleObjectX::WaitFor(uint32_t timeout) {
  if (!FHandle) {
    FLastOSError = EINVAL;
    return rtl::wrError;
  }
  int result = Lock(&FHandle->Mutex, timeout);
  switch (result) {
    case 0:
      NoteAcquired(FHandle, false);
      return rtl::wrSignaled;
    case EOWNERDEAD:
      // The previous owner ended while holding it: we own it now, in a consistent state.
      pthread_mutex_consistent(&FHandle->Mutex);
      NoteAcquired(FHandle, true);
      return rtl::wrAbandoned;
    case EBUSY:
    case ETIMEDOUT:
      return rtl::wrTimeout;
    default:
      FLastOSError = result;
      return rtl::wrError;
  }
}

TMutex::TMutex(bool useCOMWait) : THandleObjectX(useCOMWait) {
  auto* record = new TRecord{};
  try {
    InitMutex(&record->Mutex, false);
  } catch (...) {
    delete record;
    throw;
  }
  FHandle = record;
}

TMutex::TMutex(const std::string& name, bool useCOMWait)
    : THandleObjectX(useCOMWait), FName(kSharedNamePrefix + name) {
  if (name.empty() || name.find('/') != std::string::npos) RaiseOSError(EINVAL);
  FHandle = OpenShared(FName, FHolderFd);
}

TMutex::~TMutex() {
  if (!FHandle) return;
  bool free = LeaveBeforeFree(FHandle);
  if (!FName.empty()) {
    CloseShared(FName, FHandle, FHolderFd, free);
  } else if (free) {
    pthread_mutex_destroy(&FHandle->Mutex);
    delete FHandle;
  }
  FHandle = nullptr;
}

void TMutex::Acquire() {
  if (WaitFor(rtl::INFINITE) == rtl::wrError) RaiseOSError(LastOSError());
}

bool TMutex::TryAcquireFor(uint32_t timeout) {
  const rtl::TWaitResult result = WaitFor(timeout);
  return result == rtl::wrSignaled || result == rtl::wrAbandoned;
}

void TMutex::Release() {
  // Another thread's release fails as the mutex itself would fail it, and changes nothing.
  if (!HeldByCaller(FHandle)) RaiseOSError(EPERM);
  int result = ReleaseOnce(FHandle);
  if (result != 0) RaiseOSError(result);
}
