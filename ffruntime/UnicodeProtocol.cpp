// File-name conversion for FFmpeg and the "unicode" protocol on POSIX files, with the custom
// I/O context and the io_open / io_close2 hooks that carry it into libavformat.
// FileNameToURL runs on the player's read thread; the protocol operations on whichever thread
// libavformat reads on; the hooks' saved default openers are written once and only read after.
#include "ffruntime/UnicodeProtocol.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "ffruntime/AVFormatBinding.h"
#include "ffruntime/AVUtilBinding.h"
#include "rtl/Exception.h"
#include "rtl/Format.h"
#include "rtl/SysUtils.h"

namespace {

constexpr size_t kUnicodeURLPrefixLength = 13;  // strlen("unicode:utf8:")
constexpr int kIOBufferSize = 32768;
constexpr int kSystemCallFailedResult = -1;
// How long a pipe read waits between two looks at the interrupt callback.
constexpr int kPipeWaitSliceMs = 10;
constexpr const char* kFilePrefix = "file:";
constexpr mode_t kCreatedFileMode = 0666;
// Protocols whose names are never turned into a unicode URL.
constexpr const char* kPlainProtocols = ":unicode:stream:gopher:http:pipe:rtp:tcp:udp:";
// The characters of a URL scheme, as libavformat reads them.
constexpr const char* kSchemeChars =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.";

struct TImageExtension {
  AVCodecID CodecID;
  const char* Extension;
};

// The image-sequence reader's extension table, in its order.
constexpr TImageExtension kImageExtensions[] = {
    {AV_CODEC_ID_MJPEG, "jpeg"},
    {AV_CODEC_ID_MJPEG, "jpg"},
    {AV_CODEC_ID_MJPEG, "jps"},
    {AV_CODEC_ID_LJPEG, "ljpg"},
    {AV_CODEC_ID_JPEGLS, "jls"},
    {AV_CODEC_ID_PNG, "png"},
    {AV_CODEC_ID_PNG, "pns"},
    {AV_CODEC_ID_PNG, "mng"},
    {AV_CODEC_ID_PPM, "ppm"},
    {AV_CODEC_ID_PPM, "pnm"},
    {AV_CODEC_ID_PGM, "pgm"},
    {AV_CODEC_ID_PGMYUV, "pgmyuv"},
    {AV_CODEC_ID_PBM, "pbm"},
    {AV_CODEC_ID_PAM, "pam"},
    {AV_CODEC_ID_MPEG1VIDEO, "mpg1-img"},
    {AV_CODEC_ID_MPEG2VIDEO, "mpg2-img"},
    {AV_CODEC_ID_MPEG4, "mpg4-img"},
    {AV_CODEC_ID_FFV1, "ffv1-img"},
    {AV_CODEC_ID_RAWVIDEO, "y"},
    {AV_CODEC_ID_RAWVIDEO, "raw"},
    {AV_CODEC_ID_BMP, "bmp"},
    {AV_CODEC_ID_GIF, "gif"},
    {AV_CODEC_ID_TARGA, "tga"},
    {AV_CODEC_ID_TIFF, "tiff"},
    {AV_CODEC_ID_TIFF, "tif"},
    {AV_CODEC_ID_SGI, "sgi"},
    {AV_CODEC_ID_PTX, "ptx"},
    {AV_CODEC_ID_PCX, "pcx"},
    {AV_CODEC_ID_ALIAS_PIX, "pix"},
    {AV_CODEC_ID_SUNRAST, "sun"},
    {AV_CODEC_ID_SUNRAST, "ras"},
    {AV_CODEC_ID_SUNRAST, "rs"},
    {AV_CODEC_ID_SUNRAST, "im1"},
    {AV_CODEC_ID_SUNRAST, "im8"},
    {AV_CODEC_ID_SUNRAST, "im24"},
    {AV_CODEC_ID_SUNRAST, "im32"},
    {AV_CODEC_ID_SUNRAST, "sunras"},
    {AV_CODEC_ID_JPEG2000, "j2c"},
    {AV_CODEC_ID_JPEG2000, "j2k"},
    {AV_CODEC_ID_JPEG2000, "jp2"},
    {AV_CODEC_ID_JPEG2000, "jpc"},
    {AV_CODEC_ID_DPX, "dpx"},
    {AV_CODEC_ID_EXR, "exr"},
    {AV_CODEC_ID_PICTOR, "pic"},
    {AV_CODEC_ID_V210X, "yuv10"},
    {AV_CODEC_ID_XBM, "xbm"},
    {AV_CODEC_ID_XFACE, "xface"},
    {AV_CODEC_ID_XWD, "xwd"},
};
static_assert(std::size(kImageExtensions) == 48);

// Set by RegisterUnicodeProtocol on the loading thread; read by the player's read thread.
std::atomic<bool> gUnicodeProtocolAvailable{false};
// The conversion buffer; one user at a time (see the header).
char gConversionBuffer[kFileNameBufferSize];

using TIOOpen = decltype(AVFormatContext::io_open);
using TIOClose2 = decltype(AVFormatContext::io_close2);
// libavformat's default openers, taken from the first context the hooks are installed on.
std::atomic<TIOOpen> gDefaultIOOpen{nullptr};
std::atomic<TIOClose2> gDefaultIOClose2{nullptr};

// Case-insensitive comparison of ASCII letters only, as av_strcasecmp compares.
bool SameASCIIText(const char* a, const char* b) {
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  for (; *a && *b; ++a, ++b)
    if (lower(static_cast<unsigned char>(*a)) != lower(static_cast<unsigned char>(*b)))
      return false;
  return *a == *b;
}

// True when the name begins with a URL scheme followed by ":" (libavformat's protocol test).
bool HasURLScheme(const char* url) {
  size_t length = strspn(url, kSchemeChars);
  return length > 0 && url[length] == ':';
}

bool StartsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// What a local name opens: a file by its path, or a pipe the user named on purpose ("pipe:",
// "pipe:N" for descriptor N, "pipe:PATH" for a FIFO).
struct TLocalName {
  std::string Path;  // empty for a descriptor
  int Descriptor = -1;
  bool Pipe = false;
};

// The local name a URL spells, as libavformat's file and pipe protocols read them; false for any
// other protocol's URL.
bool ParseLocalName(const char* url, TLocalName* name) {
  if (IsUnicodeURL(url)) {
    name->Path = url + kUnicodeURLPrefixLength;  // the bytes as they are, UTF-8 or not
  } else if (rtl::IsPipeName(url)) {
    const char* rest = url + std::strlen(rtl::kPipeNamePrefix);
    name->Pipe = true;
    const size_t digits = std::strspn(rest, "0123456789");
    if (*rest == 0)
      name->Descriptor = STDIN_FILENO;
    else if (digits == std::strlen(rest))  // a descriptor past INT_MAX is none (EBADF at open)
      name->Descriptor = digits <= 9 ? static_cast<int>(std::strtol(rest, nullptr, 10)) : INT_MAX;
    else
      name->Path = rest;
  } else if (StartsWith(url, kFilePrefix)) {
    name->Path = url + std::strlen(kFilePrefix);
  } else if (HasURLScheme(url)) {
    return false;
  } else {
    name->Path = url;
  }
  return true;
}

// What a file that is no regular file is, for the refusal; nullptr when it may be read as a file.
const char* UnboundedKind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  return nullptr;
}

