// The MSX media without the emulator: the disk image read back by mtools
// (an independent FAT reader), the 8.3 names, the BASIC text, the
// cartridge's layout, and the refusals that leave nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "command_runner.h"
#include "format/screen_format.h"
#include "msx/msx_media.h"
#include "test_support.h"

namespace orvan {
namespace {

using testing::FileExists;
using testing::InCi;
using testing::MakeFlatBmp;
using testing::Numbered;
using testing::Quoted;
using testing::ReadFile;
using testing::RunInProcess;
using testing::TempDir;
using testing::WriteFile;

#define REQUIRE_MTOOLS()                                              \
  do {                                                                \
    if (std::system("command -v mcopy >/dev/null 2>&1") != 0) {       \
      if (InCi()) FAIL() << "mtools is not installed (packages.txt)"; \
      GTEST_SKIP() << "mtools is not installed";                      \
    }                                                                 \
  } while (false)

std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The files in a folder, for "nothing left behind".
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

struct NamesCase {
  std::vector<std::string> images;
  std::vector<std::string> names;  // empty: a collision
};

class DiskNaming : public ::testing::TestWithParam<NamesCase> {};

TEST_P(DiskNaming, EightThreeNamesAreUnique) {
  int collision[2] = {-1, -1};
  EXPECT_EQ(DiskNames(GetParam().images, collision), GetParam().names);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DiskNaming,
    ::testing::Values(NamesCase{{"out/photo.s12", "b.s12"}, {"PHOTO.S12", "B.S12"}},
                      // Cut to 8.3 with a tail no other name has, a kept name included.
                      NamesCase{{"holiday-photo.s12", "holiday-beach.s12", "HOLIDA~1.S12"},
                                {"HOLIDA~2.S12", "HOLIDA~3.S12", "HOLIDA~1.S12"}},
                      NamesCase{{"my pic.s10", "\xc3\xa9t\xc3\xa9.s10"},
                                {"MY_PIC~1.S10", "__T__~1.S10"}},
                      // Names the user gave are not renamed: the same on the disk is refused.
                      NamesCase{{"x/a.s12", "y/A.S12"}, {}}));

TEST(DiskNaming, CollisionNamesBothFiles) {
  int collision[2] = {-1, -1};
  EXPECT_TRUE(DiskNames({"c.s12", "x/a.s12", "y/A.S12"}, collision).empty());
  EXPECT_EQ(collision[0], 1);
  EXPECT_EQ(collision[1], 2);
}

TEST(Basic, SlideshowText) {
  EXPECT_EQ(SlideshowBasic({"A.S12"}, ScreenMode::kScreen12),
            "10 SCREEN 12:COLOR 15,0,0\r\n20 CLS:BLOAD\"A.S12\",S\r\n30 GOTO 30\r\n\x1a");
  EXPECT_EQ(SlideshowBasic({"A.S10", "B.S10"}, ScreenMode::kScreen10),
            "10 SCREEN 10:COLOR 15,0,0\r\n20 CLS:BLOAD\"A.S10\",S\r\n30 A$=INPUT$(1)\r\n"
            "40 CLS:BLOAD\"B.S10\",S\r\n50 A$=INPUT$(1)\r\n60 GOTO 20\r\n\x1a");
  // Interlaced: each pair of names is one picture, page 0 loaded while page
  // 1 is shown, then page 1.
  EXPECT_EQ(SlideshowBasic({"A-0.S12", "A-1.S12"}, ScreenMode::kScreen12, true),
            "10 SCREEN 12,,,,,3:COLOR 15,0,0\r\n"
            "20 SET PAGE 1,0:CLS:BLOAD\"A-0.S12\",S:SET PAGE 1,1:CLS:BLOAD\"A-1.S12\",S\r\n30 GOTO "
            "30\r\n\x1a");
  EXPECT_EQ(
      SlideshowBasic({"A-0.S10", "A-1.S10", "B-0.S10", "B-1.S10"}, ScreenMode::kScreen10, true),
      "10 SCREEN 10,,,,,3:COLOR 15,0,0\r\n"
      "20 SET PAGE 1,0:CLS:BLOAD\"A-0.S10\",S:SET PAGE 1,1:CLS:BLOAD\"A-1.S10\",S\r\n30 "
      "A$=INPUT$(1)\r\n"
      "40 SET PAGE 1,0:CLS:BLOAD\"B-0.S10\",S:SET PAGE 1,1:CLS:BLOAD\"B-1.S10\",S\r\n50 "
      "A$=INPUT$(1)\r\n"
      "60 GOTO 20\r\n\x1a");
}

// mtools with its checks of the disk on, even where the environment turned
// them off.
constexpr const char* kMtools = "MTOOLS_SKIP_CHECK=0 ";

// The root folder of `disk` as mtools lists it, a line "::/NAME" a file.
std::string ListedByMtools(const std::string& disk, const TempDir& dir) {
  const std::string listing = dir.File("dir.txt");
  // Built by appending: GCC 12 warns falsely (-Wrestrict) where a literal is
  // added to a temporary string.
  std::string list = kMtools;
  list += "mdir -b -i ";
  list += Quoted(disk);
  list += " :: >";
  list += Quoted(listing);
  if (std::system(list.c_str()) != 0) {
    ADD_FAILURE() << "mdir cannot read " << disk;
    return "";
  }
  return Text(ReadFile(listing));
}

// The file `name` of `disk` as mtools copies it out.
std::vector<uint8_t> CopiedByMtools(const std::string& disk, const std::string& name,
                                    const TempDir& dir) {
  const std::string out = dir.File("copied-" + name);
  std::string copy = kMtools;
  copy += "mcopy -n -i ";
  copy += Quoted(disk);
  copy += " ::";
  copy += name;
  copy += ' ';
  copy += Quoted(out);
  if (std::system(copy.c_str()) != 0) {
    ADD_FAILURE() << "mcopy cannot copy " << name << " out of " << disk;
    return {};
  }
  return ReadFile(out);
}

// Each image file of `dir` (the second of a pair) stands on `disk` under the
// name the first gives, byte for byte.
void ExpectImagesOnDisk(const std::string& disk, const TempDir& dir,
                        std::initializer_list<std::pair<const char*, const char*>> files) {
  for (const auto& [on_disk, image] : files) {
    EXPECT_EQ(CopiedByMtools(disk, on_disk, dir), ReadFile(dir.File(image))) << on_disk;
  }
}

// Interlaced pictures put both pages of each on the disk, in order, and
// AUTOEXEC.BAS and the loader beside them load them in pairs.
TEST(Disk, InterlacedPicturesPutBothPagesOnTheDisk) {
  REQUIRE_MTOOLS();
  TempDir dir;
  WriteFile(dir.File("a.bmp"), MakeFlatBmp(256, 424, {200, 30, 40}));
  WriteFile(dir.File("b.bmp"), MakeFlatBmp(64, 300, {0, 200, 40}));
  const std::string disk = dir.File("show.dsk");
  const testing::Printed printed = RunInProcess(
      {"--lines", "424", "--disk", disk, "--basic", dir.File("a.bmp"), dir.File("b.bmp")});
  ASSERT_EQ(printed.status, 0) << printed.err;
  EXPECT_EQ(ListedByMtools(disk, dir),
            "::/AUTOEXEC.BAS\n::/A-0.S12\n::/A-1.S12\n::/B-0.S12\n::/B-1.S12\n");
  ExpectImagesOnDisk(disk, dir,
                     {{"A-0.S12", "a-0.s12"},
                      {"A-1.S12", "a-1.s12"},
                      {"B-0.S12", "b-0.s12"},
                      {"B-1.S12", "b-1.s12"}});
  EXPECT_EQ(
      Text(CopiedByMtools(disk, "AUTOEXEC.BAS", dir)),
      SlideshowBasic({"A-0.S12", "A-1.S12", "B-0.S12", "B-1.S12"}, ScreenMode::kScreen12, true));
  EXPECT_EQ(Text(ReadFile(dir.File("b.bas"))),
            SlideshowBasic({"B-0.S12", "B-1.S12"}, ScreenMode::kScreen12, true));
}

// Three pictures (one of them short, one of a long name) on the disk: mtools
// lists them and copies out the same bytes as the images, and AUTOEXEC.BAS
// BLOADs each.
TEST(Disk, MtoolsReadsBackTheSameBytes) {
  REQUIRE_MTOOLS();
  TempDir dir;
  WriteFile(dir.File("a.bmp"), MakeFlatBmp(256, 212, {200, 30, 40}));
  WriteFile(dir.File("second-picture.bmp"), MakeFlatBmp(128, 100, {0, 200, 40}));
  WriteFile(dir.File("c.bmp"), MakeFlatBmp(64, 64, {10, 20, 240}));
  const std::string disk = dir.File("show.dsk");
  const testing::Printed printed = RunInProcess(
      {"--disk", disk, dir.File("a.bmp"), dir.File("second-picture.bmp"), dir.File("c.bmp")});
  ASSERT_EQ(printed.status, 0) << printed.err;
  EXPECT_NE(printed.out.find("second-picture.s12 → SECOND~1.S12"), std::string::npos)
      << printed.out;
  EXPECT_EQ(ReadFile(disk).size(), static_cast<size_t>(kDiskBytes));
  EXPECT_EQ(ListedByMtools(disk, dir), "::/AUTOEXEC.BAS\n::/A.S12\n::/SECOND~1.S12\n::/C.S12\n");
  ExpectImagesOnDisk(
      disk, dir, {{"A.S12", "a.s12"}, {"SECOND~1.S12", "second-picture.s12"}, {"C.S12", "c.s12"}});
  EXPECT_EQ(Text(CopiedByMtools(disk, "AUTOEXEC.BAS", dir)),
            SlideshowBasic({"A.S12", "SECOND~1.S12", "C.S12"}, ScreenMode::kScreen12));
}

// Palette-dots pictures on the disk: each image with its NAME.PAL (or the
// whole image, which carries the palette), mtools copying out the very files
// the conversion wrote, and AUTOEXEC.BAS and NAME.bas loading the palette
// with COLOR=RESTORE after the image, an interlaced frame's while page 0 is
// the active page. C-BIOS has no BASIC: the text is held here as text.
struct PaletteDisk {
  const char* what;
  std::vector<std::string> options;
  std::vector<std::pair<std::string, int>> pictures;         // name and lines
  std::vector<std::pair<std::string, std::string>> on_disk;  // after AUTOEXEC.BAS: name, file
  std::string autoexec;
  std::pair<std::string, std::string> basic;  // the first picture's loader and its text
};

class PaletteDotsDisk : public ::testing::TestWithParam<PaletteDisk> {};

TEST_P(PaletteDotsDisk, CarriesThePaletteAndLoadsIt) {
  REQUIRE_MTOOLS();
  const PaletteDisk& want = GetParam();
  TempDir dir;
  const std::string disk = dir.File("show.dsk");
  std::vector<std::string> args = {"--quality",      "best",   "--screen", "10",
                                   "--palette-dots", "--disk", disk,       "--basic"};
  args.insert(args.end(), want.options.begin(), want.options.end());
  for (const auto& [name, lines] : want.pictures) {
    WriteFile(dir.File(name + ".bmp"), MakeFlatBmp(128, lines, {20, 200, 90}));
    args.push_back(dir.File(name + ".bmp"));
  }
  const testing::Printed printed = RunInProcess(args);
  ASSERT_EQ(printed.status, 0) << printed.err;
  const std::string mtools = "MTOOLS_SKIP_CHECK=0 ";
  ASSERT_EQ(
      std::system(
          (mtools + "mdir -b -i " + Quoted(disk) + " :: >" + Quoted(dir.File("dir.txt"))).c_str()),
      0);
  std::string listing = "::/AUTOEXEC.BAS\n";
  for (const auto& [on_disk, file] : want.on_disk) listing += "::/" + on_disk + "\n";
  EXPECT_EQ(Text(ReadFile(dir.File("dir.txt"))), listing);
  std::vector<std::pair<std::string, std::string>> copies = want.on_disk;
  copies.emplace_back("AUTOEXEC.BAS", "");
  for (const auto& [on_disk, file] : copies) {
    const std::string out = dir.File("copied-" + on_disk);
    std::string copy = mtools + "mcopy -n -i ";
    copy += Quoted(disk);
    copy += " ::" + on_disk + " ";
    copy += Quoted(out);
    ASSERT_EQ(std::system(copy.c_str()), 0);
    if (!file.empty()) {
      EXPECT_EQ(ReadFile(out), ReadFile(dir.File(file))) << on_disk;
    }
  }
  EXPECT_EQ(Text(ReadFile(dir.File("copied-AUTOEXEC.BAS"))), want.autoexec);
  EXPECT_EQ(Text(ReadFile(dir.File(want.basic.first))), want.basic.second);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PaletteDotsDisk,
    ::testing::Values(PaletteDisk{"palette_files",
                                  {},
                                  {{"a", 212}, {"second-picture", 100}},
                                  {{"A.S10", "a.s10"},
                                   {"A.PAL", "a.pal"},
                                   {"SECOND~1.S10", "second-picture.s10"},
                                   {"SECOND~1.PAL", "second-picture.pal"}},
                                  "10 SCREEN 10:COLOR 15,0,0\r\n"
                                  "20 CLS:BLOAD\"A.S10\",S:BLOAD\"A.PAL\",S:COLOR=RESTORE\r\n"
                                  "30 A$=INPUT$(1)\r\n"
                                  "40 "
                                  "CLS:BLOAD\"SECOND~1.S10\",S:BLOAD\"SECOND~1.PAL\",S:COLOR="
                                  "RESTORE\r\n"
                                  "50 A$=INPUT$(1)\r\n60 GOTO 20\r\n\x1a",
                                  {"second-picture.bas",
                                   "10 SCREEN 10:COLOR 15,0,0\r\n"
                                   "20 "
                                   "CLS:BLOAD\"SECOND~1.S10\",S:BLOAD\"SECOND~1.PAL\",S:COLOR="
                                   "RESTORE\r\n"
                                   "30 GOTO 30\r\n\x1a"}},
                      PaletteDisk{"whole_images",
                                  {"--palette-in-image"},
                                  {{"a", 150}},
                                  {{"A.S10", "a.s10"}},
                                  "10 SCREEN 10:COLOR 15,0,0\r\n20 "
                                  "CLS:BLOAD\"A.S10\",S:COLOR=RESTORE\r\n"
                                  "30 GOTO 30\r\n\x1a",
                                  {"a.bas",
                                   "10 SCREEN 10:COLOR 15,0,0\r\n20 "
                                   "CLS:BLOAD\"A.S10\",S:COLOR=RESTORE\r\n"
                                   "30 GOTO 30\r\n\x1a"}},
                      PaletteDisk{
                          "frame",
                          {"--lines", "424"},
                          {{"a", 424}},
                          {{"A-0.S10", "a-0.s10"}, {"A-1.S10", "a-1.s10"}, {"A.PAL", "a.pal"}},
                          "10 SCREEN 10,,,,,3:COLOR 15,0,0\r\n"
                          "20 SET PAGE 1,0:CLS:BLOAD\"A-0.S10\",S:BLOAD\"A.PAL\",S:COLOR=RESTORE:"
                          "SET PAGE 1,1:CLS:BLOAD\"A-1.S10\",S\r\n30 GOTO 30\r\n\x1a",
                          {"a.bas",
                           "10 SCREEN 10,,,,,3:COLOR 15,0,0\r\n"
                           "20 SET PAGE 1,0:CLS:BLOAD\"A-0.S10\",S:BLOAD\"A.PAL\",S:COLOR=RESTORE:"
                           "SET PAGE 1,1:CLS:BLOAD\"A-1.S10\",S\r\n30 GOTO 30\r\n\x1a"}},
                      PaletteDisk{"frame_whole_images",
                                  {"--lines", "424", "--palette-in-image"},
                                  {{"a", 300}},
                                  {{"A-0.S10", "a-0.s10"}, {"A-1.S10", "a-1.s10"}},
                                  "10 SCREEN 10,,,,,3:COLOR 15,0,0\r\n"
                                  "20 SET PAGE 1,0:CLS:BLOAD\"A-0.S10\",S:COLOR=RESTORE:"
                                  "SET PAGE 1,1:CLS:BLOAD\"A-1.S10\",S\r\n30 GOTO 30\r\n\x1a",
                                  {"a.bas",
                                   "10 SCREEN 10,,,,,3:COLOR 15,0,0\r\n"
                                   "20 SET PAGE 1,0:CLS:BLOAD\"A-0.S10\",S:COLOR=RESTORE:"
                                   "SET PAGE 1,1:CLS:BLOAD\"A-1.S10\",S\r\n30 GOTO 30\r\n\x1a"}}),
    [](const ::testing::TestParamInfo<PaletteDisk>& info) { return info.param.what; });

// A slideshow mixing pictures with palettes and one without loads a palette
// only where there is one, and a whole image's with COLOR=RESTORE alone.
TEST(Basic, PalettesLoadedOnlyWhereThereAreSome) {
  SlideshowPicture with_file;
  with_file.image = "A.S10";
  with_file.palette = "A.PAL";
  SlideshowPicture plain;
  plain.image = "B.S10";
  SlideshowPicture whole;
  whole.image = "C.S10";
  whole.palette_in_image = true;
  EXPECT_EQ(SlideshowBasicOf({with_file, plain, whole}, ScreenMode::kScreen10),
            "10 SCREEN 10:COLOR 15,0,0\r\n"
            "20 CLS:BLOAD\"A.S10\",S:BLOAD\"A.PAL\",S:COLOR=RESTORE\r\n30 A$=INPUT$(1)\r\n"
            "40 CLS:BLOAD\"B.S10\",S\r\n50 A$=INPUT$(1)\r\n"
            "60 CLS:BLOAD\"C.S10\",S:COLOR=RESTORE\r\n70 A$=INPUT$(1)\r\n80 GOTO 20\r\n\x1a");
}

// The boot sector's parameter block is that of mtools' own 720 KB format.
TEST(Disk, ParameterBlockIsTheStandard720KbOne) {
  REQUIRE_MTOOLS();
  TempDir dir;
  const std::string theirs = dir.File("theirs.dsk");
  ASSERT_EQ(std::system(("mformat -C -f 720 -i " + Quoted(theirs) + " :: 2>/dev/null").c_str()), 0);
  const std::vector<uint8_t> reference = ReadFile(theirs);
  const DiskResult ours = BuildDiskImage({{"A.BAS", {1, 2, 3}}}, 0);
  ASSERT_EQ(ours.image.size(), reference.size());
  // Bytes per sector up to the hidden sectors.
  EXPECT_EQ(std::vector<uint8_t>(ours.image.begin() + 11, ours.image.begin() + 30),
            std::vector<uint8_t>(reference.begin() + 11, reference.begin() + 30));
  // The FAT's first entries (media byte F9h).
  EXPECT_EQ(std::vector<uint8_t>(ours.image.begin() + 512, ours.image.begin() + 515),
            std::vector<uint8_t>(reference.begin() + 512, reference.begin() + 515));
}

// openMSX guesses the mapper by counting 32h nn nn to each mapper's bank
// addresses over the whole ROM (read in openMSX 18.0's source). The
// pictures' banks hold no 32h at all, whatever the picture and its palette
// (red 3 and blue 2 make a 32h in the table); the loader's writes then count
// for ASCII16 above any other.
TEST(Cartridge, PicturesHoldNoStoreOpcode) {
  MediaPicture worst;
  worst.lines = kScreenLines;
  for (int i = 0; i < kScreenLines * kLineBytes; ++i) {
    worst.data.push_back(i / kLineBytes % 3 == 0 ? static_cast<uint8_t>(0x32 + i % 2)
                                                 : static_cast<uint8_t>(i * 5 + i / kLineBytes));
  }
  worst.palette.emplace().fill(0x32);
  const CartridgeResult cartridge = BuildCartridge({worst, worst, worst});
  ASSERT_FALSE(cartridge.rom.empty());
  EXPECT_EQ(std::count(cartridge.rom.begin() + kCartridgeBankBytes, cartridge.rom.end(), 0x32), 0);
  int ascii16 = 0;
  int other = 0;  // 32h nn nn to any address of another mapper alone
  for (size_t i = 0; i + 2 < static_cast<size_t>(kCartridgeBankBytes); ++i) {
    if (cartridge.rom[i] != 0x32) continue;
    const int address = cartridge.rom[i + 1] | (cartridge.rom[i + 2] << 8);
    if (address == 0x77FF) ++ascii16;
    for (const int theirs : {0x4000, 0x5000, 0x6800, 0x7800, 0x8000, 0x9000, 0xA000, 0xB000}) {
      if (address == theirs) ++other;
    }
  }
  EXPECT_GT(ascii16, other + 255 * 4 / 3 + 1);  // above all a full picture table could add
}

TEST(Cartridge, TooManyForTheMapper) {
  MediaPicture full;
  full.lines = kScreenLines;
  full.data.assign(size_t{kScreenLines} * kLineBytes, 0);
  EXPECT_EQ(BuildCartridge(std::vector<MediaPicture>(76, full)).rom.size(),
            static_cast<size_t>(kMaxCartridgeBytes));
  const CartridgeResult over = BuildCartridge(std::vector<MediaPicture>(77, full));
  EXPECT_TRUE(over.rom.empty());
  EXPECT_GT(over.needed_bytes, kMaxCartridgeBytes);
}

// Each refusal says why, and leaves neither the medium nor a part of it.
struct Refusal {
  const char* what;
  std::vector<std::string> options;  // "DIR/" stands for the test's folder
  int pictures;
  std::string message;
  bool converted;  // the images were written (found too many once converted)
};

class MediaRefused : public ::testing::TestWithParam<Refusal> {};

TEST_P(MediaRefused, SaysWhyAndLeavesNothing) {
  const Refusal& refusal = GetParam();
  TempDir dir;
  std::vector<std::string> args;
  for (const std::string& option : refusal.options) {
    args.push_back(option.rfind("DIR/", 0) == 0 ? dir.File(option.substr(4)) : option);
  }
  for (int i = 0; i < refusal.pictures; ++i) {
    const std::string name =
        dir.File(Numbered("p", static_cast<int>(static_cast<size_t>(i)), ".bmp"));
    if (i < 20) WriteFile(name, MakeFlatBmp(256, 212, {static_cast<uint8_t>(i * 10), 100, 50}));
    args.push_back(name);
  }
  const std::vector<std::string> before = Listing(dir.path());
  const testing::Printed printed = RunInProcess(args);
  EXPECT_NE(printed.status, 0);
  EXPECT_NE(printed.err.find(refusal.message), std::string::npos) << printed.err;
  std::vector<std::string> after = Listing(dir.path());
  std::erase_if(after, [](const std::string& name) { return name.ends_with(".s12"); });
  EXPECT_EQ(after, before);
  EXPECT_EQ(FileExists(dir.File("p0.s12")), refusal.converted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MediaRefused,
    ::testing::Values(
        Refusal{"disk full",
                {"--disk", "DIR/x.dsk"},
                14,
                "too many pictures for a 720 KB disk: they take 757 KB with AUTOEXEC.BAS, and the "
                "disk "
                "holds 713 KB (13 pictures of 212 lines)",
                true},
        Refusal{"disk folder",
                {"--disk", "DIR/x.dsk"},
                112,
                "too many pictures for a 720 KB disk: 112, and its folder holds 111 beside "
                "AUTOEXEC.BAS",
                false},
        // Each picture takes a second entry for its NAME.PAL.
        Refusal{"disk folder with palettes",
                {"--quality", "best", "--screen", "10", "--palette-dots", "--disk", "DIR/x.dsk"},
                56,
                "too many pictures for a 720 KB disk: 112 files with their palettes, and its "
                "folder holds 111 beside AUTOEXEC.BAS",
                false},
        Refusal{"cartridge table",
                {"--rom", "DIR/x.rom"},
                256,
                "too many pictures for a cartridge: 256, and its loader shows at most 255",
                false},
        Refusal{"no folder",
                {"--rom", "DIR/none/x.rom"},
                1,
                "x.rom: cannot be written: No such file or directory",
                false},
        Refusal{"a folder", {"--disk", "DIR/"}, 1, "cannot be written: it is a folder", false},
        Refusal{"missing picture",
                {"--rom", "DIR/x.rom"},
                21,
                "x.rom: not written, since not every picture was converted",
                true}),
    [](const ::testing::TestParamInfo<Refusal>& info) {
      std::string name = info.param.what;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

TEST(MediaRefused, EightThreeCollisionNamesBoth) {
  TempDir dir;
  testing::MakeFolder(dir.File("x"));
  testing::MakeFolder(dir.File("y"));
  WriteFile(dir.File("x/a.bmp"), MakeFlatBmp(64, 64, {1, 2, 3}));
  WriteFile(dir.File("y/A.bmp"), MakeFlatBmp(64, 64, {1, 2, 3}));
  const testing::Printed printed =
      RunInProcess({"--disk", dir.File("d.dsk"), dir.File("x/a.bmp"), dir.File("y/A.bmp")});
  EXPECT_EQ(printed.status, 1);
  EXPECT_NE(printed.err.find(dir.File("x/a.s12") + " and " + dir.File("y/A.s12") +
                             " would both be A.S12 on the disk"),
            std::string::npos)
      << printed.err;
  EXPECT_FALSE(FileExists(dir.File("d.dsk")));
  EXPECT_FALSE(FileExists(dir.File("x/a.s12")));
}

TEST(BasicLoader, BesideEachImage) {
  TempDir dir;
  WriteFile(dir.File("sunset-at-sea.bmp"), MakeFlatBmp(64, 64, {200, 100, 0}));
  const testing::Printed printed =
      RunInProcess({"--screen", "10", "--basic", dir.File("sunset-at-sea.bmp")});
  ASSERT_EQ(printed.status, 0) << printed.err;
  EXPECT_EQ(Text(ReadFile(dir.File("sunset-at-sea.bas"))),
            SlideshowBasic({"SUNSET~1.S10"}, ScreenMode::kScreen10));
  EXPECT_EQ(RunInProcess({"--basic", "--bsave", "off", dir.File("sunset-at-sea.bmp")}).status, 2);
}

}  // namespace
}  // namespace orvan
