// Probing one file through the runtime layer, and the report formats.
#include "tools/probe/ProbeReport.h"

#include <memory>

#include "ffruntime/FFBindings.h"
#include "ffruntime/FFDecode.h"
#include "ffruntime/FFUtils.h"
#include "ffruntime/UnicodeProtocol.h"
#include "rtl/Exception.h"
#include "rtl/Format.h"
#include "rtl/SysUtils.h"

namespace {

// The reported fields in their order.
struct TField {
  const char* Name;
  // A pointer to member, so one table serves every result: result.*field.Value reads the field
  // from the result at hand.
  int64_t TProbeResult::*Value;
};
// Both report formats walk this table, so a row added here appears in the plain and the JSON
// output alike, in this order.
constexpr TField Fields[] = {
    {"FileSize", &TProbeResult::FileSize},
    {"StreamCount", &TProbeResult::StreamCount},
    {"ProgramCount", &TProbeResult::ProgramCount},
    {"VideoStreamCount", &TProbeResult::VideoStreamCount},
    {"AudioStreamCount", &TProbeResult::AudioStreamCount},
    {"SubtitleStreamCount", &TProbeResult::SubtitleStreamCount},
    {"FirstVideoStream", &TProbeResult::FirstVideoStream},
    {"FirstAudioStream", &TProbeResult::FirstAudioStream},
    {"FirstSubtitleStream", &TProbeResult::FirstSubtitleStream},
    {"Duration", &TProbeResult::Duration},
};

// The name given to FFmpeg: the player's conversion of the file's wide name, which carries any
// byte string (a name that is no UTF-8, copied from another system, too).
std::string NameForFFmpeg(const std::string& fileName) {
  return FileNameToURL(rtl::FileNameToWide(fileName));
}

// Opens the file; a negative FFmpeg code on failure.
int OpenInput(const std::string& fileName, TUnicodeInputPtr& input) {
  // On success input owns the open context. On failure the return value is negative, and input may
  // still hold a context if only the stream search failed.
  AVFormatContext* context = nullptr;
  int result = UnicodeOpenInput(&context, NameForFFmpeg(fileName).c_str(), nullptr, nullptr);
  if (result < 0) return result;
  // Ownership is handed over before the stream search, so that a failure there still leaves the
  // context to be released by input.
  input.reset(context);
  result = ff::avformat_find_stream_info(context, nullptr);
  return result < 0 ? result : 0;
}

// The decoder only borrows the context, which ProbeFile's input keeps owning; hence it is detached
// at the end, before the decoder is destroyed.
void Describe(AVFormatContext* context, TProbeResult& result) {
  TFFDecoder decoder;
  decoder.SetFormatContext(context);
  result.FileSize = decoder.FileSize();
  result.StreamCount = decoder.StreamCount();
  result.ProgramCount = decoder.ProgramCount();
  result.VideoStreamCount = decoder.VideoStreamCount();
  result.AudioStreamCount = decoder.AudioStreamCount();
  result.SubtitleStreamCount = decoder.SubtitleStreamCount();
  result.FirstVideoStream = decoder.FirstVideoStream();
  result.FirstAudioStream = decoder.FirstAudioStream();
  result.FirstSubtitleStream = decoder.FirstSubtitleStream();
  // AV_NOPTS_VALUE is the smallest 64-bit integer; it is mapped to the -1 that the report uses for
  // an unknown duration. Known values are already in microseconds, FFmpeg's AV_TIME_BASE unit.
  result.Duration = context->duration == AV_NOPTS_VALUE ? -1 : context->duration;
  decoder.SetFormatContext(nullptr);
}

// A JSON string of text; bytes that are no UTF-8 become U+FFFD, as JSON text must be UTF-8.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : rtl::WideToUtf8(rtl::Utf8ToWide(text))) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      out += rtl::Format("\\u%04x", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

// An open failure or an rtl::Exception ends up in Error instead of reaching the caller, so one bad
// file does not stop a run over several. The input lives inside the try block and is released on
// either path.
TProbeResult ProbeFile(const std::string& fileName) {
  TProbeResult result;
  result.File = fileName;
  try {
    TUnicodeInputPtr input;
    const int code = OpenInput(fileName, input);
    if (code < 0)
      result.Error = ErrorText(fileName, code);
    else
      Describe(input.get(), result);
  } catch (const rtl::Exception& e) {
    result.Error = fileName + ": " + e.Message();
  }
  return result;
}

// Error is not looked at here: a failed result would print its unset fields as -1, so the caller
// has to sort those out first.
std::string FormatPlain(const TProbeResult& result) {
  std::string text = "File=" + result.File + "\n";
  for (const TField& field : Fields)
    text += rtl::Format("%s=%lld\n", field.Name, static_cast<long long>(result.*field.Value));
  return text;
}

std::string FormatJson(const std::vector<TProbeResult>& results) {
  std::string text = "[";
  for (size_t i = 0; i < results.size(); ++i) {
    const TProbeResult& result = results[i];
    text += i == 0 ? "\n  {" : ",\n  {";
    text += "\"File\": " + JsonString(result.File);
    // A failed file keeps its place in the array, with the error text instead of the numbers.
    if (!result.Error.empty()) {
      text += ", \"Error\": " + JsonString(result.Error);
    } else {
      for (const TField& field : Fields)
        text +=
            rtl::Format(", \"%s\": %lld", field.Name, static_cast<long long>(result.*field.Value));
    }
    text += "}";
  }
  // With no results the text is "[]" and a newline; otherwise the closing bracket gets a line of
  // its own.
  return text + (results.empty() ? "]\n" : "\n]\n");
}
