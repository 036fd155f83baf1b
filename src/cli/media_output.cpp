/*
 * Runs a batch conversion and then packs its screen images into a cartridge ROM, a disk image or
 * BASIC loaders. ConvertWithMedia works out the image and palette paths beforehand, lets Media
 * check limits and targets, and converts only if these pass. After a conversion that returned 0 it
 * reads the images back from their files and hands the same list of pictures to each writer. The
 * computed paths must therefore match those the conversion writes, and Check has to run before
 * WriteDisk, which uses the disk names found there.
 */
#include "cli/media_output.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "cli/messages.h"
#include "msx/msx_media.h"
#include "output/screen_file.h"
#include "preview/preview_image.h"
#include "preview/screen_decoder.h"
#include "preview/screen_palette_lookup.h"

namespace orvan {
namespace {

using Json = nlohmann::ordered_json;
constexpr int kUsageStatus = 2;
constexpr int kFailedStatus = 1;
// At 256 bytes a line, 212 lines take 54272 bytes, exactly 53 clusters of 1 KB; the 7 bytes of the
// BSAVE header need a 54th.
constexpr int32_t kFullScreenDiskClusters = 54;  // a 212-line image with its header

// Reads errno, so it must be called before another library call can change it.
std::string SystemReason() { return std::error_code(errno, std::generic_category()).message(); }

// Beside the medium until it is whole, then renamed over it.
std::string TemporaryName(const std::string& path) { return path + ".orvan-part"; }

// Empty when `path` can be written (tried with its temporary file, removed
// again), otherwise why not.
std::string WriteProblem(const std::string& path) {
  // Not looked at after the folder test: if that query fails, the probe below decides.
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return Tr("it is a folder");
  // Cleared first because a stream need not set errno when it fails; a value still 0 then selects
  // the general text rather than a stale reason.
  errno = 0;
  // Opening `path` itself with trunc would empty a medium that is already there; the temporary
  // name tries the same folder and leaves the old file alone.
  std::ofstream probe(TemporaryName(path), std::ios::binary | std::ios::trunc);
  if (!probe) return errno != 0 ? SystemReason() : Tr("cannot be written");
  probe.close();
  std::filesystem::remove(TemporaryName(path), error);
  return {};
}

// Writes the whole medium or nothing: an error leaves no file behind.
std::string WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::string part = TemporaryName(path);
  std::error_code error;
  {
    errno = 0;
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the last bytes, so a full disk may show only here. The stream keeps its
    // failed state, and the one test below covers opening, writing and closing.
    out.close();
    if (!out) {
      // The reason is taken before the removal, which may change errno.
      std::string reason = errno != 0 ? SystemReason() : Tr("cannot be written");
      std::filesystem::remove(part, error);
      return reason;
    }
  }
  // The temporary file lies in the same folder as the target, so the rename does not have to cross
  // file systems.
  std::filesystem::rename(part, path, error);
  if (error) {
    std::filesystem::remove(part, error);
    return error.message();
  }
  return {};
}

// The image of each picture: an interlaced frame's page 0, whose page 1
// is PageImagePath(..., 1) of the same image.
std::vector<std::string> ImagePaths(const MediaBatch& batch) {
  // The result has one entry a picture in the order of batch.files; images, palettes and pictures
  // are matched by this index from here on.
  std::vector<std::string> images;
  images.reserve(batch.files.size());
  for (const std::string& file : batch.files) {
    const std::string image = ScreenImagePath(file, batch.screen, batch.output_dir);
    images.push_back(batch.interlaced ? PageImagePath(image, 0) : image);
  }
  return images;
}

// NAME.pal beside each picture's image (an interlaced frame's one for both
// pages), when the batch writes palette files; none otherwise.
std::vector<std::string> PalettePaths(const MediaBatch& batch) {
  std::vector<std::string> palettes;
  // The empty list is itself the sign that there are no palette files: later code tests an index
  // against its size instead of asking for palette_dots again.
  if (batch.palette_dots != PaletteDots::kFileBeside) return palettes;
  for (const std::string& file : batch.files)
    palettes.push_back(PaletteFilePath(ScreenImagePath(file, batch.screen, batch.output_dir)));
  return palettes;
}

// Page 1 of the interlaced frame whose page 0 is `page0`.
std::string SecondPage(const std::string& page0) { return SecondPagePath(page0); }

// A written image's bytes; empty when it cannot be read or is of no image's
// length.
std::vector<uint8_t> ReadImage(const std::string& path) {
  // Opened at its end, so that the position gives the length; a file that does not open counts as
  // -1.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff length = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  // The length is checked before anything is allocated, so a huge file under an image's name takes
  // no memory.
  std::vector<uint8_t> bytes(IsImageFileLength(length) ? static_cast<size_t>(length) : 0);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Also catches a file that never opened: its stream stays failed, and the caller sees no bytes.
  if (!in) bytes.clear();
  return bytes;
}

// The lines of a written image, and with `palette_path` given its palette
// (the image's own when it is a whole image, else the file there); false
// with `why` set when either cannot be read.
bool ReadPicture(const std::string& path, ScreenMode screen_mode, const std::string* palette_path,
                 MediaPicture* picture, std::string* why) {
  const std::vector<uint8_t> bytes = ReadImage(path);
  const auto length = static_cast<int64_t>(bytes.size());
  ScreenLayout layout;
  if (bytes.empty() || !FindImageLayout(bytes.data(), length, &layout)) {
    *why = TrFormat("%s: cannot be read back as a screen image", {path});
    return false;
  }
  picture->screen = screen_mode;
  picture->lines = layout.h;
  const auto lines = bytes.begin() + layout.data_offset;
  // Takes just the picture's lines: a header before them and whatever follows them, such as a
  // palette table, stay out.
  picture->data.assign(lines, lines + static_cast<ptrdiff_t>(layout.h) * kLineBytes);
  if (palette_path == nullptr) return true;
  // The image's bytes go along with the palette file's path, because the palette may be in either
  // place.
  const PaletteLookup lookup =
      FindImagePalette(path, PaletteWhere{*palette_path}, bytes.data(), length);
  // A lookup can fail with a problem to report or simply find nothing; in the second case the
  // message is made here.
  if (!lookup.problem.empty() || lookup.found == PaletteFound::kNone) {
    *why = lookup.problem.empty() ? TrFormat("%s: no palette beside it", {*palette_path})
                                  : lookup.problem;
    return false;
  }
  WritePaletteTable(lookup.palette, picture->palette.emplace().data());
  // Kept for the slideshow, which is told whether the palette comes with the image or not.
  picture->palette_in_image = lookup.found == PaletteFound::kInImage;
  return true;
}

// Carries one run from the checks to the writing. It holds references, so the arguments, batch and
// streams must outlive it, and it is initialised by field order, which ties that order to
// ConvertWithMedia. The two lists of disk names start empty and are filled by CheckDisk.
struct Media {
  const MediaArguments& arguments;
  const MediaBatch& batch;
  const CommandStreams& io;
  std::vector<std::string> images;
  std::vector<std::string> palettes;  // NAME.pal of each picture, when beside its image
  std::vector<std::string>
      disk_names;  // of every image on the disk: interlaced, both pages of each picture
  std::vector<std::string> palette_disk_names;  // of each of `palettes`

