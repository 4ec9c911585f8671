/*
 * Compiles the input script into a flat list of ops and runs them cycle by cycle, and loads wave
 * tables and inrush recordings from text files. compile_script_line fills script_ops; when a line
 * names a new recording and its inputs, the file is read at once, first for its scale and then for
 * its samples. run_input_script_cycle steps through the ops, keeps its place in script_state, and
 * lets input ops copy the latest setting into input_settings. Loading has to come first, since
 * playback relies on the slot bounds and slot_loaded.
 */
#include "sim/inputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/console.h"
#include "base/hw_hooks.h"
#include "base/records.h"
#include "base/regular_file.h"

script_op_type script_ops[kMaxScriptOps];
uint16_t script_op_count = 0;
script_state_type script_state;
input_settings_type input_settings;
inrush_slot_type inrush_slots[kInrushSlots];
char inrush_names[kInrushSlots][kInrushNameChars + 1];
uint16_t inrush_slot_count = 0;
int32_t inrush_store[kInputCount][kInrushSamples];
float inrush_scale[kInputCount];
int32_t wave_tables[kWaveTables][kWaveTableValues];

namespace {

constexpr uint16_t kPlaybackStep = 256;

// compile_script_line subtracts 2 from the code to get the opcode, so "wave", 9, becomes opcode 7.
// read_wave_file adds the 2 back to op_wave for its own test.
struct keyword_type {
    const char* text;
    int code;
};

// Table order matters: "endrep" must be met before "end".
constexpr keyword_type kKeywords[] = {
    {"rms", 2},     {"imp", 3},     {"cycle", 4},     {"input", 5},    {"repeat", 6},
    {"endrep", 7},  {"iphase", 8},  {"wave", 9},      {"phase", 10},   {"freqx100", 11},
    {"digital", 12}, {"wait", 13},  {"key", 14},      {"end", 15},     {"inrush", 16},
};

// Index in script_ops of the latest repeat op, which the next endrep takes as its jump target.
// There is one such value, not a stack.
uint16_t repeat_start = 0;
uint32_t inrush_file_count = 0;
uint32_t next_inrush_index = 0;       // first free index of the inrush store
// Set when a slot holds at least one whole cycle. An inrush op can name a slot whose file failed
// to load, and this flag keeps apply_input from playing it.
bool slot_loaded[kInrushSlots];
uint16_t playing_slot = 0;
bool ops_full_reported = false;

bool is_separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\n' || c == '\r'; }

const char* skip_separators(const char* p) {
    while (*p && is_separator(*p)) ++p;
    return p;
}

// Copies the token at p (after separators) into out and answers the
// position after it, or nullptr when the line holds no further token.
const char* next_token(const char* p, char* out, size_t size) {
    p = skip_separators(p);
    if (*p == '\0') return nullptr;
    size_t n = 0;
    while (*p && !is_separator(*p)) {
        // A token too long for out is cut to size - 1 characters but still consumed whole, so its
        // tail is not taken for the next token.
        if (n + 1 < size) out[n++] = *p;
        ++p;
    }
    out[n] = '\0';
    return p;
}

// "%ld" from the token's start, held in the op's 16-bit argument.
int16_t token_integer(const char* token) {
    errno = 0;
    const long v = std::strtol(token, nullptr, 10);
    // A longer hold or a larger value does not fit the op: it is cut to the
    // nearest that does, and the console says so, since the script then
    // plays otherwise than it reads.
    if (v > 32767 || v < -32768) console_printf(" %s out of range ", token);
    if (v > 32767) return 32767;
    if (v < -32768) return -32768;
    return static_cast<int16_t>(v);
}

// strtod also accepts words such as inf and nan; they become 0, as one of them would spoil the RMS
// sum in read_first.
double token_float(const char* token) {
    const double v = std::strtod(token, nullptr);
    return std::isfinite(v) ? v : 0.0;
}

void emit(uint8_t opcode, int16_t argument) {
    if (script_op_count >= kMaxScriptOps) {
        if (!ops_full_reported) put_console_text(" Too Many Script Ops ");
        ops_full_reported = true;
        return;
    }
    script_ops[script_op_count].script_opcode = opcode;
    script_ops[script_op_count].argument = argument;
    ++script_op_count;
}

// An inrush name may only name a file inside the working directory.
bool is_safe_relative_name(const char* name) {
    if (name[0] == '\0' || name[0] == '/') return false;
    const char* p = name;
    while (*p) {
        const char* end = std::strchr(p, '/');
        const size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (len == 2 && p[0] == '.' && p[1] == '.') return false;
        if (!end) break;
        p = end + 1;
    }
    return true;
}

// Input files are read only when they are regular files, opened the one
// way every outside file is (base/regular_file.h).
// Opens a relative name without letting it resolve outside the working
// directory: no "..", no absolute symlink target, no symlink that leads out.
int open_beneath_working_dir(const char* name) {
#ifdef SYS_openat2
    open_how how = {};
    how.flags = static_cast<uint64_t>(regular_file_open_flags());
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long fd = syscall(SYS_openat2, AT_FDCWD, name, &how, sizeof how);
    // ENOSYS means the kernel lacks the call, and EPERM can come from a filter that blocks it;
    // both go on to the walk below. Another error is the answer for this name and is returned as
    // -1.
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
#endif
    // Kernels without openat2: refuse symlinks on every step of the path.
    std::string rest = name;
    int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Each part is opened relative to the directory before it: for a/b.txt, first ".", then a as a
    // directory, then b.txt with the file flags. The previous descriptor is closed at each step,
    // and a failed step makes dir negative, which ends the loop. An empty part, as in a//b, stays
    // in the same directory.
    while (dir >= 0) {
        const size_t slash = rest.find('/');
        const std::string part = rest.substr(0, slash);
        const bool last = slash == std::string::npos;
        const int next = part.empty() ? dup(dir)
                                      : openat(dir, part.c_str(),
                                               last ? regular_file_open_flags() | O_NOFOLLOW
                                                    : O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(dir);
        if (last) return next;
        dir = next;
        rest.erase(0, slash + 1);
    }
    return -1;
}

// Opens a name in the working directory, matching its case loosely (files
// written on another system may differ in case from the script).
FILE* open_in_working_dir(const char* name, bool beneath) {
    auto open_one = [beneath](const char* n) {
        return regular_file_stream(beneath ? open_beneath_working_dir(n) : open(n, regular_file_open_flags()));
    };
    FILE* f = open_one(name);
    // The retry scans the working directory alone, so a name with a slash must match its case
    // exactly.
    if (f || std::strchr(name, '/')) return f;
    DIR* dir = opendir(".");
    if (!dir) return nullptr;
    while (const dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, name) != 0 && strcasecmp(entry->d_name, name) == 0) {
            f = open_one(entry->d_name);
            break;
        }
    }
    closedir(dir);
    return f;
}

