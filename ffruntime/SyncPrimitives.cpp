// THandleObjectX and TMutex on robust, recursive pthread mutexes. An unnamed mutex lives on the
// heap; a named one in a POSIX shared-memory object ("/kinovex-mutex-<name>") whose record
// counts the TMutex objects that hold it, so that the last one removes the name. Opening and
// closing a named mutex is serialised between processes by an flock on the shared object.
#include "ffruntime/SyncPrimitives.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <new>

#include "rtl/Exception.h"

struct THandleObjectX::THandleRecord {
  pthread_mutex_t Mutex;
  // Named mutexes only: how many TMutex objects hold the shared record (under the flock).
  uint32_t OpenCount;
};

namespace {

constexpr const char* SharedNamePrefix = "/kinovex-mutex-";
constexpr long NanosecondsPerMillisecond = 1000000;
constexpr long NanosecondsPerSecond = 1000000000;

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

timespec DeadlineAfter(uint32_t ms) {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  t.tv_sec += static_cast<time_t>(ms / 1000);
  t.tv_nsec += static_cast<long>(ms % 1000) * NanosecondsPerMillisecond;
  if (t.tv_nsec >= NanosecondsPerSecond) {
    t.tv_sec += 1;
    t.tv_nsec -= NanosecondsPerSecond;
  }
  return t;
}

int Lock(pthread_mutex_t* mutex, uint32_t timeout) {
  if (timeout == rtl::INFINITE) return pthread_mutex_lock(mutex);
  if (timeout == 0) return pthread_mutex_trylock(mutex);
  timespec deadline = DeadlineAfter(timeout);
  return pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
}

// Holds an exclusive flock on a descriptor for its scope.
class TFileLock {
 public:
  explicit TFileLock(int fd) : FFd(fd) {
    while (flock(FFd, LOCK_EX) != 0)
      if (errno != EINTR) RaiseOSError(errno);
  }
  ~TFileLock() { flock(FFd, LOCK_UN); }
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;

 private:
  int FFd;
};

using TRecord = THandleObjectX::THandleRecord;

// Maps the shared record of a name, creating and initialising it for its first holder. A record
// whose last holder removed the name while we opened it is left and the name opened afresh.
TRecord* OpenShared(const std::string& sharedName) {
  for (;;) {
    int fd = shm_open(sharedName.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0) RaiseOSError(errno);
    TRecord* record = nullptr;
    bool orphaned = false;
    try {
      TFileLock lock(fd);
      struct stat st;
      if (fstat(fd, &st) != 0) RaiseOSError(errno);
      bool fresh = st.st_size == 0;
      if (fresh && ftruncate(fd, sizeof(TRecord)) != 0) RaiseOSError(errno);
      void* p = mmap(nullptr, sizeof(TRecord), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (p == MAP_FAILED) RaiseOSError(errno);
      record = static_cast<TRecord*>(p);
      if (fresh) {
        InitMutex(&record->Mutex, true);
        record->OpenCount = 0;
      }
      orphaned = !fresh && record->OpenCount == 0;
      if (!orphaned) record->OpenCount += 1;
    } catch (...) {
      if (record) munmap(record, sizeof(TRecord));
      close(fd);
      throw;
    }
    close(fd);
    if (!orphaned) return record;
    munmap(record, sizeof(TRecord));
  }
}

void CloseShared(const std::string& sharedName, TRecord* record) {
  int fd = shm_open(sharedName.c_str(), O_RDWR, 0600);
  if (fd >= 0) {
    TFileLock lock(fd);
    record->OpenCount -= 1;
    if (record->OpenCount == 0) shm_unlink(sharedName.c_str());
  }
  munmap(record, sizeof(TRecord));
  if (fd >= 0) close(fd);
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
      return rtl::wrSignaled;
    case EOWNERDEAD:
      // The previous owner ended while holding it: we own it now, in a consistent state.
      pthread_mutex_consistent(&FHandle->Mutex);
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
    : THandleObjectX(useCOMWait), FName(SharedNamePrefix + name) {
  if (name.empty() || name.find('/') != std::string::npos) RaiseOSError(EINVAL);
  FHandle = OpenShared(FName);
}

TMutex::~TMutex() {
  if (!FHandle) return;
  if (FName.empty()) {
    pthread_mutex_destroy(&FHandle->Mutex);
    delete FHandle;
  } else {
    CloseShared(FName, FHandle);
  }
  FHandle = nullptr;
}

void TMutex::Acquire() {
  if (WaitFor(rtl::INFINITE) == rtl::wrError) RaiseOSError(LastOSError());
}

void TMutex::Release() {
  int result = pthread_mutex_unlock(&FHandle->Mutex);
  if (result != 0) RaiseOSError(result);
}
