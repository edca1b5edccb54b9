// Movie durations through MediaInfo: see MovieDuration.h.
//
// MediaInfo turns every file name into bytes with the C library's current locale, the plain "C"
// one in a host that never sets one, so any name outside ASCII ("Straße.mp4") fails to open,
// through its narrow and its wide calls alike. The host therefore opens the file itself, by the
// bytes of its name as they are, and gives MediaInfo the name of that descriptor, which is
// ASCII: every name opens in every locale, valid UTF-8 or not.
//
// MediaInfo never runs in the host's own process: over a damaged file (an edit list claiming
// four billion entries) it allocates gigabytes and works for tens of seconds, which would freeze
// the window or end the host under a memory limit. The question goes to a child process, this
// executable started again with kMediaInfoFieldCommand and the open file as its descriptor; the
// child has kChildAddressSpace bytes of address space, and past kChildDeadlineMs it is killed
// and the answer is "unknown".
#include "host/MovieDuration.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cwchar>

#include "review/PlayScript.h"
#include "rtl/DynLib.h"
#include "rtl/SysUtils.h"

namespace {

constexpr const char* kMediaInfoLibrary = "libmediainfo.so.0";
constexpr int kStreamGeneral = 0;
constexpr int kInfoName = 0;
constexpr int kInfoText = 1;
constexpr double kMillisecondsPerSecond = 1000.0;
constexpr int kChildDeadlineMs = 3000;
constexpr rlim_t kChildAddressSpace = rlim_t{768} << 20;
constexpr size_t kMaxAnswerBytes = 4096;

// MediaInfo's wide-text calls.
using TNew = void* (*)();
using TOpen = size_t (*)(void*, const wchar_t*);
using TGet = const wchar_t* (*)(void*, int, size_t, const wchar_t*, int, int);
using TClose = void (*)(void*);
using TDelete = void (*)(void*);

template <class F>
F Bind(rtl::HMODULE library, const char* name) {
  return reinterpret_cast<F>(rtl::GetProcAddress(library, name));
}

// An open descriptor of a regular file, closed with the object; -1 for anything else (a FIFO
// or a device would block or never end MediaInfo's reading).
class TFileDescriptor {
 public:
  explicit TFileDescriptor(const std::string& path)
      : FDescriptor(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)) {
    struct stat status {};
    if (FDescriptor >= 0 && (fstat(FDescriptor, &status) != 0 || !S_ISREG(status.st_mode))) Close();
  }
  ~TFileDescriptor() { Close(); }
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;

  bool Valid() const { return FDescriptor >= 0; }
  int Descriptor() const { return FDescriptor; }
  // The name through which the file opens again, whatever its own name is.
  std::wstring Name() const { return L"/proc/self/fd/" + std::to_wstring(FDescriptor); }

 private:
  void Close() {
    if (FDescriptor >= 0) close(FDescriptor);
    FDescriptor = -1;
  }
  int FDescriptor;
};

// A general field of the file MediaInfo opens by name ("Duration", "Format"); empty when MediaInfo
// cannot open the file or does not know the field.
std::string AskMediaInfo(rtl::HMODULE library, const std::wstring& name, const wchar_t* field) {
  const auto create = Bind<TNew>(library, "MediaInfo_New");
  const auto open = Bind<TOpen>(library, "MediaInfo_Open");
  const auto get = Bind<TGet>(library, "MediaInfo_Get");
  const auto close = Bind<TClose>(library, "MediaInfo_Close");
  const auto destroy = Bind<TDelete>(library, "MediaInfo_Delete");
  if (!create || !open || !get || !close || !destroy) return std::string();
  void* handle = create();
  if (!handle) return std::string();
  std::string value;
  if (open(handle, name.c_str()) != 0) {
    const wchar_t* text = get(handle, kStreamGeneral, 0, field, kInfoText, kInfoName);
    if (text) value = rtl::WideToUtf8(text);
    close(handle);
  }
  destroy(handle);
  return value;
}

