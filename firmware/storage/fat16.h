// The small FAT16 layer of the memory card: cluster-chain entries through
// one-sector buffers, free clusters, writing, closing and freeing a file's
// chain, and the scan for the largest free run that classifies a card.
//
// The card's sector hooks do nothing on this platform, so every FAT sector
// reads as one fixed sector image (fat_template, big-endian entries) and
// the free-run scan reads a fixed two-sector image (little-endian).
#pragma once

#include <cstdint>

inline constexpr uint16_t FAT_BYTES_PER_CLUSTER = 2048;
inline constexpr uint16_t FAT_CLUSTER_COUNT = 3840;
inline constexpr uint32_t FAT_DATA_OFFSET = 80384;  // byte offset of the data area
inline constexpr uint32_t FAT_FIRST_SECTOR = 33;
inline constexpr uint16_t FAT_NO_SECTOR = 0xFFFF;
inline constexpr uint16_t FAT_END_OF_CHAIN = 0xFFFF;

struct fat_sector_buffer {
  uint8_t bytes[512];
  uint16_t sector;  // FAT sector held, FAT_NO_SECTOR = none
};
extern fat_sector_buffer fat_buffers[2];

#pragma pack(push, 1)
struct fat_file_type {
  uint16_t starting_cluster;
  uint16_t current_cluster;
  uint32_t file_position;
  uint32_t file_size;
  uint16_t file_date;
  uint16_t file_time;
  uint32_t file_size_add;  // byte address of the file's directory entry
};
#pragma pack(pop)
static_assert(sizeof(fat_file_type) == 20);

void fat_buffers_reset();
// The entry of `cluster`, its FAT sector loaded into the buffer when needed.
uint16_t fat_get_entry(uint16_t cluster, fat_sector_buffer* buffer);
// Entries cluster - n + 1 .. cluster receive value - n + 1 .. value.
void fat_put_entries(uint16_t cluster, uint16_t value, uint16_t n, fat_sector_buffer* buffer);
// The cluster at which n consecutive free entries from `start` end, or the
// cluster count when there is none.
uint16_t fat_find_free(uint16_t start, uint16_t n);
void fat_write_clusters(fat_file_type* file, uint32_t clusters, const void* card_address);
void fat_read_chain(fat_file_type* file, uint32_t clusters);
void fat_seek(fat_file_type* file, uint32_t n, uint16_t mode);
// 0 done, 1 directory write failed, 2 directory read failed.
uint16_t fat_close_file(fat_file_type* file);
uint16_t fat_free_chain(fat_file_type* file);
void print_file_state(const fat_file_type* file);
// Length of the largest free run of clusters 2 .. 1,024; its start and the
// number of free runs minus one.
uint16_t fat_largest_free_run(uint16_t* start, uint16_t* fragments);
uint16_t fat_entry_canned(uint16_t cluster);

// Test seams: the sector image that FAT sector reads deliver (null restores
// fat_template), and the number of FAT sector writes handed to the card.
void fat_set_sector_image(const uint8_t* sector);
uint32_t fat_sector_writes();
