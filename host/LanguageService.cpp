// The host's language service: see LanguageService.h.
#include "host/LanguageService.h"

#include <cstring>

#include <algorithm>
#include <fstream>

#include "rtl/Exception.h"
#include "rtl/Format.h"
#include "rtl/SysUtils.h"

namespace {

// Keeps a map from caption keys to display texts, filled with English texts at construction and
// then extended or overridden line by line from a UTF-8 file. Translate looks a key up there and
// falls back to the key, so a caller gets something to show even when no text was supplied.
struct TCaption {
  const wchar_t* Key;
  const wchar_t* Text;
};
constexpr TCaption kBuiltInCaptions[] = {
    {L"_Settings", L"Settings"},
    {L"_Deinterlace", L"Deinterlace"},
    {L"_CodecsConfiguration", L"Codecs configuration"},
    {L"_Devices", L"Devices"},
    {L"_Kinovex", L"Kinovex"},
    {L"_FFKinovex", L"FFKinovex"},
};

constexpr char kKeySeparator = '=';

bool IsSkipped(const std::string& line) { return line.empty() || line[0] == '#' || line[0] == ';'; }

// Editors may save the file with a UTF-8 byte-order mark, which is no part of the first key.
constexpr const char* kUtf8Bom = "\xEF\xBB\xBF";

}  // namespace

TLanguageService::TLanguageService() {
  for (const TCaption& caption : kBuiltInCaptions) FTexts[caption.Key] = caption.Text;
}

void TLanguageService::LoadFile(const std::string& path) {
  // Opening a FIFO or device would block the host.
  const std::string kind = rtl::NotRegularFileReason(path);
  if (!kind.empty())
    throw rtl::Exception(
        rtl::Format("Cannot read language file \"%s\": it %s", path.c_str(), kind.c_str()));
  std::ifstream in(path);
  if (!in) throw rtl::Exception(rtl::Format("Cannot read language file \"%s\"", path.c_str()));
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (number == 1 && line.rfind(kUtf8Bom, 0) == 0) line.erase(0, std::strlen(kUtf8Bom));
    // Trimming drops control bytes: a file of NULs (a binary file named by mistake) would read
    // as an empty language.
    const auto control = std::find_if(line.begin(), line.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r';
    });
    if (control != line.end())
      throw rtl::Exception(
          rtl::Format("Language file \"%s\", line %d: control byte 0x%02X; it is no text file "
                      "(name a file of key=text lines)",
                      path.c_str(), number, static_cast<unsigned char>(*control)));
    line = rtl::Trim(line);
    if (IsSkipped(line)) continue;
    const size_t separator = line.find(kKeySeparator);
    const std::string key =
        separator == std::string::npos ? "" : rtl::Trim(line.substr(0, separator));
    if (key.empty())
      throw rtl::Exception(
          rtl::Format("Language file \"%s\", line %d: expected key=text", path.c_str(), number));
    FTexts[rtl::Utf8ToWide(key)] = rtl::Utf8ToWide(rtl::Trim(line.substr(separator + 1)));
  }
}

void TLanguageService::Translate(const std::wstring& key, std::wstring& text) {
  auto found = FTexts.find(key);
  text = found != FTexts.end() ? found->second : key;
}