// The general field of the file MediaInfo opens by name, through MediaInfo loaded for the
// question (the child's side).
std::string LoadedField(const std::wstring& name, const wchar_t* field) {
  rtl::HMODULE library = rtl::LoadLibrary(kMediaInfoLibrary);
  if (!library) return std::string();
  const std::string value = AskMediaInfo(library, name, field);
  rtl::FreeLibrary(library);
  return value;
}

// The child's side after fork: only calls that are safe in a child of a threaded process, up to
// the exec. The sanitizers' trees keep their limit: their shadow memory needs far more room.
[[noreturn]] void RunChild(int descriptor, int answer, const char* const* arguments) {
  const int flags = fcntl(descriptor, F_GETFD);
  if (flags >= 0) fcntl(descriptor, F_SETFD, flags & ~FD_CLOEXEC);
  dup2(answer, STDOUT_FILENO);
  const int nowhere = open("/dev/null", O_WRONLY);
  if (nowhere >= 0) dup2(nowhere, STDERR_FILENO);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 &&
      (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > kChildAddressSpace)) {
    limit.rlim_cur = kChildAddressSpace;
    setrlimit(RLIMIT_AS, &limit);
  }
#endif
  execv(arguments[0], const_cast<char* const*>(arguments));
  _exit(127);
}

std::string& AnswererPath() {
  static std::string path = "/proc/self/exe";
  return path;
}

// What the child wrote before it ended or its time was up (it is killed then).
std::string CollectAnswer(pid_t child, int answer) {
  using TClock = std::chrono::steady_clock;
  const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(kChildDeadlineMs);
  std::string text;
  bool ended = false;
  while (!ended && text.size() < kMaxAnswerBytes) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
    pollfd wait{answer, POLLIN, 0};
    if (left <= 0 || poll(&wait, 1, static_cast<int>(left)) == 0) {
      text.clear();  // too late: no answer
      break;
    }
    char buffer[512];
    const ssize_t got = read(answer, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0)
      ended = true;
    else
      text.append(buffer, static_cast<size_t>(got));
  }
  kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::string();
  return text;
}

// The general field of a regular file, asked of MediaInfo in a child process with a deadline
// and a memory bound.
std::string GeneralField(const std::string& path, const wchar_t* field) {
  const TFileDescriptor file(path);
  if (!file.Valid()) return std::string();
  const std::string name = rtl::WideToUtf8(file.Name());
  const std::string fieldName = rtl::WideToUtf8(field);
  const std::string program = AnswererPath();
  const char* const arguments[] = {program.c_str(), kMediaInfoFieldCommand, fieldName.c_str(),
                                   name.c_str(), nullptr};
  int answer[2];
  if (pipe2(answer, O_CLOEXEC) != 0) return std::string();
  const pid_t child = fork();
  if (child == 0) RunChild(file.Descriptor(), answer[1], arguments);
  close(answer[1]);
  const std::string value = child > 0 ? CollectAnswer(child, answer[0]) : std::string();
  close(answer[0]);
  return value;
}

}  // namespace

std::optional<double> MovieDurationSeconds(const std::string& path) {
  double milliseconds = 0;
  if (!ParseSeconds(GeneralField(path, L"Duration"), milliseconds) || milliseconds <= 0)
    return std::nullopt;
  return milliseconds / kMillisecondsPerSecond;
}

std::string MovieFormatName(const std::string& path) { return GeneralField(path, L"Format"); }

void SetMediaInfoAnswerer(const std::string& executable) { AnswererPath() = executable; }

void AnswerMediaInfoField(const std::string& field, const std::string& name) {
  const std::string value = LoadedField(rtl::Utf8ToWide(name), rtl::Utf8ToWide(field).c_str());
  std::fwrite(value.data(), 1, value.size(), stdout);
  std::fflush(stdout);
  _exit(0);  // nothing of MediaInfo's is left to tidy: the process ends here
}