  // Every image file, an interlaced frame's two pages in turn.
  std::vector<std::string> Files() const {
    // For interlaced frames picture i has its pages at 2i and 2i + 1, the order WriteDisk counts
    // on.
    if (!batch.interlaced) return images;
    std::vector<std::string> files;
    for (const std::string& image : images) {
      files.push_back(image);
      files.push_back(SecondPage(image));
    }
    return files;
  }

  // The record is a copy, so each call can add "message" and "ok" to it. Errors go to io.err in
  // both forms, JSON included.
  void Say(const std::string& path, const std::string& text, bool error, Json record) const {
    if (batch.json) {
      record["message"] = text;
      record["ok"] = !error;
      (error ? io.err : io.out) << record.dump(-1, ' ', false, Json::error_handler_t::replace)
                                << '\n';
    } else {
      (error ? io.err : io.out) << path << ": " << text << '\n';
    }
  }

  void Refuse(const std::string& path, const std::string& key, const std::string& text) const {
    Json record;
    record[key] = path;
    Say(path, text, true, record);
  }

  // What stops a medium before any picture is converted, told; false then.
  bool Check() {
    // A failed check does not end the function, so the user hears of every problem found here in
    // one run.
    bool ok = true;
    if (!arguments.rom.empty() && batch.files.size() > static_cast<size_t>(kMaxCartridgePictures)) {
      Refuse(arguments.rom, "rom",
             TrFormat("too many pictures for a cartridge: %s, and its loader shows at most %s",
                      {std::to_string(batch.files.size()), std::to_string(kMaxCartridgePictures)}));
      ok = false;
    }
    // CheckDisk stands before the && so that it runs, and fills the disk names, even when the
    // cartridge was already refused.
    if (!arguments.disk.empty()) ok = CheckDisk() && ok;
    // Both targets are tried before the conversion, so that a long batch does not end at a path
    // that could never be written.
    for (const std::string* path : {&arguments.rom, &arguments.disk}) {
      if (path->empty()) continue;
      if (const std::string why = WriteProblem(*path); !why.empty()) {
        Refuse(*path, path == &arguments.rom ? "rom" : "disk",
               TrFormat("cannot be written: %s", {why}));
        ok = false;
      }
    }
    return ok;
  }

