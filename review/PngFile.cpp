// PNG files: see PngFile.h.
#include "review/PngFile.h"

#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "rtl/Bitmap.h"
#include "rtl/Exception.h"
#include "rtl/Format.h"

namespace {

constexpr int kRgbBytes = 3;
constexpr int kRgbaBytes = 4;  // what the simplified reader hands out

// What a write met: the system's error of the write that failed (ENOSPC on a full disk, EFBIG
// past a file size limit), libpng's own message otherwise. libpng would print its messages to
// standard error; they are kept here and end up in the exception's text.
struct TPngWrite {
  FILE* File = nullptr;
  int SystemError = 0;
  std::string Message;
};

TPngWrite& WriteOf(png_structp png) { return *static_cast<TPngWrite*>(png_get_io_ptr(png)); }

void WriteData(png_structp png, png_bytep data, size_t length) {
  TPngWrite& write = WriteOf(png);
  if (std::fwrite(data, 1, length, write.File) == length) return;
  write.SystemError = errno;
  png_error(png, "write failed");
}

void FlushData(png_structp png) {
  TPngWrite& write = WriteOf(png);
  if (std::fflush(write.File) == 0) return;
  write.SystemError = errno;
  png_error(png, "write failed");
}

void OnPngError(png_structp png, png_const_charp message) {
  auto* write = static_cast<TPngWrite*>(png_get_error_ptr(png));
  if (write->Message.empty()) write->Message = message;
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// libpng reports a failure by a long jump back into the function that set it up; the writer
// keeps every C++ object with a destructor outside that function.
bool WriteRows(TPngWrite& write, int width, int height, const std::vector<png_bytep>& rows,
               std::vector<png_text>& text) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &write, OnPngError, OnPngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &write, WriteData, FlushData);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!text.empty()) png_set_text(png, info, text.data(), static_cast<int>(text.size()));
  png_write_info(png, info);
  png_write_image(png, const_cast<png_bytepp>(rows.data()));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Why a snapshot could not be written, in words a person can act on.
std::string WriteFailureText(const std::string& path, const TPngWrite& write) {
  const int error = write.SystemError;
  if (error == ENOSPC || error == EDQUOT)
    return rtl::Format(
        "Cannot write \"%s\": %s (the disk is full: free some space, or save the snapshots "
        "elsewhere)",
        path.c_str(), std::strerror(error));
  if (error == EFBIG)
    return rtl::Format(
        "Cannot write \"%s\": %s (past the size a file may have here: see ulimit -f, or save "
        "elsewhere)",
        path.c_str(), std::strerror(error));
  if (error) return rtl::Format("Cannot write \"%s\": %s", path.c_str(), std::strerror(error));
  return rtl::Format("Cannot write \"%s\": the PNG encoder failed (%s)", path.c_str(),
                     write.Message.empty() ? "no reason given" : write.Message.c_str());
}

// The chunks of text, pointing into text's strings.
std::vector<png_text> TextChunks(const TPngText& text) {
  std::vector<png_text> chunks;
  for (const auto& [keyword, value] : text) {
    png_text chunk{};
    chunk.compression = PNG_ITXT_COMPRESSION_NONE;
    chunk.key = const_cast<char*>(keyword.c_str());
    chunk.text = const_cast<char*>(value.c_str());
    chunk.itxt_length = value.size();
    chunks.push_back(chunk);
  }
  return chunks;
}

// The file's pixels as RGBA rows, top row first, through libpng's simplified reader.
bool ReadRgba(const std::string& path, int& width, int& height, std::vector<png_byte>& pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGBA;
  pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return true;
}

}  // namespace

void LoadPngAsBitmap(const std::string& path, rtl::TBitmap& bitmap) {
  int width = 0, height = 0;
  std::vector<png_byte> pixels;
  if (!ReadRgba(path, width, height, pixels))
    throw rtl::Exception(rtl::Format("Cannot read \"%s\": no PNG file there", path.c_str()));
  bitmap.SetSize(width, height);
  for (int y = 0; y < height; ++y) {
    const png_byte* source =
        &pixels[static_cast<size_t>(y) * static_cast<size_t>(width) * kRgbaBytes];
    uint8_t* target = bitmap.ScanLine(y);
    for (int x = 0; x < width; ++x, source += kRgbaBytes, target += rtl::TBitmap::kBytesPerPixel) {
      target[0] = source[2];
      target[1] = source[1];
      target[2] = source[0];
      target[3] = source[3];
    }
  }
}

void SaveBitmapAsPng(const rtl::TBitmap& bitmap, const std::string& path, const TPngText& text) {
  const int width = bitmap.Width();
  const int height = bitmap.Height();
  if (width <= 0 || height <= 0)
    throw rtl::Exception(
        rtl::Format("Cannot save \"%s\": the snapshot holds no picture", path.c_str()));
  // Top row first, B G R A turned into R G B.
  std::vector<png_byte> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) *
                               kRgbBytes);
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    const uint8_t* source = bitmap.ScanLine(y);
    png_bytep target = &pixels[static_cast<size_t>(y) * static_cast<size_t>(width) * kRgbBytes];
    rows[static_cast<size_t>(y)] = target;
    for (int x = 0; x < width; ++x, source += rtl::TBitmap::kBytesPerPixel, target += kRgbBytes) {
      target[0] = source[2];
      target[1] = source[1];
      target[2] = source[0];
    }
  }
  TPngWrite write;
  write.File = std::fopen(path.c_str(), "wb");
  if (!write.File)
    throw rtl::Exception(
        rtl::Format("Cannot write \"%s\": %s", path.c_str(), std::strerror(errno)));
  // Only a regular file this write made or replaced is removed after a failure: the path may
  // name a device.
  struct stat status {};
  const bool regular = fstat(fileno(write.File), &status) == 0 && S_ISREG(status.st_mode);
  std::vector<png_text> chunks = TextChunks(text);
  bool written = WriteRows(write, width, height, rows, chunks);
  if (written && std::fflush(write.File) != 0) {
    written = false;
    write.SystemError = errno;
  }
  if (std::fclose(write.File) != 0 && written) {
    written = false;
    write.SystemError = errno;
  }
  if (!written) {
    if (regular) std::remove(path.c_str());
    throw rtl::Exception(WriteFailureText(path, write));
  }
}
