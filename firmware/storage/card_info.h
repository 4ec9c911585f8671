// What the firmware knows about its memory card: a small record rebuilt
// on every key wait from the in-memory card's real state.
#pragma once

#include <cstdint>

inline constexpr uint32_t CARD_NOT_INSERTED = 0;
inline constexpr uint32_t CARD_EMPTY = 1;
inline constexpr uint32_t CARD_CONTAINS_FILE = 2;
inline constexpr uint32_t CARD_FULL = 3;
inline constexpr uint32_t CARD_FRAGMENTED = 4;
inline constexpr uint32_t CARD_UNFORMATTED = 5;
inline constexpr uint32_t CARD_INVALID = 6;

#pragma pack(push, 1)
struct card_info_type {
  char name[39];        // the site name
  uint32_t status;      // card_status
  uint32_t free_bytes;
  uint32_t size_bytes;
};
#pragma pack(pop)

extern card_info_type card_info;

// Status, free space and size of the in-memory card as the record store
// has filled it. Every screen that shows the card takes its figures from
// here, so that they agree, and a full card is never shown with free space.
void card_figures(card_info_type* info);

// Rebuild card_info: the site name and the card's figures.
void card_info_default();

// 1: a card is present (always, on this platform).
uint16_t card_present();

// The status code of card_info (0 = no card).
uint16_t card_status_code();

// 0: a card is present.
uint16_t card_missing();

// Classify the card into the given record: status, free space and size;
// returns the status.
uint32_t card_query_space(card_info_type* info);

// The name of a status code in the current language, wrapped in the bold
// toggle ("\bEmpty\b"); codes beyond the table name an invalid card.
const char* card_status_text(uint32_t status);

// Maintenance of the record and of the card state word.
void card_info_reset();
void card_info_set_name(const char* text);
void card_state_clear();
extern uint16_t card_state_word;
