// The option set, the codec-option filter, the error texts and the format converter.
// See FFUtils.h for threads.
#include "ffruntime/FFUtils.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "ffruntime/FFBindings.h"
#include "rtl/Exception.h"
#include "rtl/Format.h"

namespace {

// Builds the per-stream option dictionaries handed to FFmpeg, turns error codes into readable
// text, and converts pictures to and from a 32-bit bitmap. Option filtering runs per stream:
// FindStreamInfoOptions calls FilterCodecOptions for each one and takes back everything allocated
// if one of them throws. The converter revolves around its current picture: PictureToBitmap sets
// it, the two copy methods move pixels between it and the bitmap, and BitmapToPicture converts it
// to another format. So a drawing pass runs PictureToBitmap, then edits the bitmap, then
// CopyFromBitmap, then BitmapToPicture. FFmpeg is reached through the ff:: entry points, and the
// cleanup helpers test theirs before calling.
constexpr int kPlaceholderSize = 16;  // the option set's placeholder scaler context
constexpr int kBitsPerWord = 32;
// The scaler's vector code writes whole blocks of 16 pixels, past the end of a row whose width
// is not a multiple of 16 (and past the buffer on the last row): its output rows are padded to
// 64 bytes, 16 pixels of 32 bits.
constexpr int kScalerRowAlign = 64;

void FreeDictionary(AVDictionary*& dictionary) {
  // The entry point is tested because TFFOptions calls this from its destructor, which may run
  // with no library bound. The pointer is cleared on either path, so freeing twice does nothing.
  if (ff::av_dict_free) ff::av_dict_free(&dictionary);
  dictionary = nullptr;
}

// A dictionary built up by FilterCodecOptions; freed unless it is handed out.
struct TDictionaryBuilder {
  AVDictionary* Dictionary = nullptr;
  // Covers the exception path of FilterCodecOptions: a bad specifier in a later key must not leak
  // the entries already collected.
  ~TDictionaryBuilder() { FreeDictionary(Dictionary); }
  // The exchange leaves null behind, so the destructor that runs right after has nothing to free
  // and the caller owns the dictionary.
  AVDictionary* Release() { return std::exchange(Dictionary, nullptr); }
};

// The stream kind's option prefix and flag.
void StreamKind(const AVStream* st, char& prefix, int& flags) {
  // The kind flag is ORed onto the bits the caller has already set, so the encoding or decoding
  // flag survives. For example, a video stream being read ends with the decoding and video flags
  // and the prefix 'v'.
  switch (st->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
      prefix = 'v';
      flags |= AV_OPT_FLAG_VIDEO_PARAM;
      break;
    case AVMEDIA_TYPE_AUDIO:
      prefix = 'a';
      flags |= AV_OPT_FLAG_AUDIO_PARAM;
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      prefix = 's';
      flags |= AV_OPT_FLAG_SUBTITLE_PARAM;
      break;
    default:
      // A zero prefix switches off the prefixed-name branch in FilterCodecOptions; flags then keep
      // only the encoding or decoding bit.
      prefix = 0;
      break;
  }
}

bool FindOption(const AVClass* const* cls, const char* key, int flags) {
  // With AV_OPT_SEARCH_FAKE_OBJ the lookup needs only a pointer to an AVClass pointer, not a live
  // codec context, so options can be checked before any codec is opened. An option counts as found
  // only if it carries all the bits in flags: a video-only option is not found for an audio
  // stream.
  return ff::av_opt_find(const_cast<const AVClass**>(cls), key, nullptr, flags,
                         AV_OPT_SEARCH_FAKE_OBJ) != nullptr;
}

}  // namespace

// ---- TFFOptions ----

void TFFOptions::Init() {
  // Clearing first lets Init run repeatedly without leaking, but it also drops the four
  // dictionaries, so they have to be filled after Init, not before.
  Clear();
  // SwsFlags is read at this moment; changing the field later does not alter a context already
  // made. The pointer is raw and owned by this object until Clear.
  SwsOptionsContext = ff::sws_getContext(kPlaceholderSize, kPlaceholderSize, AV_PIX_FMT_YUV420P,
                                         kPlaceholderSize, kPlaceholderSize, AV_PIX_FMT_YUV420P,
                                         static_cast<int>(SwsFlags), nullptr, nullptr, nullptr);
}

