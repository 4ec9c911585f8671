/*
 * Checks the journal catalogue against the parameter registry, then drives the parameter picker
 * with scripted touches. The catalogue tests turn a tab, column, entry and row into a category and
 * index with journal_param_key and look that pair up by internal name. The picker tests queue key
 * numbers first and then call pick, which runs the dialog over the queue and fills an outputs
 * record. The dialog depends on setup_block and instrument_identity, so a test changes these
 * before it calls pick. Frame predicates are registered before the call too, because the wanted
 * screen exists just while the dialog runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "base/records.h"
#include "display/fonts.h"
#include "measure/registers.h"
#include "screen_text.h"
#include "screens/setup/journal_catalog.h"
#include "screens/views/meter_table.h"
#include "setup_fixture.h"

using namespace setup_test;

namespace {

// Channel rows by entry kind: kind 1 has seven (A, B, C, D and the three phase pairs), kind 3 a
// single value. A kind past the table gives 0, so a loop over its rows does nothing.
uint16_t rows_of(uint16_t kind) {
    static const uint16_t rows[7] = {4, 7, 5, 1, 3, 4, 4};
    return kind < 7 ? rows[kind] : 0;
}

// The sign test comes before the casts, because -1 as uint16_t would be 65535 and no longer look
// invalid. A bad key and a null name both come back as "?", which is a plain string to compare.
std::string registry_name(int32_t category, int32_t index) {
    if (category < 0 || index < 0) return "?";
    const char* n = parameter_internal_name(uint16_t(index), uint16_t(category));
    return n ? n : "?";
}

}  // namespace

// Every channel row of every entry names a parameter the registry has, and
// no two rows of an entry name the same one.
TEST(JournalCatalog, EveryRowIsARegistryParameter) {
    for (uint16_t t = 0; t < journal_tab_count; ++t) {
        const journal_tab_type& tab = journal_param_catalog[t];
        // One label per column in the tab strip.
        std::string labels = lang(tab.column_labels);
        // Labels are separated by newlines, so n columns need n - 1 of them:
        // "Sequence\nUnbalance\nImbalance" has two and stands for three columns.
        EXPECT_EQ(size_t(tab.column_count), 1 + size_t(std::count(labels.begin(), labels.end(), '\n'))) << t;
        for (uint16_t c = 0; c < tab.column_count; ++c)
            for (uint16_t e = 0; e < tab.columns[c].entry_count; ++e) {
                const uint16_t kind = journal_param_kind(t, c, e);
                // Must stop the test here: rows_of gives 0 for a kind of 7 or more, and the row
                // loop below would then pass without checking anything.
                ASSERT_LT(kind, 7) << t << c << e;
                EXPECT_STRNE(journal_param_name(t, c, e), "");
                std::set<int32_t> seen;
                for (uint16_t r = 0; r < rows_of(kind); ++r) {
                    // Reset for each row, so a call that writes nothing cannot pass with the key
                    // of the row before.
                    int32_t cat = -1, idx = -1;
                    journal_param_key(t, c, e, r, &cat, &idx);
                    SCOPED_TRACE(std::string(journal_param_name(t, c, e)) + " row " + std::to_string(r));
                    // User frequencies have no registry entry to look up. They are held to tab 2
                    // and to an index below 16 instead.
                    if (cat == user_freq_volts_category || cat == user_freq_amps_category) {
                        EXPECT_EQ(t, 2);
                        EXPECT_LT(idx, 16);
                    } else {
                        // Both bounds are asserted before the category is cast and handed to
                        // parameter_count, which would otherwise be asked about a category outside
                        // the registry.
                        ASSERT_GE(cat, 0);
                        ASSERT_LT(cat, int32_t(category_count));
                        EXPECT_LT(idx, int32_t(parameter_count(uint16_t(cat))));
                        EXPECT_NE(registry_name(cat, idx), "?");
                    }
                    // insert reports false for an index that is already in the set. The category
                    // is not part of the key, so two rows with the same index fail even if their
                    // categories differ.
                    EXPECT_TRUE(seen.insert(idx).second);
                }
            }
    }
}

// The registry parameter behind an entry's rows, as the entry's name says.
TEST(JournalCatalog, RowsNameTheParametersTheirEntrySays) {
    struct row {
        uint16_t tab, column, entry, channel;
        const char* name;
    };
    // The channel number follows the row order of the entry's kind. For RMS Voltage, row 3 is D,
    // row 4 is A-B and row 6 is C-A, hence "RMS_PhDG", "RMS_PhAB" and "RMS_PhCA".
    const row rows[] = {
        {0, 0, 0, 0, "RMS_PhAN"},        {0, 0, 0, 3, "RMS_PhDG"},         {0, 0, 0, 4, "RMS_PhAB"},
        {0, 0, 0, 6, "RMS_PhCA"},        {0, 0, 1, 2, "RMS_PhC"},          {0, 0, 2, 0, "FreqHz"},
        {0, 1, 2, 0, "Residual"},        {0, 1, 3, 0, "Net"},              {0, 2, 0, 4, "Watts_Total"},
        {0, 3, 0, 0, "Watts_Total"},     {0, 3, 3, 0, "Amps_PhA"},         {0, 3, 3, 2, "Amps_PhC"},
        {0, 3, 3, 3, "AvgAmps"},         {0, 6, 0, 2, "Pst_PhC"},          {0, 6, 1, 0, "PltSlide_PhA"},
        {0, 6, 2, 1, "Plt_PhB"},         {3, 0, 0, 0, "SeqPos"},           {3, 0, 3, 0, "SeqPos"},
        {3, 2, 0, 3, "UnbalRMSmax"},     {5, 0, 0, 0, "PeakTotalWatts"},   {5, 0, 3, 1, "PeakAmps_PhB"},
        {5, 0, 3, 3, "PeakAvgAmps"},     {5, 2, 4, 0, "VARsCoodVA"},       {5, 3, 2, 0, "AvgPFcoodVA"},
        {7, 0, 0, 0, "Pinst_PhA"},
    };
    for (const row& r : rows) {
        int32_t cat = -1, idx = -1;
        journal_param_key(r.tab, r.column, r.entry, r.channel, &cat, &idx);
        // registry_name returns a std::string, so this compares the characters and not two
        // pointers.
        EXPECT_EQ(registry_name(cat, idx), r.name)
            << journal_param_name(r.tab, r.column, r.entry) << " row " << r.channel;
    }
    int32_t cat = -1, idx = -1;
    journal_param_key(2, 1, 0, 0, &cat, &idx);
    EXPECT_EQ(cat, user_freq_amps_category);
    EXPECT_EQ(idx, 0);
    journal_param_key(0, 0, 0, 0, &cat, &idx);
    EXPECT_EQ(cat, VOLTS);
    EXPECT_EQ(idx, 0);
    // Outside the catalogue.
    journal_param_key(8, 0, 0, 0, &cat, &idx);
    // cat held VOLTS from the call before, so the -1 has to be written by journal_param_key itself
    // for a tab outside the catalogue.
    EXPECT_EQ(cat, -1);
    journal_param_key(0, 7, 0, 0, &cat, &idx);
    EXPECT_EQ(cat, -1);
    // An entry past the end of its column gives an empty string, not null, so callers can draw or
    // compare the result directly.
    EXPECT_STREQ(journal_param_name(0, 0, 9), "");
}

TEST(JournalCatalog, NamesKindsAndLabels) {
    EXPECT_STREQ(journal_param_name(0, 0, 0), "RMS Voltage");
    // The leading bar and the line break are part of the stored name and have to be matched as
    // well.
    EXPECT_STREQ(journal_param_name(3, 0, 3), "|Positive Sequence\nCurrent");
    EXPECT_STREQ(journal_param_name(5, 2, 4), "|VAR Demand at\nPeak VA Demand");
    EXPECT_EQ(journal_param_kind(0, 0, 0), 1);
    EXPECT_EQ(journal_param_kind(0, 3, 3), 5);
    EXPECT_EQ(journal_param_kind(3, 2, 1), 6);
    EXPECT_EQ(journal_param_kind(6, 0, 0), 2);
    EXPECT_STREQ(lang(journal_param_catalog[3].column_labels), "Sequence\nUnbalance\nImbalance");
    // Seven lines for the seven rows of kind 1. The grouped form below folds the same channels
    // into three lines: A B C, D, and the phase pairs.
    EXPECT_STREQ(channel_layout_labels(1), " A \n B \n C \n D \nA-B\nB-C\nC-A");
    EXPECT_STREQ(channel_layout_grouped_labels(1), " A B C \n D \nAB BC CA");
    // Kind 3 is a single value without channels to label; a kind outside the table gives the same
    // empty string.
    EXPECT_STREQ(channel_layout_labels(3), "");
    EXPECT_STREQ(channel_layout_labels(9), "");
}

namespace {

class JournalPicker : public SetupScreens {
 protected:
    // Each field starts at -7, a value no test here expects from the picker, so a field that still
    // holds -7 was left alone.
    struct outputs {
        int32_t category = -7, index = -7, mask = -7, kind = -7;
        int16_t user = -7, quantity = -7, band = -7;
        int32_t harmonic = -7;
        int16_t tab = -7, column = -7, entry = -7;
    };
    // Returns the key that ended the picker: 5 for a chosen parameter, 6 for cancel, 1 for
    // disable. The fields are passed by address, so values a test puts in beforehand are the
    // dialog's starting state.
    uint8_t pick(outputs* o) {
        return select_journal_param(&o->category, &o->index, &o->mask, &o->kind, &o->user, &o->quantity, &o->band,
                                    &o->harmonic, &o->tab, &o->column, &o->entry);
    }
    void SetUp() override {
        SetupScreens::SetUp();
        instrument_identity.instrument_type = 2;  // a model with every journal category
        setup_block.metering_mode = 0;
        setup_block.currents_enabled = 1;
    }
};

}  // namespace

// With the fixture's model and metering mode both item 14 and the Advanced button (16) are on the
// menu. Cancel has to leave the outputs at their starting values.
TEST_F(JournalPicker, FullMenuWithAdvancedHarmonicsButton) {
    frame_catcher frames;
    frames.want("menu", [] { return has_zone(14) && has_zone(16); });
    keys({6});
    outputs o;
    EXPECT_EQ(pick(&o), 6);
    EXPECT_EQ(o.mask, -7);  // nothing written
    ASSERT_TRUE(frames.show("menu"));
    EXPECT_TRUE(shows_text(199, 124, font_bold, " Advanced", color_ink));
    picture("journal_picker_menu");
}

TEST_F(JournalPicker, ShortMenuWithoutAdvancedCategories) {
    struct row {
        uint16_t type, metering_mode;
    };
    // Each round differs from the fixture's settings (type 2, mode 0) in one field, which shows
    // that either one alone shortens the menu.
    for (row r : {row{3, 0}, row{2, 1}}) {
        instrument_identity.instrument_type = r.type;
        setup_block.metering_mode = r.metering_mode;
        frame_catcher frames;
        frames.want("menu", [] { return has_zone(8) && has_zone(9); });
        keys({10, 16, 6});  // neither item 3 nor the button is there: both skipped
        outputs o;
        EXPECT_EQ(pick(&o), 6);
        ASSERT_TRUE(frames.show("menu"));
        EXPECT_FALSE(has_zone(10));
        EXPECT_FALSE(has_zone(16));
        // Keys 10 and 16 found no zone and were counted as skipped, which is expected here, so the
        // count goes back to zero.
        script().skipped = 0;
    }
}

TEST_F(JournalPicker, DisableWritesOnlyTheMask) {
    keys({1});
    outputs o;
    // A nonzero start shows that the 0 below is written by Disable; the other fields keep their
    // -7.
    o.mask = 5;
    EXPECT_EQ(pick(&o), 1);
    EXPECT_EQ(o.mask, 0);
    EXPECT_EQ(o.category, -7);
    EXPECT_EQ(o.tab, -7);
}

TEST_F(JournalPicker, SingleValueEntryIsPickedAtOnce) {
    keys({8, 10});  // 1 Standard List., "Frequency"
    outputs o;
    // Seeded with nonzero values to prove that picking a standard entry resets them to 0.
    o.quantity = 1;
    o.harmonic = 9;
    EXPECT_EQ(pick(&o), 5);
    EXPECT_EQ(o.category, VOLTS);
    EXPECT_EQ(registry_name(o.category, o.index), "FreqHz");
    // A single value has one row, so its mask is bit 0 alone.
    EXPECT_EQ(o.mask, 1);
    EXPECT_EQ(o.kind, 3);
    EXPECT_EQ(o.user, 0);
    EXPECT_EQ(o.quantity, 0);
    EXPECT_EQ(o.band, 0);
    EXPECT_EQ(o.harmonic, 0);
    EXPECT_EQ(o.tab, 0);
    EXPECT_EQ(o.column, 0);
    // Entry keys count up from 8, so key 10 is entry 2.
    EXPECT_EQ(o.entry, 2);
}

TEST_F(JournalPicker, RmsVoltageCyclicOrOneSecond) {
    struct row {
        int mode_key;
        int32_t index;
    };
    // Key 17 selects the cyclic values, which start at index 14; key 18 selects the one-second
    // values, which start at index 0.
    for (row r : {row{17, 14}, row{18, 0}}) {
        frame_catcher frames;
        frames.want("channels", [] { return has_zone(17) && has_zone(13); });
        // RMS Voltage; A off, B and "B-C" on; calc mode; OK
        keys({8, 8, 7, 8, 12, r.mode_key, 5});
        outputs o;
        o.mask = 1;
        EXPECT_EQ(pick(&o), 5);
        EXPECT_EQ(o.category, VOLTS);
        EXPECT_EQ(o.index, r.index);
        // Channel keys are 7 plus the row. Key 7 clears the bit 0 set beforehand, key 8 sets row 1
        // (0x02) and key 12 sets row 5 (0x20), which makes 0x22.
        EXPECT_EQ(o.mask, 0x22);
        EXPECT_EQ(o.kind, 1);
        ASSERT_TRUE(frames.show("channels"));
        EXPECT_TRUE(shows_text(90, 45, font_bold, "Cyclic RMS", color_ink));
        EXPECT_TRUE(shows_text(168, 145, font_large, "B-C", color_ink));
        EXPECT_EQ(pixel(160, 231), color_ink);  // the box's frame
        picture("journal_picker_channels");
    }
}

TEST_F(JournalPicker, ChannelDialogBackReturnsToTheListAndCancelCancelsAll) {
    frame_catcher frames;
    frames.want("list", [] { return has_zone(60) && has_zone(66) && has_zone(8); });
    // Column keys are 60 plus the column, so 61 is "Computed".
    keys({8, 9, 1, 61, 8, 6});  // RMS Current, Back, column "Computed", Vector DPF is kind 3... 
    outputs o;
    // "Computed" entries are single values: picked at once.
    EXPECT_EQ(pick(&o), 5);
    EXPECT_EQ(o.column, 1);
    EXPECT_EQ(o.entry, 0);
    // The pick ended at the entry key, so the last 6 is still queued and would cancel the next run
    // at once if it stayed.
    script().keys.clear();
    keys({8, 9, 6});  // RMS Current, then Cancel in its channel box
    outputs p;
    // Cancel inside the channel box ends the whole picker; Back (1) is the key that returns to the
    // list.
    EXPECT_EQ(pick(&p), 6);
    EXPECT_EQ(p.mask, -7);
    EXPECT_EQ(p.category, -7);
    ASSERT_TRUE(frames.show("list"));
    EXPECT_TRUE(shows_text(60, 195, font_bold, "RMS Voltage", color_ink));
    picture("journal_picker_list");
}

// A mask left from a parameter with more channels keeps only the rows the
// new entry has: "Pst" has A, B and C, and its bit 3 would be "Plt (Slide)".
TEST_F(JournalPicker, StartingMaskIsLimitedToTheEntrysRows) {
    keys({8, 66, 8, 5});  // column "Flicker", "Pst", OK
    outputs o;
    o.mask = 0x0f;
    EXPECT_EQ(pick(&o), 5);
    // Rows 0 to 2 make the mask 0x07, so 0x0f loses bit 3.
    EXPECT_EQ(o.mask, 0x07);
    EXPECT_EQ(registry_name(o.category, o.index), "Pst_PhA");
    // "Active Power" keeps its "Tot" row.
    script().keys.clear();
    keys({8, 62, 8, 5});
    outputs p;
    p.mask = 0x1f;
    EXPECT_EQ(pick(&p), 5);
    // Five rows allow 0x1f, so here the starting mask passes unchanged.
    EXPECT_EQ(p.mask, 0x1f);
}

TEST_F(JournalPicker, CurrentEntriesAreGreyAndRefusedWithoutCurrents) {
    setup_block.currents_enabled = 0;
    frame_catcher frames;
    frames.want("user", [] { return has_zone(61) && has_zone(8) && !has_zone(62); });
    // A refused entry leaves the list open, so the next key can still change the column.
    keys({10, 61, 8, 60, 8, 5});  // User Spec'd Freq., Amps column, User 1 refused; Volts User 1
    outputs o;
    EXPECT_EQ(pick(&o), 5);
    EXPECT_EQ(o.category, user_freq_volts_category);
    EXPECT_EQ(o.tab, 2);
    EXPECT_EQ(o.column, 0);
    ASSERT_TRUE(frames.show("user"));
    picture("journal_picker_greyed");
}

TEST_F(JournalPicker, UserFrequencyOnADeltaCircuit) {
    struct row {
        uint16_t circuit;
        int channel_key;
        int quantity_presses;
        int32_t mask;
    };
    const row rows[] = {
        {2, 8, 0, 0x20},  // B, volts on "3 Phase Delta": B-C
        {2, 10, 0, 0x08}, // D stays D
        {2, 8, 1, 0x02},  // amps are never shifted
        {1, 8, 0, 0x02},  // a wye circuit keeps B
    };
    for (const row& r : rows) {
        setup_block.circuit_type = r.circuit;
        std::vector<int> k = {16, r.channel_key};
        // Key 4 steps the quantity from volts to amps, and key 3 below steps the band from 0 to 1.
        // The list is built in a loop because the number of presses differs by row.
        for (int i = 0; i < r.quantity_presses; ++i) k.push_back(4);
        k.push_back(3);
        k.push_back(5);
        for (int id : k) script().keys.push_back(id);
        outputs o;
        o.quantity = 0;
        o.band = 0;
        o.harmonic = 5;
        EXPECT_EQ(pick(&o), 5);
        EXPECT_EQ(o.mask, r.mask);
        EXPECT_EQ(o.user, 1);
        EXPECT_EQ(o.kind, 1);
        EXPECT_EQ(o.category, 0);
        EXPECT_EQ(o.band, 1);
        // The harmonic number passes through unchanged, since no key here edits it.
        EXPECT_EQ(o.harmonic, 5);
        EXPECT_EQ(o.quantity, r.quantity_presses);
    }
}

TEST_F(JournalPicker, AdvancedHarmonicsShowsTheFrequencies) {
    setup_block.nominal_frequency = 60.0f;
    frame_catcher frames;
    frames.want("harmonics", [] { return has_zone(1) && has_zone(4) && has_zone(10); });
    keys({16, 1, 10, 5, 6, 6});  // the button, harmonic number "3", OK; cancel both
    outputs o;
    o.harmonic = 0;
    EXPECT_EQ(pick(&o), 6);
    // The 3 was accepted in the harmonics dialog, but cancelling that dialog drops it, so the
    // caller's value stays 0.
    EXPECT_EQ(o.harmonic, 0);
    ASSERT_TRUE(frames.show("harmonics"));
    picture("journal_advanced_harmonics");
    EXPECT_TRUE(shows_text(0, 227, font_bold, "Advanced Harmonics", color_white));
    EXPECT_EQ(pixel(300, 224), color_dark_grey);
    // The third harmonic of 60 Hz is 180 Hz. The group below it runs between the 5 Hz margins of
    // harmonics 3 and 4: 180 + 5 = 185 to 240 - 5 = 235.
    EXPECT_TRUE(shows_text(178, 144, font_bold, "Individual Harmonic\n\bFreq: 180 Hz +/- 5 Hz\b", color_ink));
    EXPECT_TRUE(shows_text(178, 104, font_bold, "Inter-harmonic Group\n\bFreq: 185-235 Hz\b", color_ink));
}
