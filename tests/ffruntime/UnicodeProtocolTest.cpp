// File names for FFmpeg and the unicode protocol: the conversions and their buffer limit, the
// five operations on real files, and opening the generated image sequence in its non-ASCII
// folder through the custom I/O context. The process runs in the "C" locale, whose multibyte
// form carries ASCII only, so non-ASCII image names need the protocol.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "TestLibraries.h"
#include "ffruntime/UnicodeProtocol.h"
#include "rtl/Exception.h"
#include "rtl/Format.h"
#include "rtl/SysUtils.h"
#include "tests/common/ScratchFolder.h"

namespace {

constexpr int64_t kSparseFileSize = 5000000000;

std::string TempPath(const char* name) {
  return rtl::Format("%s/unicode-%d-%s", ::testing::TempDir().c_str(), getpid(), name);
}

std::string UnicodeURL(const std::string& path) { return kUnicodeURLPrefix + path; }

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

struct TFileState {
  bool Exists;
  off_t Size;
  timespec Modified;
};

TFileState StateOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return {false, 0, {}};
  return {true, st.st_size, st.st_mtim};
}

class UnicodeProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BindTestLibraries();
    ASSERT_TRUE(UnicodeProtocolAvailable());  // made available by loading libavformat
  }
};

TEST_F(UnicodeProtocolTest, NamesAreConvertedForFFmpegAndBack) {
  struct TCase {
    const wchar_t* Name;
    std::string Expected;
    bool RoundTrips;
  };
  const TCase cases[] = {
      // Video names go in UTF-8 unchanged, whatever their characters.
      {L"/data/Видео/clip.mkv", "/data/\u0412\u0438\u0434\u0435\u043e/clip.mkv", true},
      // Image names the locale cannot carry become unicode URLs.
      {L"/data/Видео/img%03d.png", UnicodeURL("/data/\u0412\u0438\u0434\u0435\u043e/img%03d.png"),
       true},
      {L"file:/s\u00e9q/a.PNG", UnicodeURL("file:/s\u00e9q/a.PNG"), true},
      // Plain image names go in the locale's form.
      {L"/data/plain/img%03d.png", "/data/plain/img%03d.png", true},
      // Listed protocols never become unicode URLs; the locale replaces what it lacks.
      {L"http://host/\u00e9.png", "http://host/?.png", false},
      {L"pipe:\u00e9.jpg", "pipe:?.jpg", false},
  };
  for (const TCase& c : cases) {
    std::string url = FileNameToURL(c.Name);
    EXPECT_EQ(url, c.Expected);
    if (c.RoundTrips) {
      EXPECT_EQ(URLToFileName(url.c_str()), c.Name) << url;
    }
  }
  EXPECT_FALSE(NeedsUnicode(L"udp:\u00e9"));
  EXPECT_TRUE(NeedsUnicode(L"/s\u00e9q"));
  EXPECT_FALSE(NeedsUnicode(L"/plain"));
}

TEST_F(UnicodeProtocolTest, ANameWhoseConversionDoesNotFitTheBufferIsRefused) {
  const std::string tail = ".mkv";
  const std::pair<size_t, bool> cases[] = {
      {kFileNameBufferSize - 1, true},  // the terminating zero still fits
      {kFileNameBufferSize, false},
      {3 * kFileNameBufferSize, false}};
  for (auto [bytes, fits] : cases) {
    std::wstring name(bytes - tail.size(), L'a');
    name += rtl::Utf8ToWide(tail);
    if (fits) {
      EXPECT_EQ(strlen(FileNameToURL(name)), bytes);
    } else {
      try {
        FileNameToURL(name);
        ADD_FAILURE() << bytes << " bytes were accepted";
      } catch (const rtl::Exception& e) {
        EXPECT_NE(e.Message().find("too long"), std::string::npos) << e.Message();
      }
    }
  }
  // Two-byte characters: within the player's name limit, beyond the buffer in UTF-8.
  std::wstring cyrillic(PATH_MAX / 2 + 10, L'\u0416');
  EXPECT_THROW(FileNameToURL(L"/" + cyrillic + L".mkv"), rtl::Exception);
}