  bool CheckDisk() {
    // The palette files after the images, so that the images' names stay
    // what they are without palettes; named together, no two are the same.
    std::vector<std::string> files = Files();
    // Marks where the images end and the palettes begin in the joined list, to split the names
    // again below.
    const size_t image_count = files.size();
    files.insert(files.end(), palettes.begin(), palettes.end());
    // The extra entry is AUTOEXEC.BAS. In a folder of 112 entries 111 files pass, and 112 are
    // refused.
    if (files.size() + 1 > static_cast<size_t>(kDiskRootEntries)) {
      Refuse(arguments.disk, "disk",
             palettes.empty()
                 ? TrFormat("too many pictures for a 720 KB disk: %s, and its folder holds %s "
                            "beside AUTOEXEC.BAS",
                            {std::to_string(files.size()), std::to_string(kDiskRootEntries - 1)})
                 : TrFormat("too many pictures for a 720 KB disk: %s files with their palettes, "
                            "and its folder holds %s beside AUTOEXEC.BAS",
                            {std::to_string(files.size()), std::to_string(kDiskRootEntries - 1)}));
      return false;
    }
    int collision[2] = {-1, -1};
    // An empty result stands for a clash, and `collision` then holds the indexes in `files` of the
    // two that would share a name.
    std::vector<std::string> names = DiskNames(files, collision);
    if (names.empty()) {
      Refuse(arguments.disk, "disk",
             TrFormat("%s and %s would both be %s on the disk: rename one of them",
                      {files[collision[0]], files[collision[1]], DiskName(files[collision[1]])}));
      return false;
    }
    // The palettes' names are copied out before resize drops them. With 3 interlaced pictures and
    // palettes, names 0 to 5 are the pages and 6 to 8 the palettes.
    palette_disk_names.assign(names.begin() + static_cast<ptrdiff_t>(image_count), names.end());
    names.resize(image_count);
    disk_names = std::move(names);
    return true;
  }

  // The BASIC slideshow's entry of a picture whose files are on the MSX
  // under `image` (and `page1`) and `palette` (empty when it has none there).
  static SlideshowPicture Shown(const MediaPicture& picture, std::string image, std::string page1,
                                std::string palette) {
    SlideshowPicture shown;
    shown.image = std::move(image);
    shown.page1 = std::move(page1);
    shown.palette = std::move(palette);
    shown.palette_in_image = picture.palette_in_image;
    return shown;
  }

