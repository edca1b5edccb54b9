// File-name conversion for FFmpeg and the "unicode" protocol on POSIX files, with the custom
// I/O context and the io_open / io_close2 hooks that carry it into libavformat.
// FileNameToURL runs on the player's read thread; the protocol operations on whichever thread
// libavformat reads on; the hooks' saved default openers are written once and only read after.
#include "ffruntime/UnicodeProtocol.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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
constexpr int kOpenFailedResult = AVERROR(ENOENT);  // "No such file or directory"
constexpr int kSystemCallFailedResult = -1;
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
    {AV_CODEC_ID_MJPEG, "jpeg"},          {AV_CODEC_ID_MJPEG, "jpg"},
    {AV_CODEC_ID_MJPEG, "jps"},           {AV_CODEC_ID_LJPEG, "ljpg"},
    {AV_CODEC_ID_JPEGLS, "jls"},          {AV_CODEC_ID_PNG, "png"},
    {AV_CODEC_ID_PNG, "pns"},             {AV_CODEC_ID_PNG, "mng"},
    {AV_CODEC_ID_PPM, "ppm"},             {AV_CODEC_ID_PPM, "pnm"},
    {AV_CODEC_ID_PGM, "pgm"},             {AV_CODEC_ID_PGMYUV, "pgmyuv"},
    {AV_CODEC_ID_PBM, "pbm"},             {AV_CODEC_ID_PAM, "pam"},
    {AV_CODEC_ID_MPEG1VIDEO, "mpg1-img"}, {AV_CODEC_ID_MPEG2VIDEO, "mpg2-img"},
    {AV_CODEC_ID_MPEG4, "mpg4-img"},      {AV_CODEC_ID_FFV1, "ffv1-img"},
    {AV_CODEC_ID_RAWVIDEO, "y"},          {AV_CODEC_ID_RAWVIDEO, "raw"},
    {AV_CODEC_ID_BMP, "bmp"},             {AV_CODEC_ID_GIF, "gif"},
    {AV_CODEC_ID_TARGA, "tga"},           {AV_CODEC_ID_TIFF, "tiff"},
    {AV_CODEC_ID_TIFF, "tif"},            {AV_CODEC_ID_SGI, "sgi"},
    {AV_CODEC_ID_PTX, "ptx"},             {AV_CODEC_ID_PCX, "pcx"},
    {AV_CODEC_ID_ALIAS_PIX, "pix"},       {AV_CODEC_ID_SUNRAST, "sun"},
    {AV_CODEC_ID_SUNRAST, "ras"},         {AV_CODEC_ID_SUNRAST, "rs"},
    {AV_CODEC_ID_SUNRAST, "im1"},         {AV_CODEC_ID_SUNRAST, "im8"},
    {AV_CODEC_ID_SUNRAST, "im24"},        {AV_CODEC_ID_SUNRAST, "im32"},
    {AV_CODEC_ID_SUNRAST, "sunras"},      {AV_CODEC_ID_JPEG2000, "j2c"},
    {AV_CODEC_ID_JPEG2000, "j2k"},        {AV_CODEC_ID_JPEG2000, "jp2"},
    {AV_CODEC_ID_JPEG2000, "jpc"},        {AV_CODEC_ID_DPX, "dpx"},
    {AV_CODEC_ID_EXR, "exr"},             {AV_CODEC_ID_PICTOR, "pic"},
    {AV_CODEC_ID_V210X, "yuv10"},         {AV_CODEC_ID_XBM, "xbm"},
    {AV_CODEC_ID_XFACE, "xface"},         {AV_CODEC_ID_XWD, "xwd"},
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

// The file's bytes name in a unicode URL.
std::string UnicodeURLPath(const char* url) { return rtl::WideToUtf8(DecodeUnicodeURL(url)); }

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
  if (HasURLScheme(url)) return gDefaultIOOpen.load()(s, pb, url, flags, options);
  std::string unicodeURL = std::string(kUnicodeURLPrefix) + url;
  return UnicodeOpenIO(pb, unicodeURL.c_str(), flags);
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
  std::string s = rtl::WideToUtf8(name);
  if (GuessImageCodec(s.c_str()) != 0) {
    if (UnicodeProtocolAvailable() && NeedsUnicode(name))
      s = kUnicodeURLPrefix + s;
    else
      s = LocalFileURL(rtl::WideToAnsi(name));
  } else {
    s = LocalFileURL(s);
  }
  if (s.size() >= kFileNameBufferSize)
    throw rtl::Exception(rtl::Format(
        "File name too long for FFmpeg: %zu bytes converted, at most %zu allowed: %s", s.size(),
        kFileNameBufferSize - 1, rtl::WideToUtf8(name).c_str()));
  memset(gConversionBuffer, 0, sizeof gConversionBuffer);
  memcpy(gConversionBuffer, s.data(), s.size());
  return gConversionBuffer;
}