// A relative name that spells a protocol but names a local file is given to FFmpeg as that file;
// without such a file the name stays a URL.
TEST_F(UnicodeProtocolTest, LocalFilesThatSpellAProtocolStayFiles) {
  const kvxtest::TScratchFolder folder("protocol-names");
  const std::string previous = rtl::GetCurrentDir();
  ASSERT_EQ(0, chdir(folder.Path().c_str()));
  const struct {
    const wchar_t* Name;
    bool Exists;
    std::string Expected;
  } cases[] = {{L"concat:a|b", true, "./concat:a|b"},
               {L"pipe:0", true, "./pipe:0"},
               {L"file:x.mp4", true, "./file:x.mp4"},
               {L"frame:%03d.png", true, "./frame:%03d.png"},
               {L"http:missing.mp4", false, "http:missing.mp4"},
               {L"plain.mp4", true, "plain.mp4"}};
  for (const auto& c : cases) {
    if (c.Exists) WriteFile(rtl::WideToUtf8(c.Name), "x");
    EXPECT_EQ(FileNameToURL(c.Name), c.Expected);
  }
  EXPECT_EQ(LocalFileURL("pipe:0"), "./pipe:0");
  EXPECT_EQ(LocalFileURL("pipe:1"), "pipe:1");
  ASSERT_EQ(0, chdir(previous.c_str()));
}

TEST_F(UnicodeProtocolTest, ImageCodecsAreGuessedByTheLastExtension) {
  const std::pair<const char*, int> cases[] = {{"a.png", AV_CODEC_ID_PNG},
                                               {"b.JPEG", AV_CODEC_ID_MJPEG},
                                               {"c.xwd", AV_CODEC_ID_XWD},
                                               {"d.mpg1-img", AV_CODEC_ID_MPEG1VIDEO},
                                               {"e.mkv", 0},
                                               {"noextension", 0},
                                               {"dir.png/file", 0},
                                               {"a.png.mp4", 0}};
  for (auto [name, codec] : cases) EXPECT_EQ(GuessImageCodec(name), codec) << name;
}

TEST_F(UnicodeProtocolTest, OpeningForReadingNeverCreatesOrChangesTheFile) {
  std::string missing = TempPath("missing.png");
  TUnicodeConnection connection;
  EXPECT_EQ(UnicodeOpen(&connection, UnicodeURL(missing).c_str(), AVIO_FLAG_READ), AVERROR(ENOENT));
  EXPECT_FALSE(StateOf(missing).Exists);

  std::string existing = TempPath("existing.png");
  WriteFile(existing, "content");
  TFileState before = StateOf(existing);
  ASSERT_EQ(UnicodeOpen(&connection, UnicodeURL(existing).c_str(), AVIO_FLAG_READ), 0);
  unsigned char buffer[16] = {};
  EXPECT_EQ(UnicodeWrite(&connection, buffer, 4), -1);
  EXPECT_EQ(UnicodeRead(&connection, buffer, sizeof buffer), 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 7), "content");
  EXPECT_EQ(UnicodeRead(&connection, buffer, sizeof buffer), 0);
  EXPECT_EQ(UnicodeSeek(&connection, 3, SEEK_SET), 3);
  EXPECT_EQ(UnicodeRead(&connection, buffer, 2), 2);
  EXPECT_EQ(UnicodeSeek(&connection, -1, SEEK_END), 6);
  EXPECT_EQ(UnicodeSeek(&connection, 0, 7), -1);
  UnicodeClose(&connection);
  TFileState after = StateOf(existing);
  EXPECT_EQ(after.Size, before.Size);
  EXPECT_EQ(after.Modified.tv_sec, before.Modified.tv_sec);
  EXPECT_EQ(after.Modified.tv_nsec, before.Modified.tv_nsec);

  // Writing creates or replaces.
  ASSERT_EQ(UnicodeOpen(&connection, UnicodeURL(existing).c_str(), AVIO_FLAG_WRITE), 0);
  EXPECT_EQ(UnicodeWrite(&connection, reinterpret_cast<const unsigned char*>("new"), 3), 3);
  UnicodeClose(&connection);
  EXPECT_EQ(StateOf(existing).Size, 3);
  std::remove(existing.c_str());
}