void TFFOptions::Clear() {
  // Each pointer is nulled after its release, which makes Clear repeatable: Init, an explicit call
  // and the destructor can follow one another.
  if (SwsOptionsContext && ff::sws_freeContext) ff::sws_freeContext(SwsOptionsContext);
  SwsOptionsContext = nullptr;
  FreeDictionary(SwrOptions);
  FreeDictionary(FormatOptions);
  FreeDictionary(CodecOptions);
  FreeDictionary(ResampleOptions);
}

// ---- codec options ----

int CheckStreamSpecifier(AVFormatContext* s, AVStream* st, const char* spec) {
  return ff::avformat_match_stream_specifier(s, st, spec);
}

AVDictionary* FilterCodecOptions(AVDictionary* options, AVCodecID codecId, AVFormatContext* s,
                                 AVStream* st, const AVCodec* codec) {
  // An output format is present on a context used for muxing, so its streams are matched against
  // encoder options; otherwise decoder options apply. StreamKind adds the media type to this value
  // below.
  int flags = s->oformat ? AV_OPT_FLAG_ENCODING_PARAM : AV_OPT_FLAG_DECODING_PARAM;
  // A codec passed in wins over the lookup by id. The lookup may still give null, which the filter
  // loop handles by not filtering on option names.
  if (!codec)
    codec = s->oformat ? ff::avcodec_find_encoder(codecId) : ff::avcodec_find_decoder(codecId);
  const AVClass* cc = ff::avcodec_get_class();
  char prefix = 0;
  StreamKind(st, prefix, flags);

  TDictionaryBuilder result;
  const AVDictionaryEntry* entry = nullptr;
  // Passing the previous entry back resumes the walk after it, so options must stay unchanged
  // during the loop; matches go into a separate dictionary.
  while ((entry = ff::av_dict_get(options, "", entry, AV_DICT_IGNORE_SUFFIX))) {
    // Works on a copy because the specifier is cut off below, and the caller's dictionary is used
    // again for the other streams.
    std::string key = entry->key;
    const auto colon = key.find(':');
    if (colon != std::string::npos) {
      // The text after the first colon is the stream specifier. With "skip_frame:v", "v" is tested
      // against the stream: a video stream matches and the key becomes "skip_frame", while an
      // audio stream gives 0 and skips the entry. A negative result aborts the whole filter
      // instead of dropping one option.
      const int match = CheckStreamSpecifier(s, st, key.c_str() + colon + 1);
      if (match < 0) throw rtl::Exception("invalid stream specification");
      if (match == 0) continue;
      key.resize(colon);
    }
    // Accepts a name known to the generic codec class or to this codec's private class. The null
    // test on codec comes before codec->priv_class is read, and without a codec every entry whose
    // specifier matches passes under its own name.
    if (FindOption(&cc, key.c_str(), flags) || !codec ||
        (codec->priv_class && FindOption(&codec->priv_class, key.c_str(), flags))) {
      // Flags of 0 make a later entry replace an earlier one of the same name. "skip_frame" and
      // "skip_frame:v" both end up as "skip_frame" for a video stream, and whichever comes later
      // in the dictionary wins.
      ff::av_dict_set(&result.Dictionary, key.c_str(), entry->value, 0);
    } else if (prefix && key.size() > 1 && key[0] == prefix &&
               FindOption(&cc, key.c_str() + 1, flags)) {
      // Stores the name without its kind letter: for a video stream, "vskip_frame" becomes
      // "skip_frame" if that is a generic option. The length test above keeps a lone "v" from
      // being looked up as an empty name.
      ff::av_dict_set(&result.Dictionary, key.c_str() + 1, entry->value, 0);
    }
  }
  return result.Release();
}

