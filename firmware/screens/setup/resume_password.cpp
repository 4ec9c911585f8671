// The resume password: asked twice on the keyboard, kept only as a salted
// digest; the typed texts are wiped once digested and never traced.
#include <cstdint>
#include <cstring>

#include "base/records.h"
#include "display/common_texts.h"
#include "display/dialogs.h"
#include "display/keyboard.h"
#include "screens/setup/instrument_settings.h"
#include "screens/setup/password_digest.h"

namespace {

const lang_text text_ask = {{"On resume, password protect?"}};
const lang_text text_enter = {{"Please enter password: (16 characters max)"}};
const lang_text text_confirm = {{"Please confirm password:"}};
const lang_text text_invalid = {{"Invalid entry.\nPlease try again."}};
const lang_text text_enter_current = {{"Please enter password:"}};
const lang_text text_wrong_password = {{"Invalid Password!"}};

// The keyboard buffers hold keyboard_text_bytes, so this limit is checked on the text after entry.
constexpr size_t password_max_chars = 16;

// Folds A to Z in place and leaves other bytes alone: "AbC1" becomes "abc1". Setting and checking
// both run it before the digest; dropped in one place, a mixed-case password would no longer
// match.
void lower_case(char* s) {
    for (; *s; ++s)
        if (*s >= 'A' && *s <= 'Z') *s = char(*s - 'A' + 'a');
}

// Writes through a volatile pointer because the buffers die soon after, and plain stores to them
// could be optimized away.
void wipe(char* s, size_t n) {
    volatile char* p = s;
    for (size_t i = 0; i < n; ++i) p[i] = 0;
}

}  // namespace

// True at once when no lock is set. Leaving the keyboard with anything but 5 gives false without a
// message; a wrong entry gives false after one.
bool resume_password_given() {
    if (system_setup_record.resume_lock_on == 0) return true;
    char entry[keyboard_text_bytes] = {};
    if (keyboard_entry_secret(lang(text_enter_current), entry) != 5) {
        wipe(entry, sizeof entry);
        return false;
    }
    lower_case(entry);
    uint8_t digest[password_digest_bytes];
    std::memcpy(digest, system_setup_record.resume_password_digest, sizeof digest);
    // An empty entry is never the password, whatever the digest holds.
    const size_t length = std::strlen(entry);
    const bool given = length > 0 && length <= password_max_chars && password_matches(entry, digest) == 1;
    // Wiped before the message box, so the text does not stay in the buffer while the box waits
    // for a key.
    wipe(entry, sizeof entry);
    if (!given) message_box(lang(text_wrong_password), lang(keys_ok));
    return given;
}

void resume_password_dialog() {
    if (!resume_password_given()) return;
    // 6 is No: the lock goes off, and the digest left in the record is no longer consulted.
    if (message_box(lang(text_ask), lang(keys_yes_no)) == 6) {
        system_setup_record.resume_lock_on = 0;
        return;
    }
    char first[keyboard_text_bytes];
    char second[keyboard_text_bytes];
    for (;;) {
        std::memset(first, 0, sizeof first);
        std::memset(second, 0, sizeof second);
        // The second keyboard is skipped when the first is left. Leaving either one turns the lock
        // off, even if it was on at entry.
        if (keyboard_entry_secret(lang(text_enter), first) != 5 ||
            keyboard_entry_secret(lang(text_confirm), second) != 5) {
            wipe(first, sizeof first);
            wipe(second, sizeof second);
            system_setup_record.resume_lock_on = 0;
            return;
        }
        lower_case(first);
        lower_case(second);
        // Longer entries than the 16 characters asked for are refused.
        // Nor is an empty password taken: it would protect nothing.
        const size_t length = std::strlen(first);
        const bool valid = length > 0 && length <= password_max_chars && std::strcmp(first, second) == 0;
        if (valid) {
            uint8_t digest[password_digest_bytes];
            make_password_digest(first, digest);
            wipe(first, sizeof first);
            wipe(second, sizeof second);
            // The digest goes in before the flag, so a lock being switched on already has its new
            // digest.
            std::memcpy(system_setup_record.resume_password_digest, digest, sizeof digest);
            system_setup_record.resume_lock_on = 1;
            return;
        }
        wipe(first, sizeof first);
        wipe(second, sizeof second);
        message_box(lang(text_invalid), lang(keys_ok));
    }
}