  bool Write(const std::string& path, const std::string& key, const std::vector<uint8_t>& bytes,
             const std::string& done, Json record) const {
    if (const std::string why = WriteWhole(path, bytes); !why.empty()) {
      Refuse(path, key, TrFormat("cannot be written: %s", {why}));
      return false;
    }
    // The path is added only once the file is in place; a failure is told by Refuse with a record
    // of its own.
    record[key] = path;
    Say(path, done, false, std::move(record));
    return true;
  }

  bool WriteRom(const std::vector<MediaPicture>& pictures) const {
    // Check could only count the pictures; whether they fit by size is known here, once their data
    // is read. An empty ROM means that they do not.
    const CartridgeResult cartridge = BuildCartridge(pictures);
    if (cartridge.rom.empty()) {
      // The need is rounded up to whole KB, so that one byte above 4096 KB reads as 4097 KB and
      // not as the limit itself.
      Refuse(arguments.rom, "rom",
             TrFormat("too many pictures for a cartridge: they take %s KB with the loader, and an "
                      "ASCII16 cartridge holds %s KB (some 75 pictures of 212 lines)",
                      {std::to_string((cartridge.needed_bytes + 1023) / 1024),
                       std::to_string(kMaxCartridgeBytes / 1024)}));
      return false;
    }
    Json record;
    record["rom"] = arguments.rom;
    record["pictures"] = pictures.size();
    record["size"] = cartridge.rom.size();
    return Write(
        arguments.rom, "rom", cartridge.rom,
        TrFormat("cartridge of %s pictures, %s KB, ASCII16 mapper",
                 {std::to_string(pictures.size()), std::to_string(cartridge.rom.size() / 1024)}),
        record);
  }

  bool WriteDisk(const std::vector<MediaPicture>& pictures) const {
    // The first place is held free because the slideshow's text needs the disk names of all
    // pictures, which are gathered in the loop below.
    std::vector<DiskFile> files(1);  // AUTOEXEC.BAS first
    std::vector<SlideshowPicture> shown;
    Json names = Json::array();
    std::string listed;
    const std::vector<std::string> images_on_disk = Files();
    // Keeps three lists in step for each file: the disk's contents, the names in the record and
    // the names in the closing message.
    const auto add = [&](const char* key, const std::string& path, const std::string& name,
                         std::vector<uint8_t> bytes) {
      files.push_back({name, std::move(bytes)});
      names.push_back(Json{{key, path}, {"name", name}});
      listed += (listed.empty() ? "" : ", ") + path + " → " + name;
    };
    const size_t step = batch.interlaced ? 2 : 1;
    for (size_t i = 0; i < pictures.size(); ++i) {
      // A copy, since the pages are rearranged below and `pictures` is shared with the other
      // media.
      MediaPicture page = pictures[i];
      // Page 1 is taken out of the copy, so that each file on the disk holds one page.
      page.page1_lines = 0;
      page.page1_data.clear();
      add("image", images_on_disk[i * step], disk_names[i * step], BsaveFile(page));
      if (batch.interlaced) {
        // Page 1 of a whole image carries the palette as well.
        page.lines = pictures[i].page1_lines;
        // The copy still has the palette read with page 0; page 1 was read back without one.
        page.data = pictures[i].page1_data;
        add("image", images_on_disk[i * step + 1], disk_names[i * step + 1], BsaveFile(page));
      }
      // Palette paths exist only when palettes are written beside the images, and ReadPicture was
      // then asked for the palette and succeeded, so page.palette holds a value here.
      const bool beside = i < palettes.size();
      if (beside)
        add("palette", palettes[i], palette_disk_names[i], PaletteBsaveFile(*page.palette));
      shown.push_back(Shown(pictures[i], disk_names[i * step],
                            batch.interlaced ? disk_names[i * step + 1] : std::string(),
                            beside ? palette_disk_names[i] : std::string()));
    }
    const std::string text = SlideshowBasicOf(shown, batch.screen);
    // Fills the place held at the start, so AUTOEXEC.BAS comes first in the list given to
    // BuildDiskImage.
    files.front() = {"AUTOEXEC.BAS", std::vector<uint8_t>(text.begin(), text.end())};
    const DiskResult disk = BuildDiskImage(files, std::time(nullptr));
    if (disk.image.empty()) {
      // Clusters are printed as KB, one for one. The number of pictures leaves one cluster for
      // AUTOEXEC.BAS: with 713 data clusters, 712 / 54 gives 13.
      Refuse(arguments.disk, "disk",
             TrFormat("too many pictures for a 720 KB disk: they take %s KB with AUTOEXEC.BAS, and "
                      "the "
                      "disk holds %s KB (%s pictures of 212 lines)",
                      {std::to_string(disk.needed_clusters), std::to_string(kDiskDataClusters),
                       std::to_string((kDiskDataClusters - 1) / kFullScreenDiskClusters)}));
      return false;
    }
    Json record;
    record["disk"] = arguments.disk;
    record["files"] = names;
    return Write(arguments.disk, "disk", disk.image,
                 TrFormat("720 KB disk with AUTOEXEC.BAS and %s", {listed}), record);
  }