AVDictionary** FindStreamInfoOptions(AVFormatContext* s, AVDictionary* codecOptions) {
  // Null is a valid argument for avformat_find_stream_info, so a caller can pass this result on
  // without a special case.
  if (s->nb_streams == 0) return nullptr;
  // The array must start zeroed. If filtering throws at stream 1 of 3, the cleanup walks all three
  // slots, frees the first and finds null in the others.
  auto** options =
      static_cast<AVDictionary**>(ff::av_mallocz_array(s->nb_streams, sizeof(AVDictionary*)));
  if (!options) {
    ff::av_log(nullptr, AV_LOG_ERROR, "Could not alloc memory for stream options.\n");
    return nullptr;
  }
  try {
    for (unsigned i = 0; i < s->nb_streams; ++i)
      options[i] = FilterCodecOptions(codecOptions, s->streams[i]->codecpar->codec_id, s,
                                      s->streams[i], nullptr);
  } catch (...) {
    // The exception skips the return, so this is the last point where the array is reachable.
    FreeStreamInfoOptions(options, s->nb_streams);
    throw;
  }
  return options;
}

// streamCount must be the number of streams when the array was made. avformat_find_stream_info can
// add streams to the context, so a caller has to save the count beforehand; a larger one would
// read past the end. The dictionaries go before the array that holds their pointers.
void FreeStreamInfoOptions(AVDictionary** options, unsigned streamCount) {
  if (!options) return;
  for (unsigned i = 0; i < streamCount; ++i) FreeDictionary(options[i]);
  if (ff::av_free) ff::av_free(options);
}

// ---- error texts ----

