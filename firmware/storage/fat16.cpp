/*
 * Reads and changes 16-bit cluster entries through one-sector buffers, and uses them to place,
 * walk, close and free the chain of a file. Sector contents come from sector_image, the same 512
 * bytes whatever the sector number, while changes stay in a buffer until write_fat_sector hands
 * them to the card hook. Allocating, closing and freeing share fat_buffers[0]; walking a chain
 * uses fat_buffers[1]. A writer calls fat_write_clusters and then fat_close_file, which ends the
 * chain and stores the size. The free-run scan stands apart, with a buffer and a two-sector image
 * of its own.
 */
#include "storage/fat16.h"

#include <cstring>

#include "base/console.h"
#include "base/hw_hooks.h"

fat_sector_buffer fat_buffers[2];

namespace {

constexpr uint32_t ENTRIES_PER_SECTOR = 256;

struct fat_template_image {
  uint8_t bytes[512];
};

// Entries 0xFFF8 and 0x7FFF, then each entry k pointing to k + 1.
constexpr fat_template_image make_template() {
  fat_template_image t{};
  for (uint32_t k = 0; k < ENTRIES_PER_SECTOR; ++k) {
    uint16_t v = k == 0 ? 0xFFF8 : k == 1 ? 0x7FFF : static_cast<uint16_t>(k + 1);
    // High byte first, the order fat_get_entry puts together again. No entry of this image is 0,
    // so fat_find_free finds no room while it is in use.
    t.bytes[2 * k] = static_cast<uint8_t>(v >> 8);
    t.bytes[2 * k + 1] = static_cast<uint8_t>(v);
  }
  return t;
}

struct canned_image {
  uint8_t bytes[2][512];
};

// Sector 0: the two reserved entries and used chains, with free runs of 8
// clusters at 56 and at 200; sector 1 fully used.
constexpr canned_image make_canned() {
  canned_image c{};
  for (uint32_t s = 0; s < 2; ++s) {
    for (uint32_t k = 0; k < ENTRIES_PER_SECTOR; ++k) {
      const uint32_t cluster = s * ENTRIES_PER_SECTOR + k;
      uint16_t v = k == 0 && s == 0 ? 0xFFF8 : k == 1 && s == 0 ? 0xFFFF : static_cast<uint16_t>(cluster + 1);
      if (s == 0 && ((k >= 56 && k < 64) || (k >= 200 && k < 208))) v = 0;
      // Low byte first here, unlike the template: fat_entry_canned reads this image and expects
      // that order.
      c.bytes[s][2 * k] = static_cast<uint8_t>(v);
      c.bytes[s][2 * k + 1] = static_cast<uint8_t>(v >> 8);
    }
  }
  return c;
}

constexpr fat_template_image fat_template = make_template();
constexpr canned_image canned_fat_image = make_canned();

// Points to the 512 bytes that each load delivers; fat_set_sector_image exchanges it.
const uint8_t* sector_image = fat_template.bytes;
uint32_t sector_writes;

fat_sector_buffer scan_buffer;

// 256 entries of two bytes fill a sector, so cluster 300 lies in sector 300 / 256 + 33 = 34.
uint16_t sector_of(uint16_t cluster) { return static_cast<uint16_t>(cluster / ENTRIES_PER_SECTOR + FAT_FIRST_SECTOR); }

void write_fat_sector(const fat_sector_buffer* buffer) {
  card_hook_write_fat(buffer->sector, buffer->bytes);
  ++sector_writes;
}

// The sector number only labels the buffer, so that a later access knows what it holds. What the
// buffer held before is overwritten, and a caller with changes in it has to write them first.
void load_sector(uint16_t sector, fat_sector_buffer* buffer) {
  std::memcpy(buffer->bytes, sector_image, sizeof buffer->bytes);
  buffer->sector = sector;
}

uint32_t sector_address(const fat_file_type* file, uint32_t run_offset_sectors) {
  // Clusters are numbered from 2, so cluster 2 is the start of the data area: 80384 / 512 = sector
  // 157. Cluster 3 follows four sectors later, at 161.
  return (static_cast<uint32_t>(file->starting_cluster - 2) * FAT_BYTES_PER_CLUSTER + FAT_DATA_OFFSET) / 512 +
         run_offset_sectors;
}

// One run of `n` free clusters from the file's current cluster: written,
// counted and chained to the cluster after it.
void write_run(fat_file_type* file, uint16_t n, const void* card_address) {
  const uint16_t end = fat_find_free(file->current_cluster, n);
  if (end >= FAT_CLUSTER_COUNT) {
    // With no run of n left, the cluster count serves as the "card full" mark on which the loops
    // of fat_write_clusters stop. The position stays as it was, since nothing was written.
    file->current_cluster = FAT_CLUSTER_COUNT;
    return;
  }
  // fat_find_free gives the last cluster of the run. With end 13 and n 4 the run is 10 to 13; for
  // a file starting at cluster 2 that is 8 x 4 = 32 sectors past its first one.
  const uint16_t start = static_cast<uint16_t>(end - n + 1);
  const uint32_t sectors_per_cluster = FAT_BYTES_PER_CLUSTER / 512;
  const uint32_t offset = static_cast<uint32_t>(start - file->starting_cluster) * sectors_per_cluster;
  card_hook_write_cluster(sector_address(file, offset), card_address);
  file->file_position += static_cast<uint32_t>(n) * FAT_BYTES_PER_CLUSTER;
  fat_put_entries(end, static_cast<uint16_t>(end + 1), n, &fat_buffers[0]);
  file->current_cluster = static_cast<uint16_t>(end + 1);
}

}  // namespace