  bool WriteBasic(const std::vector<MediaPicture>& pictures) const {
    // One loader that cannot be written does not stop the others; it only makes the result false.
    bool ok = true;
    for (size_t i = 0; i < pictures.size(); ++i) {
      // The palette file's name on the MSX, as the image's is.
      const std::string palette = i < palettes.size() ? DiskName(palettes[i]) : std::string();
      if (batch.interlaced) {
        // The call comes before &&, so that it is made even after an earlier failure.
        ok = WriteFrameBasic(pictures[i], images[i], palette) && ok;
        continue;
      }
      const std::filesystem::path image(images[i]);
      // Only the last extension changes, so the loader lands beside its image: "out/a.s12" gives
      // "out/a.bas".
      const std::string basic = std::filesystem::path(image).replace_extension(".bas").string();
      // The loader has to ask for the name the image bears on the MSX, not for its path here; the
      // message and the record give both, so that the user can copy the file under that name.
      const std::string name = DiskName(images[i]);
      const std::string text =
          SlideshowBasicOf({Shown(pictures[i], name, {}, palette)}, batch.screen);
      Json record;
      record["image"] = images[i];
      record["disk_name"] = name;
      if (!palette.empty()) record["palette_disk_name"] = palette;
      ok = Write(basic, "basic", std::vector<uint8_t>(text.begin(), text.end()),
                 TrFormat("BASIC loader of %s as %s on the MSX", {images[i], name}), record) &&
           ok;
    }
    return ok;
  }

  // NAME.bas beside NAME-0.s12 and NAME-1.s12, loading both pages.
  bool WriteFrameBasic(const MediaPicture& picture, const std::string& page0,
                       const std::string& palette) const {
    const std::string page1 = SecondPage(page0);
    // "NAME-0.s12" less its "-0.s12".
    const std::string basic = page0.substr(0, page0.size() - 6) + ".bas";
    // Both pages are named in the one loader, page 0 first, and the record lists paths and disk
    // names in the same order.
    const std::string names[2] = {DiskName(page0), DiskName(page1)};
    const std::string text =
        SlideshowBasicOf({Shown(picture, names[0], names[1], palette)}, batch.screen);
    Json record;
    record["images"] = Json::array({page0, page1});
    record["disk_names"] = Json::array({names[0], names[1]});
    if (!palette.empty()) record["palette_disk_name"] = palette;
    return Write(basic, "basic", std::vector<uint8_t>(text.begin(), text.end()),
                 TrFormat("BASIC loader of the interlaced %s and %s as %s and %s on the MSX",
                          {page0, page1, names[0], names[1]}),
                 record);
  }
};

}  // namespace