// FFmpeg's codes, then the negative POSIX numbers (most network ones followed by the Windows
// Sockets number of the same meaning), then the Windows Sockets codes without a POSIX
// counterpart. Searched from the top; the first row with the code wins.
const std::array<TErrorText, kErrorTextCount> ErrorTexts = {{
    {AVERROR_BSF_NOT_FOUND, "Bitstream filter not found"},
    {AVERROR_BUG, "Internal bug, should not have happened"},
    {AVERROR_BUG2, "Internal bug, should not have happened"},
    {AVERROR_BUFFER_TOO_SMALL, "Buffer too small"},
    {AVERROR_DECODER_NOT_FOUND, "Decoder not found"},
    {AVERROR_DEMUXER_NOT_FOUND, "Demuxer not found"},
    {AVERROR_ENCODER_NOT_FOUND, "Encoder not found"},
    {AVERROR_EOF, "End of file"},
    {AVERROR_EXIT, "Immediate exit requested"},
    {AVERROR_EXTERNAL, "Generic error in an external library"},
    {AVERROR_FILTER_NOT_FOUND, "Filter not found"},
    {AVERROR_INVALIDDATA, "Invalid data found when processing input"},
    {AVERROR_MUXER_NOT_FOUND, "Muxer not found"},
    {AVERROR_OPTION_NOT_FOUND, "Option not found"},
    {AVERROR_PATCHWELCOME, "Not yet implemented in FFmpeg, patches welcome"},
    {AVERROR_PROTOCOL_NOT_FOUND, "Protocol not found"},
    {AVERROR_STREAM_NOT_FOUND, "Stream not found"},
    {AVERROR_UNKNOWN, "Unknown error occurred"},
    {AVERROR_EXPERIMENTAL,
     "Requested feature is flagged experimental. Set strict_std_compliance if you really want to "
     "use it."},
    {AVERROR_INPUT_CHANGED,
     "Input changed between calls. Reconfiguration is required. (can be OR-ed with "
     "AVERROR_OUTPUT_CHANGED)"},
    {AVERROR_OUTPUT_CHANGED,
     "Output changed between calls. Reconfiguration is required. (can be OR-ed with "
     "AVERROR_INPUT_CHANGED)"},
    {AVERROR_HTTP_BAD_REQUEST, "HTTP or RTSP error: bad request(400)"},
    {AVERROR_HTTP_UNAUTHORIZED, "HTTP or RTSP error: unauthorized(401)"},
    {AVERROR_HTTP_FORBIDDEN, "HTTP or RTSP error: forbidden(403)"},
    {AVERROR_HTTP_NOT_FOUND, "HTTP or RTSP error: not found(404)"},
    {AVERROR_HTTP_OTHER_4XX, "HTTP or RTSP error: other error(4xx)"},
    {AVERROR_HTTP_SERVER_ERROR, "HTTP or RTSP error: server error(5xx)"},
    {-2, "No such file or directory"},
    {-3, "No such process"},
    {-4, "Interrupted function call"},
    {-10004, "Interrupted function call"},
    {-4, "Interrupted function call"},
    {-10004, "Interrupted function call"},
    {-5, "I/O error"},
    {-6, "No such device or address"},
    {-7, "Argument list too long"},
    {-8, "Exec format error"},
    {-9, "Bad file number"},
    {-10009, "Bad file number"},
    {-10, "No child processes"},
    {-11, "Resource temporarily unavailable / Try again"},
    {-12, "Not enough space / Out of memory"},
    {-13, "Permission denied"},
    {-10013, "Permission denied"},
    {-14, "Bad address"},
    {-10014, "Bad address"},
    {-15, "Block device required"},
    {-16, "Device or resource busy"},
    {-17, "File exists"},
    {-18, "Cross-device link"},
    {-19, "No such device"},
    {-20, "Not a directory"},
    {-21, "Is a directory"},
    {-22, "Invalid argument / Invalid data found when processing input"},
    {-10022, "Invalid argument / Invalid data found when processing input"},
    {-23, "Too many open files in system / File table overflow"},
    {-24, "Too many open files"},
    {-10024, "Too many open files"},
    {-25, "Inappropriate I/O control operation / Not a typewriter"},
    {-26, "Text file busy"},
    {-27, "File too large"},
    {-28, "No space left on device"},
    {-29, "Illegal seek"},
    {-30, "Read-only file system"},
    {-31, "Too many links"},
    {-32, "Broken pipe"},
    {-33, "Math argument out of domain of func"},
    {-34, "Math result not representable"},
    {-35, "Resource deadlock would occur"},
    {-36, "File name too long"},
    {-10063, "File name too long"},
    {-37, "No record locks available"},
    {-38, "Function not implemented"},
    {-39, "Directory not empty"},
    {-10066, "Directory not empty"},
    {-40, "Too many symbolic links encountered"},
    {-10062, "Too many symbolic links encountered"},
    {-43, "Identifier removed"},
    {-44, "Channel number out of range"},
    {-45, "Level 2 not synchronized"},
    {-46, "Level 3 halted"},
    {-47, "Level 3 reset"},
    {-48, "Link number out of range"},
    {-49, "Protocol driver not attached"},
    {-50, "No CSI structure available"},
    {-51, "Level 2 halted"},
    {-52, "Invalid exchange"},
    {-53, "Invalid request descriptor"},
    {-54, "Exchange full"},
    {-55, "No anode"},
    {-56, "Invalid request code"},
    {-57, "Invalid slot"},
    {-59, "Bad font file format"},
    {-60, "Device not a stream"},
    {-61, "No data available"},
    {-62, "Timer expired"},
    {-63, "Out of streams resources"},
    {-64, "Machine is not on the network"},
    {-65, "Package not installed"},
    {-66, "Object is remote"},
    {-10071, "Object is remote"},
    {-67, "Link has been severed"},
    {-68, "Advertise error"},
    {-69, "Srmount error"},
    {-70, "Communication error on send"},
    {-71, "Protocol error"},
    {-72, "Multihop attempted"},
    {-73, "RFS specific error"},
    {-74, "Not a data message"},
    {-75, "Value too large for defined data type"},
    {-76, "Name not unique on network"},
    {-77, "File descriptor in bad state"},
    {-78, "Remote address changed"},
    {-79, "Can not access a needed shared library"},
    {-80, "Accessing a corrupted shared library"},
    {-81, ".lib section in a.out corrupted"},
    {-82, "Attempting to link in too many shared libraries"},
    {-83, "Cannot exec a shared library directly"},
    {-84, "Illegal byte sequence"},
    {-85, "Interrupted system call should be restarted"},
    {-86, "Streams pipe error"},
    {-87, "Too many users"},
    {-10068, "Too many users"},
    {-88, "Socket operation on non-socket"},
    {-10038, "Socket operation on non-socket"},
    {-89, "Destination address required"},
    {-10039, "Destination address required"},
    {-90, "Message too long"},
    {-10040, "Message too long"},
    {-91, "Protocol wrong type for socket"},
    {-10041, "Protocol wrong type for socket"},
    {-92, "Protocol not available"},
    {-10042, "Protocol not available"},
    {-93, "Protocol not supported"},
    {-10043, "Protocol not supported"},
    {-94, "Socket type not supported"},
    {-10044, "Socket type not supported"},
    {-95, "Operation not supported on transport endpoint"},
    {-10045, "Operation not supported on transport endpoint"},
    {-96, "Protocol family not supported"},
    {-10046, "Protocol family not supported"},
    {-97, "Address family not supported by protocol"},
    {-10047, "Address family not supported by protocol"},
    {-98, "Address already in use"},
    {-10048, "Address already in use"},
    {-99, "Cannot assign requested address"},
    {-10049, "Cannot assign requested address"},
    {-100, "Network is down"},
    {-10050, "Network is down"},
    {-101, "Network is unreachable"},
    {-10051, "Network is unreachable"},
    {-102, "Network dropped connection because of reset"},
    {-10052, "Network dropped connection because of reset"},
    {-103, "Software caused connection abort"},
    {-10053, "Software caused connection abort"},
    {-104, "Connection reset by peer"},
    {-10054, "Connection reset by peer"},
    {-105, "No buffer space available"},
    {-10055, "No buffer space available"},
    {-106, "Transport endpoint is already connected"},
    {-10056, "Transport endpoint is already connected"},
    {-107, "Transport endpoint is not connected"},
    {-10057, "Transport endpoint is not connected"},
    {-108, "Cannot send after transport endpoint shutdown"},
    {-10058, "Cannot send after transport endpoint shutdown"},
    {-109, "Too many references: cannot splice"},
    {-10059, "Too many references: cannot splice"},
    {-110, "Connection timed out"},
    {-10060, "Connection timed out"},
    {-111, "Connection refused"},
    {-10061, "Connection refused"},
    {-112, "Host is down"},
    {-10064, "Host is down"},
    {-113, "No route to host"},
    {-10065, "No route to host"},
    {-114, "Operation already in progress"},
    {-10037, "Operation already in progress"},
    {-115, "Operation now in progress"},
    {-10036, "Operation now in progress"},
    {-116, "Stale NFS file handle"},
    {-10070, "Stale NFS file handle"},
    {-117, "Structure needs cleaning"},
    {-118, "Not a XENIX named type file"},
    {-119, "No XENIX semaphores available"},
    {-120, "Is a named type file"},
    {-121, "Remote I/O error"},
    {-122, "Quota exceeded"},
    {-10069, "Quota exceeded"},
    {-123, "No medium found"},
    {-124, "Wrong medium type"},
    {-125, "Operation Canceled"},
    {-126, "Required key not available"},
    {-127, "Key has expired"},
    {-128, "Key has been revoked"},
    {-129, "Key was rejected by service"},
    {-130, "Owner died"},
    {-131, "State not recoverable"},
    {-10035, "WSAEWOULDBLOCK"},
    {-10067, "WSAEPROCLIM"},
    {-10101, "WSAEDISCON"},
    {-10091, "WSASYSNOTREADY"},
    {-10092, "WSAVERNOTSUPPORTED"},
    {-10093, "WSANOTINITIALISED"},
    {-11001, "WSAHOST_NOT_FOUND"},
    {-11002, "WSATRY_AGAIN"},
    {-11003, "WSANO_RECOVERY"},
    {-11004, "WSANO_DATA"},
    {-10102, "WSAENOMORE"},
    {-10103, "WSAECANCELLED"},
    {-10104, "WSAEINVALIDPROCTABLE"},
    {-10105, "WSAEINVALIDPROVIDER"},
    {-10106, "WSAEPROVIDERFAILEDINIT"},
    {-10107, "WSASYSCALLFAILURE"},
    {-10108, "WSASERVICE_NOT_FOUND"},
    {-10109, "WSATYPE_NOT_FOUND"},
    {-10110, "WSA_E_NO_MORE"},
    {-10111, "WSA_E_CANCELLED"},
    {-10112, "WSAEREFUSED"},
}};