TEST_F(UnicodeProtocolTest, SizeQueryOfALargeSparseFileAnswersItsSize) {
  std::string path = TempPath("sparse.raw");
  int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, kSparseFileSize), 0);
  close(fd);
  std::string url = UnicodeURL(path);

  TUnicodeConnection connection;
  ASSERT_EQ(UnicodeOpen(&connection, url.c_str(), AVIO_FLAG_READ), 0);
  EXPECT_EQ(UnicodeSeek(&connection, 0, AVSEEK_SIZE), kSparseFileSize);
  EXPECT_EQ(UnicodeSeek(&connection, 0, SEEK_END), kSparseFileSize);
  UnicodeClose(&connection);

  AVIOContext* pb = nullptr;
  ASSERT_EQ(UnicodeOpenIO(&pb, url.c_str(), AVIO_FLAG_READ), 0);
  EXPECT_TRUE(IsUnicodeIO(pb));
  EXPECT_EQ(ff::avio_size(pb), kSparseFileSize);
  EXPECT_EQ(ff::avio_seek(pb, kSparseFileSize - 1, SEEK_SET), kSparseFileSize - 1);
  unsigned char byte = 0xFF;
  EXPECT_EQ(ff::avio_read(pb, &byte, 1), 1);
  EXPECT_EQ(byte, 0);
  UnicodeCloseIO(&pb);
  EXPECT_EQ(pb, nullptr);
  std::remove(path.c_str());
}

// The generated image sequence lies in a folder whose name the "C" locale cannot carry.
class UnicodeInputTest : public UnicodeProtocolTest {
 protected:
  void SetUp() override {
    UnicodeProtocolTest::SetUp();
    FFolder = rtl::Utf8ToWide(KVX_MEDIA_DIR "/s\u00e9quence-\u00fc/");
    if (!rtl::FileExists(rtl::WideToUtf8(FFolder) + "frame-0000.png"))
      GTEST_SKIP() << "the generated image sequence is missing";
  }

  // Opens a name through the conversion and counts its packets.
  int CountPackets(const std::wstring& name, AVFormatContext** ps) {
    std::string url = FileNameToURL(name);
    EXPECT_TRUE(IsUnicodeURL(url.c_str())) << url;
    *ps = ff::avformat_alloc_context();
    int result = UnicodeOpenInput(ps, url.c_str(), nullptr, nullptr);
    if (result < 0) return result;
    EXPECT_EQ(URLToFileName((*ps)->url), name);
    EXPECT_GE(ff::avformat_find_stream_info(*ps, nullptr), 0);
    TPacketPtr packet(ff::av_packet_alloc());
    int count = 0;
    while (ff::av_read_frame(*ps, packet.get()) >= 0) {
      ++count;
      ff::av_packet_unref(packet.get());
    }
    return count;
  }

  std::wstring FFolder;
};

TEST_F(UnicodeInputTest, TheImageSequenceOpensThroughTheProtocol) {
  std::string url = FileNameToURL(FFolder + L"frame-%04d.png");
  AVFormatContext* direct = nullptr;
  EXPECT_LT(ff::avformat_open_input(&direct, url.c_str(), nullptr, nullptr), 0)
      << "FFmpeg itself has no unicode protocol";

  AVFormatContext* ctx = nullptr;
  EXPECT_EQ(CountPackets(FFolder + L"frame-%04d.png", &ctx), 10);
  ASSERT_NE(ctx, nullptr);
  ASSERT_EQ(ctx->nb_streams, 1u);
  EXPECT_EQ(ctx->streams[0]->codecpar->codec_id, AV_CODEC_ID_PNG);
  EXPECT_EQ(ctx->streams[0]->codecpar->width, 320);
  AVFormatContext* plain = ff::avformat_alloc_context();
  EXPECT_NE(ctx->io_open, plain->io_open) << "the pictures are not opened through the protocol";
  ff::avformat_free_context(plain);
  UnicodeCloseInput(&ctx);
  EXPECT_EQ(ctx, nullptr);
}