bool IsUnicodeURL(const char* url) {
  return strlen(url) > kUnicodeURLPrefixLength &&
         strncmp(url, kUnicodeURLPrefix, kUnicodeURLPrefixLength) == 0;
}

std::wstring DecodeUnicodeURL(const char* url) {
  std::wstring name = rtl::Utf8ToWide(url);
  for (int part = 0; part < 2; ++part) {
    size_t colon = name.find(L':');
    if (colon == std::wstring::npos) break;
    name.erase(0, colon + 1);
  }
  return name;
}

std::wstring URLToFileName(const char* url) {
  if (GuessImageCodec(url) == 0) return rtl::Utf8ToWide(url);
  if (UnicodeProtocolAvailable() && IsUnicodeURL(url)) return DecodeUnicodeURL(url);
  return rtl::AnsiToWide(url);
}

int UnicodeOpen(TUnicodeConnection* connection, const char* url, int flags) {
  int mode;
  if ((flags & AVIO_FLAG_READ_WRITE) == AVIO_FLAG_READ_WRITE)
    mode = O_RDWR | O_CREAT | O_TRUNC;
  else if (flags & AVIO_FLAG_WRITE)
    mode = O_WRONLY | O_CREAT | O_TRUNC;
  else
    mode = O_RDONLY;
  int fd = open(UnicodeURLPath(url).c_str(), mode | O_CLOEXEC, kCreatedFileMode);
  if (fd < 0) return kOpenFailedResult;
  connection->Handle = fd;
  return 0;
}

int UnicodeRead(TUnicodeConnection* connection, unsigned char* buffer, int size) {
  ssize_t result;
  do result = read(connection->Handle, buffer, static_cast<size_t>(size));
  while (result < 0 && errno == EINTR);
  return result < 0 ? kSystemCallFailedResult : static_cast<int>(result);
}

int UnicodeWrite(TUnicodeConnection* connection, const unsigned char* buffer, int size) {
  ssize_t result;
  do result = write(connection->Handle, buffer, static_cast<size_t>(size));
  while (result < 0 && errno == EINTR);
  return result < 0 ? kSystemCallFailedResult : static_cast<int>(result);
}

int64_t UnicodeSeek(TUnicodeConnection* connection, int64_t position, int whence) {
  whence &= ~AVSEEK_FORCE;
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

int UnicodeOpenIO(AVIOContext** pb, const char* url, int flags) {
  *pb = nullptr;
  std::unique_ptr<TUnicodeConnection, TConnectionDeleter> connection(new TUnicodeConnection);
  int result = UnicodeOpen(connection.get(), url, flags);
  if (result < 0) return result;
  TAVMemory buffer(static_cast<uint8_t*>(ff::av_malloc(kIOBufferSize)));
  if (!buffer) return AVERROR(ENOMEM);
  bool writing = (flags & AVIO_FLAG_WRITE) != 0;
  *pb = ff::avio_alloc_context(buffer.get(), kIOBufferSize, writing, connection.get(), ReadPacket,
                               writing ? WritePacket : nullptr, SeekPacket);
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
  if (!IsUnicodeURL(url) || !UnicodeProtocolAvailable())
    return ff::avformat_open_input(ps, url, format, options);
  AVFormatContext* ctx = *ps ? *ps : ff::avformat_alloc_context();
  if (!ctx) return AVERROR(ENOMEM);
  std::string name = UnicodeURLPath(url);
  InstallHooks(ctx);
  AVIOContext* pb = nullptr;
  if (!ctx->pb && !DemuxerOpensFiles(format, name)) {
    int result = UnicodeOpenIO(&pb, url, AVIO_FLAG_READ);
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
  SetContextURL(*ps, url);
  return result;
}

void UnicodeCloseInput(AVFormatContext** ps) {
  if (!*ps) return;
  AVIOContext* pb = (*ps)->pb;
  bool ownIO = IsUnicodeIO(pb) && ((*ps)->flags & AVFMT_FLAG_CUSTOM_IO);
  ff::avformat_close_input(ps);
  if (ownIO) UnicodeCloseIO(&pb);
}