// The refusal of a file whose reads could wait for ever, logged so that the open's report
// carries it.
int RefuseUnbounded(const std::string& path, const char* kind) {
  if (ff::av_log)
    ff::av_log(nullptr, AV_LOG_ERROR,
               "%s is %s, not a regular file: its reads could wait for ever. To play what a "
               "program writes into it, name it pipe:%s\n",
               path.c_str(), kind, path.c_str());
  return kNotAFileResult;
}

// Opens a local name for reading without ever waiting: a FIFO without writer opens at once, and
// only a pipe named on purpose is kept. Regular files are read as usual; pipes are polled.
int OpenForReading(TUnicodeConnection* connection, const TLocalName& name) {
  int fd = name.Descriptor >= 0
               ? fcntl(name.Descriptor, F_DUPFD_CLOEXEC, 0)
               : open(name.Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return AVERROR(errno);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int error = AVERROR(errno);
    close(fd);
    return error;
  }
  if (S_ISDIR(st.st_mode)) {  // opens, but its first read fails with a bare -1
    close(fd);
    return AVERROR(EISDIR);
  }
  const char* kind = UnboundedKind(st.st_mode);
  if (kind && !name.Pipe) {
    close(fd);
    return RefuseUnbounded(name.Path, kind);
  }
  // A regular file reads as it always has; a pipe keeps its own mode (a FIFO opened here stays
  // non-blocking, an inherited descriptor is shared with others) and is read after poll.
  if (!kind && name.Descriptor < 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  connection->Handle = fd;
  connection->Pipe = kind != nullptr;
  return 0;
}

bool Interrupted(const TUnicodeConnection* connection) {
  const AVIOInterruptCB& cb = connection->Interrupt;
  return cb.callback && cb.callback(cb.opaque) != 0;
}

// Waits until the pipe has bytes or its end, looking at the interrupt callback every slice.
// 0 when it may be read, AVERROR_EXIT when interrupted, a negative AVERROR on failure.
int WaitForPipe(const TUnicodeConnection* connection) {
  for (;;) {
    if (Interrupted(connection)) return AVERROR_EXIT;
    pollfd fds = {connection->Handle, POLLIN, 0};
    const int ready = poll(&fds, 1, kPipeWaitSliceMs);
    if (ready > 0) return 0;
    if (ready < 0 && errno != EINTR) return AVERROR(errno);
  }
}

int ReadPacket(void* opaque, uint8_t* buffer, int size) {
  int result = UnicodeRead(static_cast<TUnicodeConnection*>(opaque), buffer, size);
  return result == 0 ? AVERROR_EOF : result;
}

int WritePacket(void* opaque, uint8_t* buffer, int size) {
  return UnicodeWrite(static_cast<TUnicodeConnection*>(opaque), buffer, size);
}

int64_t SeekPacket(void* opaque, int64_t position, int whence) {
  return UnicodeSeek(static_cast<TUnicodeConnection*>(opaque), position, whence);
}

// Closes and frees a connection.
struct TConnectionDeleter {
  void operator()(TUnicodeConnection* connection) const {
    UnicodeClose(connection);
    delete connection;
  }
};

// io_open of a unicode input: local files through the protocol, other URLs as libavformat would.
int OpenHook(AVFormatContext* s, AVIOContext** pb, const char* url, int flags,
             AVDictionary** options) {
  if (!IsLocalName(url)) return gDefaultIOOpen.load()(s, pb, url, flags, options);
  return UnicodeOpenIO(pb, url, flags, &s->interrupt_callback);
}

int CloseHook(AVFormatContext* s, AVIOContext* pb) {
  if (!IsUnicodeIO(pb)) return gDefaultIOClose2.load()(s, pb);
  UnicodeCloseIO(&pb);
  return 0;
}

void InstallHooks(AVFormatContext* ctx) {
  if (ctx->io_open != OpenHook) {
    TIOOpen expected = nullptr;
    gDefaultIOOpen.compare_exchange_strong(expected, ctx->io_open);
    ctx->io_open = OpenHook;
  }
  if (ctx->io_close2 != CloseHook) {
    TIOClose2 expected = nullptr;
    gDefaultIOClose2.compare_exchange_strong(expected, ctx->io_close2);
    ctx->io_close2 = CloseHook;
  }
}

// True when the demuxer opens its files itself (an image sequence): then no pb is given.
bool DemuxerOpensFiles(const AVInputFormat* format, const std::string& name) {
  if (format) return (format->flags & AVFMT_NOFILE) != 0;
  return ff::av_filename_number_test(name.c_str()) != 0;
}

// Lets the context report the unicode URL it was opened with.
void SetContextURL(AVFormatContext* ctx, const char* url) {
  char* copy = ff::av_strdup(url);
  if (!copy) return;
  ff::av_free(ctx->url);
  ctx->url = copy;
}

}  // namespace