void fat_buffers_reset() {
  for (fat_sector_buffer& b : fat_buffers) {
    std::memset(b.bytes, 0, sizeof b.bytes);
    // Marking the buffer empty makes the next access load its sector, and keeps fat_put_entries
    // from writing the zeroed bytes to the card.
    b.sector = FAT_NO_SECTOR;
  }
}

uint16_t fat_get_entry(uint16_t cluster, fat_sector_buffer* buffer) {
  const uint16_t sector = sector_of(cluster);
  if (buffer->sector != sector) load_sector(sector, buffer);
  const uint32_t k = cluster % ENTRIES_PER_SECTOR;
  return static_cast<uint16_t>(buffer->bytes[2 * k] << 8 | buffer->bytes[2 * k + 1]);
}

void fat_put_entries(uint16_t cluster, uint16_t value, uint16_t n, fat_sector_buffer* buffer) {
  if (n == 0) return;
  for (uint32_t i = 0; i < n; ++i) {
    // Both series run upwards and end at the values given: cluster 13, value 14 and n 4 put 11,
    // 12, 13 and 14 into entries 10 to 13. The entries may cross into the next sector, so the
    // sector is worked out anew for each.
    const uint16_t c = static_cast<uint16_t>(cluster - n + 1 + i);
    const uint16_t v = static_cast<uint16_t>(value - n + 1 + i);
    const uint16_t sector = sector_of(c);
    if (buffer->sector != sector) {
      console_printf("\nwrite fat  %d ", static_cast<int>(buffer->sector == FAT_NO_SECTOR ? -1 : buffer->sector));
      // The sector leaving the buffer is written before the load replaces it, or its changed
      // entries would be lost. The last sector touched stays in the buffer for the caller to
      // write, as fat_close_file does.
      if (buffer->sector != FAT_NO_SECTOR) write_fat_sector(buffer);
      load_sector(sector, buffer);
    }
    const uint32_t k = c % ENTRIES_PER_SECTOR;
    buffer->bytes[2 * k] = static_cast<uint8_t>(v >> 8);
    buffer->bytes[2 * k + 1] = static_cast<uint8_t>(v);
  }
}

uint16_t fat_find_free(uint16_t start, uint16_t n) {
  uint16_t run = 0;
  for (uint32_t k = start; k < FAT_CLUSTER_COUNT; ++k) {
    if (fat_get_entry(static_cast<uint16_t>(k), &fat_buffers[0]) == 0) {
      if (++run >= n) return static_cast<uint16_t>(k);
    } else {
      // A used cluster breaks the run and counting starts again: from 10 with n 4, and only 12 to
      // 15 free, the result is 15.
      run = 0;
    }
  }
  return FAT_CLUSTER_COUNT;
}

