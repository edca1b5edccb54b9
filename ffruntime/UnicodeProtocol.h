// File names for FFmpeg, and the project's own file protocol ("unicode"), which opens and reads
// every local file the player plays without ever waiting without a bound.
//
// The player's file names are wide strings. FileNameToURL turns one into the byte name given to
// FFmpeg: UTF-8 for ordinary media files; for names FFmpeg's image-sequence reader handles,
// either the locale's multibyte ("ANSI") form or, when that cannot carry the name, a unicode
// URL "unicode:utf8:<name in UTF-8>". URLToFileName is the reverse (the decoder uses it to find
// the file of an open input).
//
// FFmpeg 5.1 exports no protocol registration, so the protocol's five operations (open, read,
// write, seek, close on POSIX files) are reached through a custom AVIOContext. The player opens
// and closes its input with UnicodeOpenInput / UnicodeCloseInput, drop-in replacements for
// avformat_open_input / avformat_close_input that behave exactly like them for other protocols'
// URLs (http:, concat: ...). Local names are the protocol's: a unicode URL, a plain path,
// "file:PATH", and the pipes a user names on purpose: "pipe:" (standard input), "pipe:N"
// (descriptor N) and "pipe:PATH" (a FIFO). Their reads are bounded:
//   - opening never waits (a FIFO without writer opens at once);
//   - a FIFO, socket or character device named as a file is refused (AVERROR(EPERM)) with an
//     error-level FFmpeg log line that says what it is and how to name it as a pipe;
//   - a pipe is read after poll, in slices that look at the context's interrupt callback, so a
//     pipe whose writer stalls or never comes gives AVERROR_EXIT as soon as the player stops.
// For a local name, UnicodeOpenInput:
//   - installs io_open / io_close2 hooks on the context, so that every file the demuxer opens
//     (each picture of an image sequence) is read through the protocol's operations;
//   - for a demuxer that reads one file, opens it through the protocol itself and hands it to
//     FFmpeg as the context's pb (a custom I/O context that UnicodeCloseInput frees);
//   - gives FFmpeg the file's bytes name (file names are bytes here, and the image-sequence
//     reader needs a real name to find the numbered pictures) and afterwards sets the context's
//     url back to a unicode URL, so that URLToFileName(ctx->url) answers the wide name.
// Wide file names carry any byte string (rtl::FileNameToWide): a name that is not UTF-8 opens.
//
// Threads: FileNameToURL writes one process-wide buffer; convert and use its result on one
// thread at a time (the player's read thread) and copy it to keep it. Everything else is
// reentrant; connections share no state.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "ffruntime/FFDeleters.h"

// The prefix of a unicode URL.
constexpr const char* kUnicodeURLPrefix = "unicode:utf8:";
// Room of the conversion buffer, including the terminating zero: every path the system accepts,
// also as a unicode URL.
constexpr size_t kFileNameBufferSize = PATH_MAX + std::char_traits<char>::length(kUnicodeURLPrefix);

// Called by the loader each time libavformat has been loaded: makes the protocol available
// when the entry points of the custom I/O context are bound. No protocol record is handed to
// ffurl_register_protocol even where a libavformat exports it: the record's layout is private
// to each FFmpeg build, and the I/O context serves the same names.
void RegisterUnicodeProtocol();
bool UnicodeProtocolAvailable();

// The name for avformat_open_input, in the conversion buffer (valid until the next call).
// Raises rtl::Exception when the converted name does not fit the buffer.
const char* FileNameToURL(const std::wstring& name);
// A byte name for FFmpeg that opens the local file of that name: a relative name that spells a
// URL scheme ("concat:a|b", "pipe:0", "file:x") and names an existing file gets "./" in front,
// so that FFmpeg opens the file instead of that protocol. Other names stay as they are.
std::string LocalFileURL(const std::string& name);
// The wide file name of a name made by FileNameToURL.
std::wstring URLToFileName(const char* url);
// The codec id (AVCodecID) of an image file name by its extension, 0 when it names no image.
int GuessImageCodec(const char* name);
// True when the locale's multibyte form cannot carry the name and it is no protocol URL.
bool NeedsUnicode(const std::wstring& name);
// True for "unicode:utf8:" followed by at least one byte.
bool IsUnicodeURL(const char* url);
// The file name inside a unicode URL.
std::wstring DecodeUnicodeURL(const char* url);

// The result of opening, as a file, a FIFO, socket or character device.
constexpr int kNotAFileResult = AVERROR(EPERM);

// The protocol's connection: the open file's descriptor (-1 when closed), whether it is a pipe
// (read after poll, no seeking) and the interrupt callback its reads look at (none: never).
struct TUnicodeConnection {
  int Handle = -1;
  bool Pipe = false;
  AVIOInterruptCB Interrupt{};
};

// True for the local names the protocol serves (see above), false for other protocols' URLs.
bool IsLocalName(const char* url);

// The five operations, in FFmpeg's conventions. open: a local name (see above), flags
// AVIO_FLAG_READ / _WRITE; reading opens an existing file only and never waits, writing creates
// or replaces a file (a FIFO without reader fails); a negative AVERROR (AVERROR(ENOENT) for a
// missing file, kNotAFileResult for a pipe named as a file) on failure.
// read / write: bytes moved (0 at the end of the file; the I/O context reports AVERROR_EOF
// then), -1 on failure; a pipe read waits for bytes with poll and answers AVERROR_EXIT once the
// interrupt callback asks. seek: whence SEEK_SET / SEEK_CUR / SEEK_END or AVSEEK_SIZE (the
// file's size); the new position or -1 (always for a pipe).
int UnicodeOpen(TUnicodeConnection* connection, const char* url, int flags);
int UnicodeRead(TUnicodeConnection* connection, unsigned char* buffer, int size);
int UnicodeWrite(TUnicodeConnection* connection, const unsigned char* buffer, int size);
int64_t UnicodeSeek(TUnicodeConnection* connection, int64_t position, int whence);
int UnicodeClose(TUnicodeConnection* connection);

// A custom I/O context over the protocol for a local name (flags as for UnicodeOpen), whose
// reads look at interrupt (nullptr: none). 0 or a negative AVERROR; UnicodeCloseIO frees it and
// sets *pb to nullptr.
int UnicodeOpenIO(AVIOContext** pb, const char* url, int flags,
                  const AVIOInterruptCB* interrupt = nullptr);
void UnicodeCloseIO(AVIOContext** pb);
bool IsUnicodeIO(const AVIOContext* pb);

// avformat_open_input for a name made by FileNameToURL (see above). *ps may hold a context
// from avformat_alloc_context (its interrupt callback and flags are kept) or nullptr; on
// failure the context is freed and *ps is nullptr, as with avformat_open_input.
int UnicodeOpenInput(AVFormatContext** ps, const char* url, const AVInputFormat* format,
                     AVDictionary** options);
// avformat_close_input that also frees the custom I/O context of a unicode input.
void UnicodeCloseInput(AVFormatContext** ps);
// An input opened with UnicodeOpenInput, closed with UnicodeCloseInput.
using TUnicodeInputPtr =
    std::unique_ptr<AVFormatContext,
                    ffdeleters::TFreeByAddress<AVFormatContext, UnicodeCloseInput>>;