// libavformat's part of the glue; libavutil's (loaded after it in table order) is checked
// when a name is converted or opened.
void RegisterUnicodeProtocol() {
  gUnicodeProtocolAvailable = ff::avio_alloc_context && ff::avio_context_free && ff::avio_flush &&
                              ff::av_filename_number_test && ff::avformat_open_input &&
                              ff::avformat_close_input && ff::avformat_alloc_context &&
                              ff::avformat_free_context;
}

bool UnicodeProtocolAvailable() {
  return gUnicodeProtocolAvailable && ff::avio_alloc_context && ff::av_malloc && ff::av_free &&
         ff::av_freep && ff::av_strdup;
}

int GuessImageCodec(const char* name) {
  if (ff::ff_guess_image2_codec) return ff::ff_guess_image2_codec(name);
  const char* dot = strrchr(name, '.');
  if (!dot) return 0;
  for (const TImageExtension& row : kImageExtensions)
    if (SameASCIIText(dot + 1, row.Extension)) return row.CodecID;
  return 0;
}

bool NeedsUnicode(const std::wstring& name) {
  size_t colon = name.find(L':');
  if (colon != std::wstring::npos) {
    // GCC 12 at -O3 reports an overlapping copy in the string insert that operator+ inlines: a
    // false positive (GCC bug 105329).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    std::string protocol = ":" + rtl::WideToUtf8(name.substr(0, colon)) + ":";
#pragma GCC diagnostic pop
    if (strstr(kPlainProtocols, protocol.c_str())) return false;
  }
  return rtl::AnsiToWide(rtl::WideToAnsi(name)) != name;
}