void fat_write_clusters(fat_file_type* file, uint32_t clusters, const void* card_address) {
  // Runs of four go first and single clusters take the rest, so 6 clusters become one run of 4 and
  // two of 1. Reaching the cluster count ends both loops, even with clusters left to write.
  while (clusters >= 4 && file->current_cluster < FAT_CLUSTER_COUNT) {
    write_run(file, 4, card_address);
    clusters -= 4;
  }
  while (clusters > 0 && file->current_cluster < FAT_CLUSTER_COUNT) {
    write_run(file, 1, card_address);
    --clusters;
  }
}

void fat_read_chain(fat_file_type* file, uint32_t clusters) {
  console_printf("\nread %d clusters, start from cluster 0x%.4x\n", static_cast<int>(clusters),
                 static_cast<unsigned>(file->starting_cluster));
  uint16_t cluster = file->current_cluster;
  for (uint32_t i = 0; i < clusters && cluster != FAT_END_OF_CHAIN; ++i) {
    const uint32_t address = (static_cast<uint32_t>(cluster - 2) * FAT_BYTES_PER_CLUSTER + FAT_DATA_OFFSET) / 512;
    console_printf("fp_cc:0x%.4x, cfad:0x%.4x\n", static_cast<unsigned>(cluster), static_cast<unsigned>(address));
    card_hook_set_address(address);
    // The second buffer is used so that entries still waiting in fat_buffers[0] are not
    // overwritten. current_cluster moves on with each step, so another call continues where this
    // one stopped.
    cluster = fat_get_entry(cluster, &fat_buffers[1]);
    file->current_cluster = cluster;
  }
}

// Moves by arithmetic and not along the chain, which suits files whose clusters follow each other.
// Mode 0 goes forward by n, mode 1 changes nothing, and other modes go to n from the start: n 5000
// gives the starting cluster plus 2.
void fat_seek(fat_file_type* file, uint32_t n, uint16_t mode) {
  if (mode == 0) {
    file->file_position += n;
    file->current_cluster = static_cast<uint16_t>(file->current_cluster + n / FAT_BYTES_PER_CLUSTER);
  } else if (mode != 1) {
    file->file_position = n;
    file->current_cluster = static_cast<uint16_t>(file->starting_cluster + n / FAT_BYTES_PER_CLUSTER);
  }
}

uint16_t fat_close_file(fat_file_type* file) {
  console_printf("\nClose file, last = %d ", static_cast<int>(file->current_cluster));
  // The end mark goes into the current cluster, and its sector is written at once because no later
  // step here touches the buffer. When the directory read then fails, the chain has already been
  // ended.
  fat_put_entries(file->current_cluster, FAT_END_OF_CHAIN, 1, &fat_buffers[0]);
  write_fat_sector(&fat_buffers[0]);
  uint8_t sector[512];
  const uint32_t directory_sector = file->file_size_add / 512;
  if (card_hook_read_sector(directory_sector, sector) != 0) return 2;
  const uint32_t size = file->file_size;
  // The size goes out lowest byte first: 0x00012345 is sent as 45, 23, 01, 00.
  for (int i = 0; i < 4; ++i) card_hook_write_byte(static_cast<uint8_t>(size >> (8 * i)));
  const uint32_t at = file->file_size_add % 512;
  // Both bytes of the cluster number must lie in the sector: at 510 they take its last two places,
  // at 511 neither is stored.
  if (at + 1 < sizeof sector) {
    sector[at] = static_cast<uint8_t>(file->starting_cluster);
    sector[at + 1] = static_cast<uint8_t>(file->starting_cluster >> 8);
  }
  if (card_hook_write_fat(directory_sector, sector) != 0) return 1;
  file->file_position = 0;
  return 0;
}

