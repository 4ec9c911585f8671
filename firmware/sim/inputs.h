#pragma once
// The simulated analog inputs: the input script "zorudata.tst" compiled into
// three-byte ops, the wave tables of "zoruwave.tst" and recorded inrush
// files named in the script. Once per simulated cycle the interpreter runs
// ops until one consumes the cycle and leaves per-input settings for the
// cycle synthesis.

#include <cstdint>

constexpr uint16_t kMaxScriptOps = 202;
constexpr uint16_t kInputCount = 8;
constexpr uint16_t kInrushSlots = 10;
constexpr uint16_t kInrushNameChars = 40;
constexpr uint32_t kInrushSamples = 25600;
constexpr uint16_t kWaveTables = 10;
constexpr uint16_t kWaveTableValues = 256;
constexpr uint16_t kScriptLineChars = 131;
constexpr int32_t kInrushFullScale = 378880;

enum script_opcode : uint8_t {
    op_rms = 0,
    op_imp = 1,
    op_cycle = 2,
    op_input = 3,
    op_repeat = 4,
    op_endrep = 5,
    op_iphase = 6,
    op_wave = 7,
    op_phase = 8,
    op_freqx100 = 9,
    op_digital = 10,
    op_wait = 11,
    op_key = 12,
    op_end = 13,
    op_inrush = 14,
};

// Keyword codes as the matcher answers them: opcode + 2, 17 for ";", 0 none.
constexpr int kKeywordComment = 17;
int match_keyword(const char* token);

#pragma pack(push, 1)
struct script_op_type {
    uint8_t script_opcode;
    int16_t argument;
};
#pragma pack(pop)
static_assert(sizeof(script_op_type) == 3);

extern script_op_type script_ops[kMaxScriptOps];
extern uint16_t script_op_count;

struct script_state_type {
    uint16_t hold_count;
    uint16_t program_counter;
    uint16_t repeat_count;
    int16_t rms;
    int16_t imp;
    int16_t digital;
    int16_t iphase;         // 256ths of a cycle
    int16_t phase;          // 256ths of a cycle
    int16_t phase_degrees;
    int16_t wave;
    int16_t inrush_slot;
    uint16_t attribute;     // opcode that set the last pending value
    uint16_t inrush_playing;
    uint16_t inrush_index;
    uint16_t freq_x100;
};
extern script_state_type script_state;

struct input_setting_type {
    int16_t rms;
    int16_t imp;
    int16_t iphase;         // 256ths of a cycle
    int16_t phase;          // 256ths of a cycle
    int16_t phase_degrees;
    int16_t wave;
    uint8_t digital;
    uint8_t inrush_on;
};

struct input_settings_type {
    input_setting_type input[kInputCount];
    uint16_t inrush_position;
    uint16_t freq_x100;
};
extern input_settings_type input_settings;

struct inrush_slot_type {
    uint16_t first_index;
    uint16_t last_index;
};
extern inrush_slot_type inrush_slots[kInrushSlots];
extern char inrush_names[kInrushSlots][kInrushNameChars + 1];
extern uint16_t inrush_slot_count;
// 1 when the slot's file was read and holds at least one whole cycle.
bool inrush_slot_loaded(uint16_t slot);

extern int32_t inrush_store[kInputCount][kInrushSamples];
extern float inrush_scale[kInputCount];
extern int32_t wave_tables[kWaveTables][kWaveTableValues];

// Reads both input files; a file that cannot be read ends the program
// (" ERROR ", exit code 1).
void load_input_files();
uint16_t read_script_file(const char* path);
uint16_t read_wave_file(const char* path);
void compile_script_line(const char* line);

// Inrush file passes: the RMS of the first cycle of each selected input,
// then the scaled samples from index *index on (in: first, out: last index
// written). Both answer 0, or 0xFFFF when the file cannot be read.
uint16_t read_first(const char* path, uint16_t mask, uint16_t samples_per_cycle);
uint16_t read_i(const char* path, uint16_t* index, uint16_t mask, uint16_t samples_per_cycle);

void run_input_script_cycle();
uint16_t script_wait(int16_t n);
void script_key_hook(int16_t key);
void reset_script_state();

// Back to the state before any file was read (tests).
void clear_sim_inputs();
