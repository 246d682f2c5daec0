// The icon file read into the RGBA images the window manager shows.

#include "backends/x11/icon.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace velmor::x11 {
namespace {

using Bytes = std::vector<unsigned char>;

void putLe(Bytes& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i, value >>= 8) out.push_back(static_cast<unsigned char>(value));
}

// One entry of an icon file as Windows' tools write it.
struct Entry {
  std::uint32_t width = 2;
  std::uint32_t height = 2;  // the colour rows; the header holds twice this
  std::uint32_t bits = 32;
  std::uint32_t header = 40;  // 0x89 'P' 'N' 'G' for a PNG-coded one
  int bytesShort = 0;         // the directory claims this many bytes fewer than the image has
  bool offsetPastEnd = false;
  // Bottom row first, BGRA: pixel i is {i, 10 + i, 20 + i, 30 + i}.
};

Bytes iconFile(const std::vector<Entry>& entries, int claimedCount = -1) {
  std::vector<Bytes> images;
  for (const Entry& e : entries) {
    Bytes bmp;
    putLe(bmp, e.header, 4);
    putLe(bmp, e.width, 4);
    putLe(bmp, e.height * 2, 4);
    putLe(bmp, 1, 2);
    putLe(bmp, e.bits, 2);
    bmp.resize(40, 0);
    for (std::uint32_t i = 0; i < e.width * e.height; ++i) {
      for (std::uint32_t c = 0; c < 4; ++c) bmp.push_back(static_cast<unsigned char>(c * 10 + i));
    }
    images.push_back(bmp);
  }
  Bytes file;
  putLe(file, 0, 2);
  putLe(file, 1, 2);  // an icon, not a cursor
  putLe(file, claimedCount < 0 ? static_cast<std::uint32_t>(entries.size()) : claimedCount, 2);
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    file.insert(file.end(), {0, 0, 0, 0, 1, 0, 32, 0});
    putLe(file, static_cast<std::uint32_t>(images[i].size()) - entries[i].bytesShort, 4);
    putLe(file, entries[i].offsetPastEnd ? 1u << 30 : offset, 4);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const Bytes& image : images) file.insert(file.end(), image.begin(), image.end());
  return file;
}

TEST(Icon, TurnsBottomUpBgraRowsIntoTopDownRgba) {
  const Bytes file = iconFile({Entry{}});
  const std::vector<IconImage> images = readIcon(file.data(), file.size());
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].size, 2);
  // The file's pixels 2 and 3 are the top row; each BGRA becomes RGBA.
  EXPECT_THAT(images[0].rgba, ::testing::ElementsAre(22, 12, 2, 32, 23, 13, 3, 33,  //
                                                     20, 10, 0, 30, 21, 11, 1, 31));
}

TEST(Icon, SkipsEntriesItCannotShowAndKeepsTheOthersInOrder) {
  struct Case {
    const char* name;
    Entry entry;
  };
  Entry png;
  png.header = 0x474e5089;
  Entry paletted;
  paletted.bits = 8;
  Entry wide;
  wide.width = 3;
  Entry huge;
  huge.width = huge.height = 257;
  Entry cut;
  cut.bytesShort = 1;
  Entry elsewhere;
  elsewhere.offsetPastEnd = true;
  Entry empty;
  empty.width = empty.height = 0;
  for (const Case& c :
       {Case{"PNG-coded", png}, Case{"8 bits a pixel", paletted}, Case{"not square", wide},
        Case{"larger than 256", huge}, Case{"pixels past its bytes", cut},
        Case{"past the file's end", elsewhere}, Case{"no pixels", empty}}) {
    SCOPED_TRACE(c.name);
    Entry four;
    four.width = four.height = 4;
    const Bytes file = iconFile({Entry{}, c.entry, four});
    const std::vector<IconImage> images = readIcon(file.data(), file.size());
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].size, 2);
    EXPECT_EQ(images[1].size, 4);
    EXPECT_EQ(images[1].rgba.size(), 4u * 4 * 4);
  }
}

TEST(Icon, ReadsNothingFromWhatIsNoIconOrCutShort) {
  Bytes file = iconFile({Entry{}});
  EXPECT_TRUE(readIcon(file.data(), 5).empty());
  EXPECT_TRUE(readIcon(file.data(), 6 + 15).empty());  // the directory entry cut
  Bytes cursor = file;
  cursor[2] = 2;
  EXPECT_TRUE(readIcon(cursor.data(), cursor.size()).empty());
  // A directory that claims more entries than the file holds stops at the file's end.
  const Bytes claims = iconFile({Entry{}}, 4000);
  EXPECT_EQ(readIcon(claims.data(), claims.size()).size(), 1u);
}

TEST(Icon, TheProgramsOwnIconGivesItsBitmapSizes) {
  std::ifstream in(VELMOR_ICON_FILE, std::ios::binary);
  const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(file.empty());
  std::vector<int> sizes;
  for (const IconImage& image : readIcon(file.data(), file.size())) {
    sizes.push_back(image.size);
    EXPECT_EQ(image.rgba.size(), static_cast<std::size_t>(image.size) * image.size * 4);
  }
  EXPECT_THAT(sizes, ::testing::ElementsAre(48, 32, 16));  // the 256 one is PNG-coded
}

}  // namespace
}  // namespace velmor::x11