std::string LocalFileURL(const std::string& name) {
  struct stat info;
  if (HasURLScheme(name.c_str()) && stat(name.c_str(), &info) == 0) return "./" + name;
  return name;
}

const char* FileNameToURL(const std::wstring& name) {
  std::string s = rtl::FileNameToBytes(name);
  if (GuessImageCodec(s.c_str()) != 0) {
    if (UnicodeProtocolAvailable() && NeedsUnicode(name))
      s = kUnicodeURLPrefix + s;
    else
      s = LocalFileURL(rtl::WideToAnsi(name));
  } else {
    s = LocalFileURL(s);
  }
  if (s.size() >= kFileNameBufferSize)
    throw rtl::Exception(
        rtl::Format("File name too long for FFmpeg: %zu bytes converted, at most %zu allowed: %s",
                    s.size(), kFileNameBufferSize - 1, rtl::WideToUtf8(name).c_str()));
  memset(gConversionBuffer, 0, sizeof gConversionBuffer);
  memcpy(gConversionBuffer, s.data(), s.size());
  return gConversionBuffer;
}

bool IsUnicodeURL(const char* url) {
  return strlen(url) > kUnicodeURLPrefixLength &&
         strncmp(url, kUnicodeURLPrefix, kUnicodeURLPrefixLength) == 0;
}

std::wstring DecodeUnicodeURL(const char* url) {
  std::wstring name = rtl::FileNameToWide(url);
  for (int part = 0; part < 2; ++part) {
    size_t colon = name.find(L':');
    if (colon == std::wstring::npos) break;
    name.erase(0, colon + 1);
  }
  return name;
}

std::wstring URLToFileName(const char* url) {
  if (GuessImageCodec(url) == 0) return rtl::FileNameToWide(url);
  if (UnicodeProtocolAvailable() && IsUnicodeURL(url)) return DecodeUnicodeURL(url);
  return rtl::AnsiToWide(url);
}

bool IsLocalName(const char* url) {
  TLocalName name;
  return ParseLocalName(url, &name);
}

int UnicodeOpen(TUnicodeConnection* connection, const char* url, int flags) {
  TLocalName name;
  if (!ParseLocalName(url, &name)) return AVERROR(ENOENT);
  if (!(flags & AVIO_FLAG_WRITE)) return OpenForReading(connection, name);
  if (name.Path.empty()) return AVERROR(EINVAL);  // a descriptor is read only here
  const int mode = (flags & AVIO_FLAG_READ) ? O_RDWR : O_WRONLY;
  // Never waits for a reader: a FIFO without one fails (ENXIO) instead.
  int fd =
      open(name.Path.c_str(), mode | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, kCreatedFileMode);
  if (fd < 0) return AVERROR(errno);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  connection->Handle = fd;
  return 0;
}

int UnicodeRead(TUnicodeConnection* connection, unsigned char* buffer, int size) {
  for (;;) {
    if (connection->Pipe) {
      const int waited = WaitForPipe(connection);
      if (waited < 0) return waited;
    }
    const ssize_t result = read(connection->Handle, buffer, static_cast<size_t>(size));
    if (result >= 0) return static_cast<int>(result);
    if (errno == EINTR || (connection->Pipe && errno == EAGAIN)) continue;
    return kSystemCallFailedResult;
  }
}

int UnicodeWrite(TUnicodeConnection* connection, const unsigned char* buffer, int size) {
  ssize_t result;
  do result = write(connection->Handle, buffer, static_cast<size_t>(size));
  while (result < 0 && errno == EINTR);
  return result < 0 ? kSystemCallFailedResult : static_cast<int>(result);
}