// The options are bound to the fields of `media` by reference and filled when `app` parses, so
// `media` must live until then.
void AddMediaOptions(CLI::App& app, MediaArguments& media) {
  app.add_option("--rom", media.rom,
                 Tr("also write a cartridge ROM (ASCII16) that shows the pictures in turn by "
                    "itself"))
      ->type_name("FILE.rom");
  app.add_option("--disk", media.disk,
                 Tr("also write a 720 KB MSX-DOS disk image with the images and an AUTOEXEC.BAS "
                    "slideshow"))
      ->type_name("FILE.dsk");
  app.add_flag("--basic", media.basic,
               Tr("also write a BASIC loader beside each image (FILE.bas)"));
}

int ConvertWithMedia(const MediaArguments& media, const MediaBatch& batch, const CommandStreams& io,
                     const std::function<int()>& convert) {
  const bool wanted = !media.rom.empty() || !media.disk.empty() || media.basic;
  // Without any medium the conversion's own status goes back unchanged, and none of the checks
  // below apply.
  if (!wanted) return convert();
  // With the images on standard output there would be no files to read back afterwards.
  if (batch.output_dir == "-") {
    io.err << "orvan: " << Tr("--rom, --disk and --basic need the images in files; not with -o -")
           << '\n';
    return kUsageStatus;
  }
  if (media.basic && !batch.bsave) {
    io.err << "orvan: " << Tr("--basic: BLOAD needs the BSAVE header; not with --bsave off")
           << '\n';
    return kUsageStatus;
  }
  Media work{media, batch, io, ImagePaths(batch), PalettePaths(batch), {}, {}};
  // A failed check ends here, before a single picture is converted.
  if (!work.Check()) return kFailedStatus;
  const int status = convert();
  // Nothing has been written to the media's paths yet, so files from an earlier run stay as they
  // were. Each medium asked for by path is reported as not written, and the conversion's status is
  // passed on.
  if (status != 0) {
    for (const std::string* path : {&media.rom, &media.disk}) {
      if (!path->empty())
        work.Refuse(*path, path == &media.rom ? "rom" : "disk",
                    Tr("not written, since not every picture was converted"));
    }
    return status;
  }
  // All pictures are read before the first medium is written, so one unreadable image leaves no
  // medium made from part of the batch.
  std::vector<MediaPicture> pictures(work.images.size());
  for (size_t i = 0; i < work.images.size(); ++i) {
    std::string why;
    MediaPicture page1;
    // A whole image's palette is its own; the path goes unread then.
    const std::string palette =
        i < work.palettes.size() ? work.palettes[i] : PaletteFilePath(work.images[i]);
    // Without a palette ReadPicture gets a null path and looks for none; otherwise a missing
    // palette is an error.
    const bool has_palette = batch.palette_dots != PaletteDots::kNone;
    // Page 1 of a frame is read without asking for a palette, since the one found with page 0
    // serves both.
    if (!ReadPicture(work.images[i], batch.screen, has_palette ? &palette : nullptr, &pictures[i],
                     &why) ||
        (batch.interlaced &&
         !ReadPicture(SecondPage(work.images[i]), batch.screen, nullptr, &page1, &why))) {
      io.err << "orvan: " << why << '\n';
      return kFailedStatus;
    }
    pictures[i].page1_lines = page1.lines;
    // Page 1's lines move into the picture of page 0, so that a frame travels as one picture.
    pictures[i].page1_data = std::move(page1.data);
  }
  // Each medium is tried even if one before it failed; a single failure is enough for the failed
  // status.
  bool ok = true;
  if (!media.rom.empty()) ok = work.WriteRom(pictures) && ok;
  if (!media.disk.empty()) ok = work.WriteDisk(pictures) && ok;
  if (media.basic) ok = work.WriteBasic(pictures) && ok;
  return ok ? 0 : kFailedStatus;
}

}  // namespace orvan