// Codes are compared as they come, sign included: -12 finds a row, while 12 falls through to
// "Error number 12 occurred". With a context, a failed allocation reads "Cannot allocate the RGB
// picture: Not enough space / Out of memory".
std::string ErrorText(const std::string& context, int32_t code) {
  const auto row = std::find_if(ErrorTexts.begin(), ErrorTexts.end(),
                                [code](const TErrorText& r) { return r.Code == code; });
  const std::string text = row != ErrorTexts.end() ? std::string(row->Text)
                                                   : rtl::Format("Error number %d occurred", code);
  return context.empty() ? text : context + ": " + text;
}

// ---- TFormatConverter ----

TAVPicture PictureOf(const AVFrame* frame) {
  // Only plane pointers and line sizes are copied, never pixels, so the result is usable only as
  // long as the frame keeps its buffers.
  TAVPicture picture;
  for (size_t i = 0; i < picture.data.size(); ++i) {
    picture.data[i] = frame->data[i];
    picture.linesize[i] = frame->linesize[i];
  }
  return picture;
}

TFormatConverter::TFormatConverter() : FBitmap(std::make_unique<rtl::TBitmap>()) {
  // A clear brush keeps text drawn on the canvas from painting a filled background over the
  // picture.
  FBitmap->Canvas().Brush.Style = rtl::bsClear;
}