TEST_F(UnicodeInputTest, ASinglePictureIsReadThroughACustomIOContext) {
  AVFormatContext* ctx = nullptr;
  EXPECT_EQ(CountPackets(FFolder + L"frame-0003.png", &ctx), 1);
  ASSERT_NE(ctx, nullptr);
  EXPECT_TRUE(IsUnicodeIO(ctx->pb));
  UnicodeCloseInput(&ctx);
  EXPECT_EQ(ctx, nullptr);
}

TEST_F(UnicodeInputTest, AMissingFileFailsWithNoSuchFile) {
  for (const wchar_t* name : {L"missing.png", L"missing-%04d.png"}) {
    AVFormatContext* ctx = nullptr;
    EXPECT_EQ(CountPackets(FFolder + name, &ctx), AVERROR(ENOENT)) << name;
    EXPECT_EQ(ctx, nullptr);
  }
}

}  // namespace

namespace {

int gInterruptAsked = 0;
int AskInterrupt(void*) { return gInterruptAsked; }

}  // namespace

// Local names whose reads could wait for ever: a FIFO or a device named as a file is refused at
// once; a FIFO named as a pipe opens without a writer, and its read waits only until the
// interrupt callback asks; a pipe descriptor reads what was written, then its end.
TEST_F(UnicodeProtocolTest, ReadsThatCouldWaitForEverAreRefusedOrInterruptible) {
  const std::string fifo = TempPath("lonely.fifo");
  unlink(fifo.c_str());
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  for (const std::string& name :
       {fifo, "file:" + fifo, UnicodeURL(fifo), std::string("/dev/zero")}) {
    TUnicodeConnection connection;
    EXPECT_EQ(kNotAFileResult, UnicodeOpen(&connection, name.c_str(), AVIO_FLAG_READ)) << name;
    EXPECT_EQ(-1, connection.Handle) << name;
  }
  TUnicodeConnection folder;
  EXPECT_EQ(AVERROR(EISDIR), UnicodeOpen(&folder, ::testing::TempDir().c_str(), AVIO_FLAG_READ));
  EXPECT_EQ(-1, folder.Handle);
  TUnicodeConnection lonely;
  lonely.Interrupt = {AskInterrupt, nullptr};
  ASSERT_EQ(0, UnicodeOpen(&lonely, ("pipe:" + fifo).c_str(), AVIO_FLAG_READ));
  unsigned char buffer[16];
  gInterruptAsked = 1;
  EXPECT_EQ(AVERROR_EXIT, UnicodeRead(&lonely, buffer, sizeof buffer));
  gInterruptAsked = 0;
  EXPECT_EQ(-1, UnicodeSeek(&lonely, 0, AVSEEK_SIZE));
  UnicodeClose(&lonely);
  unlink(fifo.c_str());

  int ends[2];
  ASSERT_EQ(0, pipe(ends));
  ASSERT_EQ(3, write(ends[1], "abc", 3));
  close(ends[1]);
  TUnicodeConnection piped;
  ASSERT_EQ(0, UnicodeOpen(&piped, ("pipe:" + std::to_string(ends[0])).c_str(), AVIO_FLAG_READ));
  EXPECT_EQ(3, UnicodeRead(&piped, buffer, sizeof buffer));
  EXPECT_EQ(0, UnicodeRead(&piped, buffer, sizeof buffer));  // the writer has gone: the end
  UnicodeClose(&piped);
  close(ends[0]);
}