uint16_t fat_free_chain(fat_file_type* file) {
  // Rounded up to whole clusters: 5000 bytes take 3.
  uint32_t n = file->file_size / FAT_BYTES_PER_CLUSTER;
  if (file->file_size % FAT_BYTES_PER_CLUSTER) ++n;
  // A file always holds its first cluster, even when its size is 0.
  if (n == 0) n = 1;
  fat_buffers_reset();
  fat_sector_buffer* buffer = &fat_buffers[0];
  uint16_t k = file->starting_cluster;
  // The guard limits the walk to the number of clusters on the card, whatever the size claims.
  // Otherwise it ends at the end mark, at an entry already 0, or when the size's clusters are used
  // up.
  for (uint32_t guard = 0; guard < FAT_CLUSTER_COUNT; ++guard) {
    // The link has to be read before the entry is cleared, or the way to the next cluster would be
    // gone.
    const uint16_t next = fat_get_entry(k, buffer);
    fat_put_entries(k, 0, 1, buffer);
    if (next == 0) break;
    if (next == FAT_END_OF_CHAIN) {
      put_console_text(" end_EOF");
      write_fat_sector(buffer);
      break;
    }
    if (--n == 0) {
      put_console_text(" end_clus");
      write_fat_sector(buffer);
      break;
    }
    k = next;
  }
  console_printf("\nsrt:0x%X, end:0x%X, clus_frm_file:0x%X\n", static_cast<unsigned>(file->starting_cluster),
                 static_cast<unsigned>(k), static_cast<unsigned>(n));
  return 0;
}

void print_file_state(const fat_file_type* file) {
  console_printf("\n");
  console_printf("starting_cluster:%d\n", static_cast<int>(file->starting_cluster));
  console_printf("current_cluster :%d\n", static_cast<int>(file->current_cluster));
  console_printf("file_position   :%d\n", static_cast<int>(file->file_position));
  console_printf("file_size       :%d\n", static_cast<int>(file->file_size));
  console_printf("file_date       :%d\n", static_cast<int>(file->file_date));
  console_printf("file_time       :%d\n", static_cast<int>(file->file_time));
  console_printf("file_size_add   :%d\n", static_cast<int>(file->file_size_add));
  console_printf("\n");
}

uint16_t fat_entry_canned(uint16_t cluster) {
  const uint16_t s = cluster < ENTRIES_PER_SECTOR ? 0 : 1;
  if (scan_buffer.sector != s) {
    std::memcpy(scan_buffer.bytes, canned_fat_image.bytes[s], sizeof scan_buffer.bytes);
    scan_buffer.sector = s;
  }
  const uint32_t k = cluster % ENTRIES_PER_SECTOR;
  return static_cast<uint16_t>(scan_buffer.bytes[2 * k] | scan_buffer.bytes[2 * k + 1] << 8);
}

uint16_t fat_largest_free_run(uint16_t* start, uint16_t* fragments) {
  std::memset(scan_buffer.bytes, 0, sizeof scan_buffer.bytes);
  // Sector number 0 is a real one in this scan. Without the empty mark fat_entry_canned would take
  // the zeroed bytes for sector 0 and report its clusters as free.
  scan_buffer.sector = FAT_NO_SECTOR;
  // Starts one below zero, so the first free run makes it 0 and the second 1. With no free cluster
  // it stays 0xFFFF.
  uint16_t frag = 0xFFFF;
  uint16_t best_start = 2, best_length = 0;
  uint16_t current_start = 2, current_length = 0;
  uint16_t last_free = 0;
  for (uint16_t k = 2; k <= 1024; ++k) {
    if (fat_entry_canned(k) == 0) {
      if (current_length == 0) current_start = k;
      ++current_length;
      if (k != last_free + 1) ++frag;
      last_free = k;
    } else {
      // Only a longer run replaces the best, so the first of equal runs wins: of the two runs of 8
      // in the fixed image, the one at 56 is reported, with 1 as the fragment count.
      if (current_length > best_length) {
        best_start = current_start;
        best_length = current_length;
      }
      current_length = 0;
    }
  }
  // A run that reaches the last cluster scanned has no used cluster after it to close it, so it is
  // compared here.
  if (current_length > best_length) {
    best_start = current_start;
    best_length = current_length;
  }
  if (start != nullptr) *start = best_start;
  if (fragments != nullptr) *fragments = frag;
  return best_length;
}

// The pointer is kept, so the 512 bytes must outlive their use. A sector already in a buffer keeps
// its old contents until fat_buffers_reset or another load.
void fat_set_sector_image(const uint8_t* sector) { sector_image = sector != nullptr ? sector : fat_template.bytes; }

uint32_t fat_sector_writes() { return sector_writes; }