TFormatConverter::~TFormatConverter() = default;

int TFormatConverter::BitmapRowSize(int width) const {
  // Rounds the row up to whole 32-bit words and returns bytes. A width of 5 at 32 bits gives (160
  // + 31) / 32 = 5 words, so 20 bytes.
  return (width * FBitsPerPixel + kBitsPerWord - 1) / kBitsPerWord * (kBitsPerWord / 8);
}

bool TFormatConverter::NeedsConversion(const TAVPicture& picture, AVPixelFormat format, int width,
                                       int height) const {
  // The row size must match exactly, not just be large enough. A BGRA picture 640 pixels wide is
  // used directly with a line size of 2560, but one padded to 2624 is converted although its
  // pixels are already in the right format.
  return format != FAVFormat || width % 2 != 0 || height % 2 != 0 ||
         picture.linesize[0] != BitmapRowSize(width);
}

bool TFormatConverter::UpdateContext(TSwsContextPtr& context, int width, int height,
                                     AVPixelFormat source, AVPixelFormat destination) {
  // The scaler aborts the process on a format it cannot handle, so ask it first.
  if (ff::sws_isSupportedInput(source) <= 0 || ff::sws_isSupportedOutput(destination) <= 0) {
    // Drops the context of an earlier format so that a failed update leaves null, not a context
    // for other parameters.
    context.reset();
    return false;
  }
  // sws_getCachedContext returns the same context when the parameters are unchanged; otherwise it
  // frees the one passed in and makes another. Ownership therefore has to leave the smart pointer
  // through release first, or the old context would be freed twice. Source and destination sizes
  // are equal, so only the pixel format changes.
  context.reset(ff::sws_getCachedContext(context.release(), width, height, source, width, height,
                                         destination, static_cast<int>(FSwsFlags), nullptr, nullptr,
                                         nullptr));
  return context != nullptr;
}

bool TFormatConverter::PictureToBitmap(const TAVPicture& picture, AVPixelFormat format, int width,
                                       int height, bool copy) {
  // The bitmap is resized before conversion is tried, so after a failure it already has the new
  // size. The copy methods rely on it matching the current picture, since they take their row
  // count from it.
  FBitmap->SetSize(width, height);
  if (!NeedsConversion(picture, format, width, height)) {
    // No pixels are copied here: the current picture shares the caller's planes. They must stay
    // valid until the last copy or conversion, and CopyFromBitmap will write straight into them.
    FCurrent = picture;
    FHasCurrent = true;
  } else if (!ConvertToRGB(picture, format, width, height)) {
    return false;
  }
  if (copy) CopyToBitmap();
  return true;
}

