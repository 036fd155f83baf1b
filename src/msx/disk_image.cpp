/*
 * Builds a FAT12 floppy image in memory: boot sector, two copies of the FAT, root directory, then
 * data. BuildDiskImage first checks that the files fit, then gives each a run of consecutive
 * clusters, writing its directory entry, bytes and FAT chain in one pass. The helpers write
 * through the pointers they are given without checking bounds, so the fit check must stay ahead of
 * them.
 */
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "msx/msx_media.h"

namespace orvan {
namespace {

constexpr int32_t kSectorBytes = 512;
constexpr int32_t kFatSectors = 3;
constexpr int32_t kFatCopies = 2;
constexpr int32_t kRootSectors = kDiskRootEntries * 32 / kSectorBytes;  // 7
constexpr int32_t kFatStart = 1;
constexpr int32_t kRootStart = kFatStart + kFatCopies * kFatSectors;
// Sector 14: one boot sector, six of FAT and seven of root directory come before it.
constexpr int32_t kDataStart = kRootStart + kRootSectors;
// FAT entries 0 and 1 are reserved, so the data area starts with cluster 2.
constexpr int32_t kFirstCluster = 2;
constexpr uint8_t kMedia = 0xF9;

// The sector `sectors` on from `base`, the offset taken in the pointer's
// width.
uint8_t* SectorAt(uint8_t* base, int32_t sectors) {
  return base + static_cast<ptrdiff_t>(sectors) * kSectorBytes;
}

void PutWord(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value & 0xFF);
  at[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

void PutLong(uint8_t* at, uint32_t value) {
  PutWord(at, value & 0xFFFF);
  PutWord(at + 2, value >> 16);
}

// A jump, the name, the BIOS parameter block of a 720 KB disk, and at 1Eh
// a boot program that only returns: MSX-DOS is not on the disk, so the disk
// ROM goes on to Disk BASIC, which runs AUTOEXEC.BAS.
void WriteBootSector(uint8_t* sector) {
  static constexpr uint8_t kJump[3] = {0xEB, 0xFE, 0x90};
  std::memcpy(sector, kJump, sizeof kJump);
  std::copy_n("ORVAN   ", 8, sector + 3);
  PutWord(sector + 11, kSectorBytes);
  sector[13] = kDiskClusterBytes / kSectorBytes;
  PutWord(sector + 14, kFatStart);
  sector[16] = kFatCopies;
  PutWord(sector + 17, kDiskRootEntries);
  PutWord(sector + 19, static_cast<uint32_t>(kDiskBytes / kSectorBytes));
  sector[21] = kMedia;
  PutWord(sector + 22, kFatSectors);
  PutWord(sector + 24, 9);  // sectors a track
  PutWord(sector + 26, 2);  // sides
  PutWord(sector + 28, 0);  // hidden sectors
  sector[0x1E] = 0xC9;      // ret
}

// Two 12-bit entries share three bytes, so each write keeps its neighbour's half of the middle
// byte. Cluster 2 set to 3 and cluster 3 set to FFFH give 03H, F0H, FFH from byte 3 on.
void SetFatEntry(uint8_t* fat, int32_t cluster, uint32_t value) {
  uint8_t* at = fat + cluster * 3 / 2;
  if (cluster % 2 == 0) {
    at[0] = static_cast<uint8_t>(value & 0xFF);
    at[1] = static_cast<uint8_t>((at[1] & 0xF0) | ((value >> 8) & 0x0F));
  } else {
    at[0] = static_cast<uint8_t>((at[0] & 0x0F) | ((value << 4) & 0xF0));
    at[1] = static_cast<uint8_t>((value >> 4) & 0xFF);
  }
}

void WriteEntry(uint8_t* entry, const std::string& name, int32_t cluster, uint32_t size,
                const std::tm& when) {
  // Name and extension are padded with spaces to 8 and 3 characters; longer ones are cut, and
  // letter case is kept.
  std::memset(entry, ' ', 11);
  const size_t dot = name.find('.');
  const std::string base = name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  std::copy_n(base.begin(), std::min<size_t>(base.size(), 8), entry);
  std::copy_n(extension.begin(), std::min<size_t>(extension.size(), 3), entry + 8);
  entry[11] = 0x20;  // archive
  // The date field holds the year as 7 bits counted from 1980, hence the range.
  const int year = std::clamp(when.tm_year + 1900, 1980, 2107);
  // Seconds are stored halved to fit 5 bits: 13:05:42 gives 68B5H.
  PutWord(entry + 22,
          static_cast<uint32_t>((when.tm_hour << 11) | (when.tm_min << 5) | (when.tm_sec / 2)));
  PutWord(entry + 24,
          static_cast<uint32_t>(((year - 1980) << 9) | ((when.tm_mon + 1) << 5) | when.tm_mday));
  // An empty file owns no cluster, so its entry must name none.
  PutWord(entry + 26, size == 0 ? 0 : static_cast<uint32_t>(cluster));
  PutLong(entry + 28, size);
}

// Rounds up: one byte past a full cluster takes another, and no bytes take none.
int32_t ClustersOf(size_t bytes) {
  return static_cast<int32_t>((bytes + kDiskClusterBytes - 1) / kDiskClusterBytes);
}

}  // namespace

DiskResult BuildDiskImage(const std::vector<DiskFile>& files, std::time_t when) {
  DiskResult result;
  for (const DiskFile& file : files) result.needed_clusters += ClustersOf(file.bytes.size());
  // On refusal the image is not filled in, but needed_clusters still tells how much room the files
  // would take.
  if (result.needed_clusters > kDiskDataClusters ||
      files.size() > static_cast<size_t>(kDiskRootEntries)) {
    return result;
  }
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &when);
#else
  localtime_r(&when, &local);
#endif
  // The zeros matter: a FAT entry of 0 is a free cluster, and a directory entry starting with 0
  // ends the directory.
  result.image.assign(static_cast<size_t>(kDiskBytes), 0);
  uint8_t* disk = result.image.data();
  WriteBootSector(disk);
  uint8_t* fat = SectorAt(disk, kFatStart);
  // The first reserved entry repeats the media byte, so the FAT begins F9H, FFH, FFH.
  SetFatEntry(fat, 0, 0xF00 | kMedia);
  SetFatEntry(fat, 1, 0xFFF);
  int32_t cluster = kFirstCluster;
  uint8_t* entry = SectorAt(disk, kRootStart);
  for (const DiskFile& file : files) {
    const int32_t clusters = ClustersOf(file.bytes.size());
    WriteEntry(entry, file.name, cluster, static_cast<uint32_t>(file.bytes.size()), local);
    entry += 32;
    // The factor 2 is the sectors in a cluster and must agree with kDiskClusterBytes.
    std::copy(file.bytes.begin(), file.bytes.end(),
              SectorAt(disk, kDataStart + (cluster - kFirstCluster) * 2));
    // Each cluster points to the next and the last holds FFFH, the end mark; three clusters from 2
    // give 3, 4, FFFH.
    for (int32_t i = 0; i < clusters; ++i) {
      SetFatEntry(fat, cluster + i,
                  i + 1 == clusters ? 0xFFF : static_cast<uint32_t>(cluster + i + 1));
    }
    cluster += clusters;
  }
  // The second FAT is copied last, when the chains of all files are in the first.
  std::copy(fat, SectorAt(fat, kFatSectors), SectorAt(fat, kFatSectors));
  return result;
}

}  // namespace orvan