int64_t UnicodeSeek(TUnicodeConnection* connection, int64_t position, int whence) {
  whence &= ~AVSEEK_FORCE;
  if (connection->Pipe) return kSystemCallFailedResult;  // a pipe has no size and no position
  if (whence == AVSEEK_SIZE) {
    struct stat st;
    return fstat(connection->Handle, &st) == 0 ? static_cast<int64_t>(st.st_size)
                                               : kSystemCallFailedResult;
  }
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
    return kSystemCallFailedResult;
  off_t result = lseek(connection->Handle, static_cast<off_t>(position), whence);
  return result < 0 ? kSystemCallFailedResult : static_cast<int64_t>(result);
}

int UnicodeClose(TUnicodeConnection* connection) {
  int result = connection->Handle >= 0 ? close(connection->Handle) : 0;
  connection->Handle = -1;
  return result;
}

int UnicodeOpenIO(AVIOContext** pb, const char* url, int flags, const AVIOInterruptCB* interrupt) {
  *pb = nullptr;
  std::unique_ptr<TUnicodeConnection, TConnectionDeleter> connection(new TUnicodeConnection);
  if (interrupt) connection->Interrupt = *interrupt;
  int result = UnicodeOpen(connection.get(), url, flags);
  if (result < 0) return result;
  TAVMemory buffer(static_cast<uint8_t*>(ff::av_malloc(kIOBufferSize)));
  if (!buffer) return AVERROR(ENOMEM);
  bool writing = (flags & AVIO_FLAG_WRITE) != 0;
  // A pipe gets no seek operation, so that libavformat treats it as a stream.
  *pb = ff::avio_alloc_context(buffer.get(), kIOBufferSize, writing, connection.get(), ReadPacket,
                               writing ? WritePacket : nullptr,
                               connection->Pipe ? nullptr : SeekPacket);
  if (!*pb) return AVERROR(ENOMEM);
  buffer.release();  // the context owns both from here; UnicodeCloseIO frees them
  connection.release();
  return 0;
}

void UnicodeCloseIO(AVIOContext** pb) {
  if (!*pb) return;
  std::unique_ptr<TUnicodeConnection, TConnectionDeleter> connection(
      static_cast<TUnicodeConnection*>((*pb)->opaque));
  if ((*pb)->write_flag) ff::avio_flush(*pb);
  ff::av_freep(&(*pb)->buffer);
  ff::avio_context_free(pb);
}

bool IsUnicodeIO(const AVIOContext* pb) { return pb && pb->read_packet == ReadPacket; }

int UnicodeOpenInput(AVFormatContext** ps, const char* url, const AVInputFormat* format,
                     AVDictionary** options) {
  if (!IsLocalName(url) || !UnicodeProtocolAvailable())
    return ff::avformat_open_input(ps, url, format, options);
  AVFormatContext* ctx = *ps ? *ps : ff::avformat_alloc_context();
  if (!ctx) return AVERROR(ENOMEM);
  // libavformat gets the file's own bytes name of a unicode URL (see the header), any other
  // local name as it is.
  const std::string name = IsUnicodeURL(url) ? std::string(url + kUnicodeURLPrefixLength) : url;
  InstallHooks(ctx);
  AVIOContext* pb = nullptr;
  if (!ctx->pb && !DemuxerOpensFiles(format, name)) {
    int result = UnicodeOpenIO(&pb, url, AVIO_FLAG_READ, &ctx->interrupt_callback);
    if (result < 0) {
      ff::avformat_free_context(ctx);
      *ps = nullptr;
      return result;
    }
    ctx->pb = pb;  // a caller-supplied pb: libavformat marks it custom and never closes it
  }
  *ps = ctx;
  int result = ff::avformat_open_input(ps, name.c_str(), format, options);
  if (result < 0) {
    UnicodeCloseIO(&pb);
    return result;
  }
  if (IsUnicodeURL(url)) SetContextURL(*ps, url);
  return result;
}

void UnicodeCloseInput(AVFormatContext** ps) {
  if (!*ps) return;
  AVIOContext* pb = (*ps)->pb;
  bool ownIO = IsUnicodeIO(pb) && ((*ps)->flags & AVFMT_FLAG_CUSTOM_IO);
  ff::avformat_close_input(ps);
  if (ownIO) UnicodeCloseIO(&pb);
}