bool TFormatConverter::ConvertToRGB(const TAVPicture& picture, AVPixelFormat format, int width,
                                    int height) {
  // Reset before the buffer is touched, since the old current picture may point into memory that
  // is about to be replaced. The early returns below then leave no current picture behind.
  FHasCurrent = false;
  const int size = ff::av_image_get_buffer_size(FAVFormat, width, height, kScalerRowAlign);
  if (size < 0) {
    FErrorText = ::ErrorText("Cannot size the RGB picture", size);
    return false;
  }
  // The buffer grows but never shrinks. A 1920 x 1080 picture needs 7680 * 1080 = 8294400 bytes; a
  // following 1366 x 768 one, with rows padded from 5464 to 5504 bytes, needs 4227072 and reuses
  // it.
  if (!FBuffer || FBufferSize < static_cast<size_t>(size)) {
    FBuffer.reset(static_cast<uint8_t*>(ff::av_malloc(static_cast<size_t>(size))));
    FBufferSize = FBuffer ? static_cast<size_t>(size) : 0;
    if (!FBuffer) {
      FErrorText = ::ErrorText("Cannot allocate the RGB picture", AVERROR(ENOMEM));
      return false;
    }
  }
  // Recomputed on every call because the size, and with it the line size, may change while the
  // buffer stays. The alignment must equal the one used for sizing, or the rows would not fit the
  // allocation.
  ff::av_image_fill_arrays(FRGBPicture.data.data(), FRGBPicture.linesize.data(), FBuffer.get(),
                           FAVFormat, width, height, kScalerRowAlign);
  if (!UpdateContext(FToRGBContext, width, height, format, FAVFormat)) {
    FErrorText = "Cannot initialize the toRGB conversion context";
    return false;
  }
  ff::sws_scale(FToRGBContext.get(), picture.data.data(), picture.linesize.data(), 0, height,
                FRGBPicture.data.data(), FRGBPicture.linesize.data());
  // Set only after the scaler has run, so a current picture always has its pixels in place. It
  // points into FBuffer and lasts until the next conversion.
  FCurrent = FRGBPicture;
  FHasCurrent = true;
  return true;
}

void TFormatConverter::CopyToBitmap() {
  KVX_ASSERT(FHasCurrent, "No current picture");
  // The two row sizes can differ because converted rows are padded: a width of 100 gives 448 bytes
  // in the buffer for 400 bytes of pixels. Taking the smaller keeps each copy inside both rows,
  // and going row by row lets each side keep its own spacing.
  const size_t rowBytes = std::min<size_t>(FCurrent.linesize[0], FBitmap->BytesPerLine());
  for (int row = 0; row < FBitmap->Height(); ++row)
    std::memcpy(FBitmap->ScanLine(row), FCurrent.data[0] + row * FCurrent.linesize[0], rowBytes);
}

void TFormatConverter::CopyFromBitmap() {
  KVX_ASSERT(FHasCurrent, "No current picture");
  // The reverse of CopyToBitmap, with the same limit; padding beyond the copied bytes keeps its
  // old content. The target is the converter's buffer, or the caller's own planes when
  // PictureToBitmap needed no conversion.
  const size_t rowBytes = std::min<size_t>(FCurrent.linesize[0], FBitmap->BytesPerLine());
  for (int row = 0; row < FBitmap->Height(); ++row)
    std::memcpy(FCurrent.data[0] + row * FCurrent.linesize[0], FBitmap->ScanLine(row), rowBytes);
}

bool TFormatConverter::BitmapToPicture(const TAVPicture& destination, AVPixelFormat format,
                                       int width, int height) {
  KVX_ASSERT(FHasCurrent, "No current picture");
  // Uses a context separate from the one for the other direction, so alternating between them for
  // each picture does not rebuild either.
  if (!UpdateContext(FFromRGBContext, width, height, FAVFormat, format)) {
    FErrorText = "Cannot initialize the fromRGB conversion context";
    return false;
  }
  // Reads the current picture, not the bitmap: drawing on the bitmap reaches the destination only
  // after CopyFromBitmap. Width and height must be those given to PictureToBitmap, and the
  // destination planes must already be allocated for them.
  ff::sws_scale(FFromRGBContext.get(), FCurrent.data.data(), FCurrent.linesize.data(), 0, height,
                destination.data.data(), destination.linesize.data());
  return true;
}