FILE* open_inrush_file(const char* name) {
    char path[kInrushNameChars + 1];
    std::snprintf(path, sizeof path, "%s", name);
    // Backslashes turn into slashes before the name is checked, so that ..\x is seen to start with
    // the component .. and is refused.
    for (char* c = path; *c; ++c)
        if (*c == '\\') *c = '/';
    if (!is_safe_relative_name(path)) return nullptr;
    return open_in_working_dir(path, true);
}

bool is_comment_line(const char* line) {
    const char* p = skip_separators(line);
    return *p == ';';
}

bool is_blank_line(const char* line) { return *skip_separators(line) == '\0'; }

// Reads one value per selected input (in input order) from a line.
void line_values(const char* line, uint16_t mask, double values[kInputCount]) {
    // Values are matched to selected inputs, not to columns: with mask 5 (inputs 0 and 2) the line
    // "3 4" gives input 0 the 3 and input 2 the 4. An input left without a value reads 0, and so
    // does an unselected one.
    const char* p = line;
    char token[64];
    for (uint16_t ch = 0; ch < kInputCount; ++ch) {
        values[ch] = 0.0;
        if (!(mask & (1u << ch))) continue;
        const char* next = p ? next_token(p, token, sizeof token) : nullptr;
        if (next) {
            values[ch] = token_float(token);
            p = next;
        } else {
            p = nullptr;
        }
    }
}

int32_t scaled_sample(double value, float scale) {
    const double v = std::round(value * static_cast<double>(scale));
    if (!(v == v)) return 0;
    if (v > 2147483647.0) return 2147483647;
    if (v < -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Second inrush pass; answers the number of indices used, or -1.
long read_inrush_samples(const char* path, uint16_t first, uint16_t mask, uint16_t rate) {
    FILE* f = open_inrush_file(path);
    if (!f) {
        put_console_text("\nread_i: Can't open file ");
        put_console_text(path);
        return -1;
    }
    console_printf("\nRead: %s ", path);
    char line[kScriptLineChars + 1];
    double previous[kInputCount] = {};
    bool first_line = true;
    uint32_t index = first;
    bool full = false;
    auto store_set = [&](const double values[kInputCount]) {
        if (index >= kInrushSamples) {
            if (!full) put_console_text(" Too Many Inrush Samples ");
            full = true;
            return;
        }
        // The factors in inrush_scale must already come from read_first for this file. Rows of
        // unselected inputs keep what they hold.
        for (uint16_t ch = 0; ch < kInputCount; ++ch)
            if (mask & (1u << ch)) inrush_store[ch][index] = scaled_sample(values[ch], inrush_scale[ch]);
        ++index;
    };
    while (!full && std::fgets(line, sizeof line, f)) {
        if (is_comment_line(line) || is_blank_line(line)) continue;
        double values[kInputCount];
        line_values(line, mask, values);
        if (first_line) {
            for (uint16_t ch = 0; ch < kInputCount; ++ch) previous[ch] = values[ch];
            first_line = false;
        }
        // At 128 samples per cycle a midpoint goes in before each line's own value, which brings a
        // cycle to 256 indices, the step playback uses. Other rates are stored as they are.
        if (rate == 128) {
            double mid[kInputCount];
            for (uint16_t ch = 0; ch < kInputCount; ++ch) mid[ch] = (previous[ch] + values[ch]) / 2.0;
            store_set(mid);
        }
        store_set(values);
        for (uint16_t ch = 0; ch < kInputCount; ++ch) previous[ch] = values[ch];
    }
    std::fclose(f);
    const long used = static_cast<long>(index) - first;
    console_printf("\nSamples used:%ld ", used);
    return used;
}

// Registers the slot before reading anything, so a file that fails keeps its name and number: a
// later line naming it counts as a duplicate and does not try again. The scale is applied as
// samples are stored, so a later file for the same input can replace inrush_scale without
// disturbing this one.
void load_inrush_file(uint16_t slot, const char* name, uint16_t mask, uint16_t rate) {
    put_console_text(" new_inrush_file_found ");
    std::snprintf(inrush_names[slot], sizeof inrush_names[slot], "%s", name);
    inrush_slot_count = static_cast<uint16_t>(slot + 1);
    ++inrush_file_count;
    slot_loaded[slot] = false;
    const uint16_t first = static_cast<uint16_t>(next_inrush_index < kInrushSamples ? next_inrush_index : kInrushSamples);
    inrush_slots[slot].first_index = first;
    inrush_slots[slot].last_index = first;
    if (read_first(name, mask, rate) != 0) return;
    const long used = read_inrush_samples(name, first, mask, rate);
    if (used <= 0) return;
    inrush_slots[slot].last_index = static_cast<uint16_t>(first + used - 1);
    next_inrush_index = first + static_cast<uint32_t>(used);
    // Playback runs whole cycles; a file shorter than one plays nothing.
    slot_loaded[slot] = used >= kPlaybackStep;
}

void lower_case(char* s) {
    for (; *s; ++s) *s = static_cast<char>(std::tolower(static_cast<unsigned char>(*s)));
}

}  // namespace

// Compares just the length of the table's word, without case, so longer words that begin with a
// keyword match too: CYCLES is taken as cycle. Zero means no keyword.
int match_keyword(const char* token) {
    if (token[0] == ';') return kKeywordComment;
    for (const keyword_type& k : kKeywords)
        if (strncasecmp(token, k.text, std::strlen(k.text)) == 0) return k.code;
    return 0;
}

bool inrush_slot_loaded(uint16_t slot) { return slot < kInrushSlots && slot_loaded[slot]; }

// Setting keywords leave the loop running, so an input or cycle can follow on the same line;
// keywords that take the rest of the line return. A new inrush file waits in pending_name until
// input on the same line supplies the mask, without which its columns could not be assigned. The
// rate holds for this line alone.
void compile_script_line(const char* line) {
    uint16_t rate = 128;
    bool pending = false;
    char pending_name[kInrushNameChars + 1] = {};
    uint16_t pending_slot = 0;
    char token[kScriptLineChars + 1];
    const char* p = line;
    for (;;) {
        p = next_token(p, token, sizeof token);
        if (!p) return;
        const int code = match_keyword(token);
        if (code == 0 || code == kKeywordComment) return;
        const uint8_t opcode = static_cast<uint8_t>(code - 2);
        switch (opcode) {
            case op_rms:
            case op_imp:
            case op_iphase:
            case op_wave:
            case op_phase:
            case op_freqx100:
            case op_digital: {
                const char* after = next_token(p, token, sizeof token);
                emit(opcode, after ? token_integer(token) : 0);
                if (!after) return;
                p = after;
                break;
            }
            case op_cycle: {
                const char* after = next_token(p, token, sizeof token);
                emit(opcode, after ? token_integer(token) : 1);
                return;
            }
            case op_input: {
                // Just the first character of each token counts: "0 2 5" gives 1 + 4 + 32 = 37,
                // and 12 would select input 1. Tokens starting with anything but 0 to 7 are
                // ignored.
                uint16_t mask = 0;
                while ((p = next_token(p, token, sizeof token)) != nullptr)
                    if (token[0] >= '0' && token[0] <= '7') mask |= static_cast<uint16_t>(1u << (token[0] - '0'));
                if (pending) load_inrush_file(pending_slot, pending_name, mask, rate);
                emit(opcode, static_cast<int16_t>(mask));
                return;
            }
            case op_repeat: {
                // Taken before emit, so it is the index of the repeat op itself. A missing count
                // becomes -1, which the run sees as 0xFFFF and treats as endless.
                repeat_start = script_op_count;
                const char* after = next_token(p, token, sizeof token);
                emit(opcode, after ? token_integer(token) : -1);
                return;
            }
            case op_endrep:
                emit(opcode, static_cast<int16_t>(repeat_start));
                return;
            case op_wait: {
                const char* after = next_token(p, token, sizeof token);
                emit(opcode, after ? token_integer(token) : 0);
                return;
            }
            case op_key:
                while ((p = next_token(p, token, sizeof token)) != nullptr) {
                    // A function key drops its F, so F1 is passed on as the character 1; an F
                    // alone stays F. Each token gets an op of its own.
                    const char c = (token[0] == 'F' && token[1]) ? token[1] : token[0];
                    emit(opcode, static_cast<int16_t>(static_cast<unsigned char>(c)));
                }
                return;
            case op_end:
                emit(opcode, 0);
                return;
            case op_inrush: {
                // The name ends at a blank or tab only.
                const char* q = p;
                while (*q == ' ' || *q == '\t') ++q;
                size_t n = 0;
                char name[kInrushNameChars + 1];
                while (*q && *q != ' ' && *q != '\t' && *q != '\n' && *q != '\r') {
                    if (n < kInrushNameChars) name[n++] = *q;
                    ++q;
                }
                name[n] = '\0';
                if (n == 0) return;
                // Lower case makes the duplicate test below independent of spelling;
                // open_in_working_dir then looks for a file whose case differs, if the name has no
                // slash.
                lower_case(name);
                p = q;
                const char* after = next_token(p, token, sizeof token);
                if (after && strcasecmp(token, "sampcyc") == 0) {
                    p = after;
                    const char* number = next_token(p, token, sizeof token);
                    if (number) rate = static_cast<uint16_t>(token_integer(token));
                }
                pending = false;
                int16_t argument = -1;
                for (uint16_t s = 0; s < inrush_slot_count; ++s) {
                    if (std::strcmp(inrush_names[s], name) == 0) {
                        put_console_text(" duplicate inr file ");
                        argument = static_cast<int16_t>(s);
                        break;
                    }
                }
                if (argument < 0 && inrush_slot_count < kInrushSlots) {
                    argument = static_cast<int16_t>(inrush_slot_count);
                    pending = true;
                    pending_slot = inrush_slot_count;
                    std::memcpy(pending_name, name, n + 1);
                }
                if (argument >= 0) emit(opcode, argument);
                // Skip the sampling-rate number, or the token after the name.
                const char* skipped = next_token(p, token, sizeof token);
                if (!skipped) return;
                p = skipped;
                break;
            }
            default:
                return;
        }
    }
}

namespace {

// A repeat whose body no endrep closes plays once, which is never what its
// writer meant: say so, as a misspelt keyword would otherwise go unnoticed.
void report_unclosed_repeat() {
    bool open = false;
    for (uint16_t i = 0; i < script_op_count; ++i) {
        const uint8_t opcode = script_ops[i].script_opcode;
        if (opcode == op_repeat) {
            if (open) break;
            open = true;
        } else if (opcode == op_endrep) {
            open = false;
        }
    }
    if (open) put_console_text(" repeat without endrep ");
}

}  // namespace

// Answers 0, or 0xFFFF when there is no file. The old ops are gone in either case, but an empty
// path returns before the inrush slots are cleared, while a file that cannot be opened returns
// after.
uint16_t read_script_file(const char* path) {
    script_op_count = 0;
    repeat_start = 0;
    ops_full_reported = false;
    if (!path || path[0] == '\0') {
        put_console_text("\nCan't open file ");
        return 0xFFFF;
    }
    inrush_slot_count = 0;
    inrush_file_count = 0;
    next_inrush_index = 0;
    for (uint16_t s = 0; s < kInrushSlots; ++s) {
        inrush_names[s][0] = '\0';
        slot_loaded[s] = false;
        inrush_slots[s] = {0, 0};
    }
    FILE* f = open_in_working_dir(path, false);
    if (!f) {
        put_console_text("\nCan't open file ");
        put_console_text(path);
        return 0xFFFF;
    }
    char line[kScriptLineChars + 1];
    // Nothing past the 202nd op can be kept: stop reading there.
    while (!ops_full_reported && std::fgets(line, sizeof line, f)) compile_script_line(line);
    std::fclose(f);
    report_unclosed_repeat();
    return 0;
}

uint16_t read_wave_file(const char* path) {
    // The compiled ops stay; only the repeat start is forgotten.
    repeat_start = 0;
    FILE* f = (path && path[0]) ? open_in_working_dir(path, false) : nullptr;
    if (!f) {
        console_printf("\nCan't open file: %s.\n ", path ? path : "");
        return 0xFFFF;
    }
    int32_t* store = &wave_tables[0][0];
    constexpr uint32_t kStoreValues = kWaveTables * kWaveTableValues;
    bool storing = false;
    uint32_t index = 0;
    char line[kScriptLineChars + 1];
    char token[kScriptLineChars + 1];
    // Once the last table is full nothing more can be stored: stop there.
    while (!(storing && index >= kStoreValues) && std::fgets(line, sizeof line, f)) {
        const char* after = next_token(line, token, sizeof token);
        if (!after) continue;
        const int code = match_keyword(token);
        if (code == op_wave + 2) {
            const char* number = next_token(after, token, sizeof token);
            long n = number ? std::strtol(token, nullptr, 10) : 0;
            // A number out of range or missing selects table 0, so the values that follow
            // overwrite that table.
            if (n > 9 || n < 0) {
                put_console_text("\nWave index too large.");
                n = 0;
            }
            index = static_cast<uint32_t>(n) * kWaveTableValues;
            storing = true;
        } else if (code == 0) {
            // Values before the first wave line are dropped. index runs through the tables as one
            // array, so values beyond kWaveTableValues go on into the next table, and the test
            // against kStoreValues guards the end.
            if (storing && index < kStoreValues) {
                long v = std::strtol(line, nullptr, 10);
                if (v > INT32_MAX) v = INT32_MAX;
                if (v < INT32_MIN) v = INT32_MIN;
                store[index++] = static_cast<int32_t>(v);
            }
        }
    }
    std::fclose(f);
    return 0;
}

void load_input_files() {
    if (read_script_file("zorudata.tst") != 0 || read_wave_file("zoruwave.tst") != 0) {
        put_console_text(" ERROR ");
        std::exit(1);
    }
}

// Sums the squares of the first cycle and sets inrush_scale so that this cycle's RMS becomes
// kInrushFullScale. Samples must be counted as read_inrush_samples stores them, midpoints
// included, or scale and data would disagree. Nothing is stored, so the file is opened again for
// the second pass.
uint16_t read_first(const char* path, uint16_t mask, uint16_t samples_per_cycle) {
    FILE* f = open_inrush_file(path);
    if (!f) {
        console_printf("\nread_first: Can't open file: %s.\n ", path);
        return 0xFFFF;
    }
    // The first cycle is counted in converter samples of the running
    // configuration (256 at start-up).
    uint32_t target = run_state.samples_per_cycle;
    if (target == 0 || target > 256) target = 256;
    double sums[kInputCount] = {};
    double previous[kInputCount] = {};
    bool first_line = true;
    uint32_t counted = 0;
    char line[kScriptLineChars + 1];
    while (counted < target && std::fgets(line, sizeof line, f)) {
        if (is_comment_line(line) || is_blank_line(line)) continue;
        double values[kInputCount];
        line_values(line, mask, values);
        if (first_line) {
            for (uint16_t ch = 0; ch < kInputCount; ++ch) previous[ch] = values[ch];
            first_line = false;
        }
        if (samples_per_cycle == 128) {
            for (uint16_t ch = 0; ch < kInputCount; ++ch) {
                const double mid = (previous[ch] + values[ch]) / 2.0;
                sums[ch] += mid * mid;
            }
            if (++counted >= target) break;
        }
        for (uint16_t ch = 0; ch < kInputCount; ++ch) sums[ch] += values[ch] * values[ch];
        ++counted;
        for (uint16_t ch = 0; ch < kInputCount; ++ch) previous[ch] = values[ch];
    }
    std::fclose(f);
    for (uint16_t ch = 0; ch < kInputCount; ++ch) {
        if (!(mask & (1u << ch))) continue;
        // All-zero input gets an RMS of 1 to avoid dividing by zero. Otherwise, with target 256, a
        // steady 2.0 sums to 1024, has an RMS of 2 and a scale of half kInrushFullScale. The
        // divisor is target even if the file ended early, so missing samples count as zeros.
        const double rms = sums[ch] == 0.0 ? 1.0 : std::sqrt(sums[ch] / target);
        inrush_scale[ch] = static_cast<float>(kInrushFullScale / rms);
    }
    return 0;
}

uint16_t read_i(const char* path, uint16_t* index, uint16_t mask, uint16_t samples_per_cycle) {
    const uint16_t first = *index;
    const long used = read_inrush_samples(path, first, mask, samples_per_cycle);
    if (used < 0) return 0xFFFF;
    *index = static_cast<uint16_t>(first + used - 1);
    return 0;
}

uint16_t script_wait(int16_t n) {
    put_console_text("\n\t===> WAIT #");
    console_printf("%d <===", n);
    script_wait_hook();
    return 0;
}

void script_key_hook(int16_t) {}

// Restarts script_state alone; the compiled ops and input_settings stay. The frequency is in
// hundredths, so 6000 is 60 Hz.
void reset_script_state() {
    script_state = script_state_type{};
    script_state.freq_x100 = 6000;
}

void clear_sim_inputs() {
    script_op_count = 0;
    repeat_start = 0;
    script_state = script_state_type{};
    input_settings = input_settings_type{};
    inrush_slot_count = 0;
    inrush_file_count = 0;
    next_inrush_index = 0;
    playing_slot = 0;
    for (uint16_t s = 0; s < kInrushSlots; ++s) {
        inrush_slots[s] = {0, 0};
        inrush_names[s][0] = '\0';
        slot_loaded[s] = false;
    }
    std::memset(inrush_store, 0, sizeof inrush_store);
    std::memset(wave_tables, 0, sizeof wave_tables);
    for (float& s : inrush_scale) s = 0.0f;
}

namespace {

// Turns degrees into 256ths of a cycle: 90 gives 64, and -90 gives -64, then 192 after one turn is
// added. The rounded flag matters for small steps: 1 degree is 0.71, which rounds to 1 but
// truncates to 0. Values of 360 and more are not reduced, so 360 gives 256.
int16_t phase_256ths(int16_t degrees, bool rounded) {
    const long scaled = static_cast<long>(degrees) * 256;
    long v = rounded ? std::lround(static_cast<double>(scaled) / 360.0) : scaled / 360;
    if (v < 0) v += 256;
    return static_cast<int16_t>(v);
}

// Copies the setting that came last before the input op, as recorded in attribute, and no other:
// rms 120 followed by phase 90 and input 0 changes the phase alone. Each setting therefore needs
// an input op of its own.
void apply_input(uint16_t mask) {
    for (uint16_t ch = 0; ch < kInputCount; ++ch) {
        if (!(mask & (1u << ch))) continue;
        input_setting_type& in = input_settings.input[ch];
        switch (script_state.attribute) {
            case op_rms: in.rms = script_state.rms; break;
            case op_imp: in.imp = script_state.imp; break;
            case op_iphase: in.iphase = script_state.iphase; break;
            case op_digital: in.digital = static_cast<uint8_t>(script_state.digital); break;
            case op_wave:
                in.wave = script_state.wave;
                // Choosing a wave takes this input off the inrush recording; other inputs stay on
                // it.
                in.inrush_on = 0;
                break;
            case op_phase:
                in.phase = script_state.phase;
                in.phase_degrees = script_state.phase_degrees;
                break;
            case op_inrush: {
                const uint16_t slot = static_cast<uint16_t>(script_state.inrush_slot);
                // A slot whose file could not be read starts no playback.
                if (!inrush_slot_loaded(slot)) break;
                // Slot and position are shared by all inputs, so starting a recording on one input
                // moves any other with inrush_on to the same place.
                playing_slot = slot;
                script_state.inrush_playing = 1;
                script_state.inrush_index = inrush_slots[slot].first_index;
                input_settings.inrush_position = inrush_slots[slot].first_index;
                in.inrush_on = 1;
                break;
            }
            default: break;
        }
    }
}

}  // namespace

void run_input_script_cycle() {
    script_state_type& s = script_state;
    // While a recording plays, neither the hold count nor the script advances, so a hold already
    // set resumes once playback is over.
    if (s.inrush_playing) {
        console_printf(" InrSamp:%d ", s.inrush_index);
        const uint32_t next = static_cast<uint32_t>(s.inrush_index) + kPlaybackStep;
        s.inrush_index = static_cast<uint16_t>(next);
        input_settings.inrush_position = s.inrush_index;
        // Play only whole cycles inside the slot: when the next one would
        // not fit, stay on the last one and let the script go on.
        if (next + kPlaybackStep > static_cast<uint32_t>(inrush_slots[playing_slot].last_index) + 1) {
            // With 512 samples from index 0, the first call moves to 256 and returns; the second
            // gets 512, finds no room up to 768, goes back to 256 and falls through to the script.
            input_settings.inrush_position = static_cast<uint16_t>(next - kPlaybackStep);
            s.inrush_playing = 0;
        } else {
            return;
        }
    }
    if (s.hold_count) {
        --s.hold_count;
        return;
    }
    // A script that never consumes a cycle must still let the cycle pass.
    uint32_t budget = static_cast<uint32_t>(script_op_count) + 1;
    // Take three ops, repeat, rms 120 and endrep, with no cycle: four steps are run, then the call
    // returns and the next one resumes where this stopped.
    while (budget-- > 0) {
        if (s.program_counter >= script_op_count) return;  // past the last op: hold
        const script_op_type op = script_ops[s.program_counter];
        const int16_t arg = op.argument;
        switch (op.script_opcode) {
            case op_rms: s.rms = arg; s.attribute = op_rms; break;
            case op_imp: s.imp = arg; s.attribute = op_imp; break;
            case op_digital: s.digital = arg; s.attribute = op_digital; break;
            case op_wave: s.wave = arg; s.attribute = op_wave; break;
            case op_iphase:
                s.iphase = phase_256ths(arg, false);
                s.attribute = op_iphase;
                break;
            case op_phase:
                s.phase_degrees = arg;
                s.phase = phase_256ths(arg, true);
                s.attribute = op_phase;
                break;
            case op_inrush: s.inrush_slot = arg; s.attribute = op_inrush; break;
            case op_input: apply_input(static_cast<uint16_t>(arg)); break;
            case op_cycle:
                // The present cycle counts as the first: cycle 3 holds for two more calls. The
                // counter moves on before returning, so the next op run is the one after this.
                s.hold_count = static_cast<uint16_t>(arg - 1);
                ++s.program_counter;
                return;
            case op_repeat: s.repeat_count = static_cast<uint16_t>(arg); break;
            case op_endrep: {
                const uint16_t target = static_cast<uint16_t>(arg);
                if (target < script_op_count) {
                    // An endless repeat jumps back to the repeat op, which sets 0xFFFF again. A
                    // counted one jumps past it, or its count would be reloaded: repeat 3 goes 3,
                    // 2, 1 and plays the body three times. A count of 0 or 1 plays it once.
                    if (s.repeat_count == 0xFFFF) {
                        s.program_counter = target;
                        continue;
                    }
                    if (s.repeat_count > 1) {
                        --s.repeat_count;
                        s.program_counter = static_cast<uint16_t>(target + 1);
                        continue;
                    }
                    s.repeat_count = 0;
                }
                break;
            }
            case op_freqx100:
                // Frequency belongs to all inputs and is set at once, without an input op;
                // attribute stays as it was.
                s.freq_x100 = static_cast<uint16_t>(arg);
                input_settings.freq_x100 = static_cast<uint16_t>(arg);
                break;
            case op_wait: script_wait(arg); break;
            case op_key: script_key_hook(arg); break;
            // The counter stays on this op, so later calls stop here again and the settings hold.
            case op_end: return;
            default: break;
        }
        ++s.program_counter;
    }
}
