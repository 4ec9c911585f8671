// The HTML dump file: header and footer, raw text, the record dumps over a
// small store, and the card information record.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "base/draw_context.h"
#include "base/record_store.h"
#include "display/format.h"
#include "display/text.h"
#include "firmware/base/store_fixture.h"
#include "storage/card_info.h"
#include "storage/html_dump.h"

namespace {

// Points the HTML dump at a temporary file, fills a small record store with hand-built records,
// runs a dump and compares the text that lands in the file with the expected markup. The dump path
// is global state shared by every test here, so it is set before a test body and cleared after it.
// Records go in through a helper that fixes the common fields, and a derived fixture also feeds
// the finished file to an HTML parser. The tests at the end need no dump file and check name
// lookup, page sizes and card status directly.
class HtmlDumpTest : public StoreTest {
 protected:
  // The process id in the name keeps test processes running side by side from overwriting each
  // other's dump. The path is kept in a member so that the pointer handed over stays valid
  // throughout the test.
  void SetUp() override {
    StoreTest::SetUp();
    path_ = ::testing::TempDir() + "dump_" + std::to_string(getpid()) + ".htm";
    set_html_dump_path(path_.c_str());
  }
  // Undoes SetUp in reverse: the global path is cleared while path_ still exists, and the base
  // fixture goes last.
  void TearDown() override {
    set_html_dump_path(nullptr);
    std::remove(path_.c_str());
    StoreTest::TearDown();
  }
  // Reads in binary so that the comparison is byte for byte. A file that cannot be opened gives an
  // empty string, not an error.
  std::string file() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Builds a zeroed record, so a field that a test does not set reads as 0. The record's number is
  // not set here; the summary test expects rows numbered from 0 in the order of writing.
  static void write(uint16_t type, uint32_t seconds, const std::function<void(db_generic_type&)>& fill) {
    db_generic_type r{};
    store_field<uint16_t>(r.bytes, 4, type);
    store_field<uint32_t>(r.bytes, 6, seconds);
    // Shows up in the summary rows as "Cyc: AB", so the field is printed in hex.
    store_field<uint16_t>(r.bytes, 14, static_cast<uint16_t>(0xAB));
    // Runs after the common fields are stored, so a test may overwrite them.
    fill(r);
    db_write_record(&r);
  }
  std::string path_;
};

// Whole files are compared against this text, so a changed space or newline in the page header
// fails several tests.
const std::string header =
    "<HTML><head><title>Debug</title></head><body bgcolor=\"#ffffff\" style=\"font-family:Arial; "
    "font-size:8pt;\">\n";
const std::string footer = "</body> </HTML>";

TEST_F(HtmlDumpTest, TextReachesTheFileRawBetweenHeaderAndFooter) {
  draw_context_type c;
  init_draw_context(context_html_dump, &c);
  EXPECT_EQ(html_dump_on(), 1);
  draw_printf(&c, "a<b>&\x01%d", 7);
  close_draw_context(&c);
  EXPECT_EQ(html_dump_on(), 0);
  // The literal is split because a hex escape takes as many hex digits as follow: "\x017" would be
  // the single character 0x17 instead of 0x01 and then '7'.
  EXPECT_EQ(file(), header + "a<b>&\x01" "7" + footer);
  // A second dump replaces the first.
  init_draw_context(context_html_dump, &c);
  draw_printf(&c, "x");
  close_draw_context(&c);
  EXPECT_EQ(file(), header + "x" + footer);
  // Characters drawn while no dump is open are dropped.
  EXPECT_EQ(dump_putc('q'), 'q');
  // Reading the file again shows that the 'q' did not reach the closed dump.
  EXPECT_EQ(file(), header + "x" + footer);
}

TEST_F(HtmlDumpTest, UnwritableFileIsReportedAndDropsTheText) {
  set_html_dump_path("/nonexistent-dir/DB_dump.htm");
  draw_context_type c;
  init_draw_context(context_html_dump, &c);
  draw_printf(&c, "lost");
  close_draw_context(&c);
  // The message carries only the file's name, without its folder.
  EXPECT_NE(store_trace().find("\nError - cannot open file DB_dump.htm for writing.\n"), std::string::npos);
  EXPECT_EQ(html_dump_on(), 0);
}

TEST_F(HtmlDumpTest, SummaryDumpOfASmallStore) {
  // The expected date text, "00 Jan 01", is written for this order, so it is set here and not left
  // to whatever ran before.
  system_setup_record.date_order = 0;
  write(DB_HC_WAVE, 0, [](db_generic_type& r) { store_field<uint16_t>(r.bytes, 18, 3); });
  write(DB_JOURNAL, 1, [](db_generic_type& r) {
    store_field<uint16_t>(r.bytes, 16, 1);
    store_field<uint16_t>(r.bytes, 18, 3);
  });
  write(DB_EN50160, 2, [](db_generic_type& r) { store_field<uint16_t>(r.bytes, 36, 0x1F); });
  // A type without a name still gets its row, shown as BAD_TYPE with empty details.
  write(13, 3, [](db_generic_type&) {});
  // The range reaches past the four stored records, and just four rows are expected.
  dump_summary_html(0, 10);
  const std::string got = file();
  std::string rows;
  const char* types[4] = {"HC_Wave", "Journal", "EN50160", "BAD_TYPE"};
  const char* details[4] = {"<b>Inp:3;</b> ", "AMPS AVG ", "Flags: 1F", ""};
  for (int k = 0; k < 4; ++k) {
    // The single digit after "00:00:0" serves as the seconds, which works because record k was
    // written at second k and k stays below 10.
    rows += "\n<tr>\n<td>" + std::to_string(k) + " </td><td>Cyc: AB<br>" + "00:00:0" + std::to_string(k) +
            ".000  00 Jan 01</td><td>" + types[k] + "</td><td>" + details[k] + "</td>\n</tr>\n";
  }
  // These literals pin the record sizes and register counts, so changing one of those structures
  // or tables means changing this text too.
  const std::string sizes =
      "<h2>DB Sizes for Types</h2>half_cycle_summary_type: 292<br>half_cycle_waveform_type: 284<br>"
      "hf_waveform_type: 204<br>pinst_bins_type: 276<br>flicker_modulation_wave_type: 532<br>"
      "harmonics_200msec_type: 420<br>user_freq_bins_type: 532<br>journal_data_type: 1020<br>"
      "en50160_compliance_type: 1016<br>lf_event_type: 152<br>trans_char_type: 108<br>"
      "db_generic_type: 1024<br><br>MAX_NUM_DB_POWER_VALUES: 200<br>jrnlVOLTS_NUM_REGS: 74<br>"
      " jrnlAMPS_NUM_REGS: 47<br>jrnlPOWER_NUM_REGS: 43<br> jrnlHARM_NUM_REGS: 97<br>";
  EXPECT_EQ(got, header + "<h2>Annotated DB Dump - Summary Only</h2>" +
                     "<table cellspacing=\"4\" cellpadding=\"2\" border=\"2\">" + rows + "</table>" + sizes + footer);
}

TEST_F(HtmlDumpTest, CharacterisedEventsDumpNamesAndMissingValues) {
  write(DB_LF_EVENT, 5, [](db_generic_type& r) {
    store_field<uint32_t>(r.bytes, 46, 10);
    store_field<uint32_t>(r.bytes, 50, 20);
    // Two adjacent runs of eleven floats: the minimums from offset 60 and the maximums from 104,
    // which is 60 + 4 * 11. A minimum of 1e30 or a maximum of -1e30 means no value and prints as
    // N/A, so only the first maximum, 120.0, appears as a number.
    for (int i = 0; i < 11; ++i) {
      store_field<float>(r.bytes, 60 + 4 * i, 1e30f);
      store_field<float>(r.bytes, 104 + 4 * i, i == 0 ? 120.0f : -1e30f);
    }
  });
  write(DB_TR_CHAR, 6, [](db_generic_type& r) {
    store_field<uint16_t>(r.bytes, 16, 40);  // beyond the kind table
    store_field<uint16_t>(r.bytes, 20, 2);
    store_field<uint16_t>(r.bytes, 30, 1);
    store_field<uint32_t>(r.bytes, 26, 77);
    store_field<float>(r.bytes, 40, 1.0f);
  });
  dump_char_events_html(0, 5);
  const std::string got = file();
  EXPECT_NE(got.find("DB index: 10-20<br><b>Maxs:</b><br>120.0 ,N/A,"), std::string::npos) << got;
  EXPECT_NE(got.find("<br><b>Mins:</b><br>N/A,N/A,"), std::string::npos);
  EXPECT_NE(got.find("<i>Moderate</i> <i>Pos</i><b> BAD</b> "), std::string::npos);
  EXPECT_NE(got.find("<br>Related Summary idx: 77<br>"), std::string::npos);
}

// A well-formedness check with python's html.parser: every element that is
// opened is closed in order (void elements aside) and nothing is left open.
const char* const html_checker = R"(
import sys
from html.parser import HTMLParser
VOID = {"br", "hr", "img", "meta", "input", "link", "col", "area", "base", "wbr"}
class Check(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []
        self.errors = []
    def handle_starttag(self, tag, attrs):
        if tag not in VOID:
            self.stack.append(tag)
    def handle_endtag(self, tag):
        if tag in VOID:
            return
        if not self.stack or self.stack[-1] != tag:
            self.errors.append("unexpected </%s> with %s open" % (tag, self.stack))
            if tag in self.stack:
                while self.stack.pop() != tag:
                    pass
        else:
            self.stack.pop()
p = Check()
p.feed(open(sys.argv[1], encoding="latin-1").read())
p.close()
if p.stack:
    p.errors.append("left open: %s" % p.stack)
print("\n".join(p.errors))
sys.exit(1 if p.errors else 0)
)";

class HtmlDumpFiles : public HtmlDumpTest {
 protected:
  // 0 when the parser found nothing wrong.
  int check_file() const {
    const std::string script = ::testing::TempDir() + "html_check_" + std::to_string(getpid()) + ".py";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // script before python opens it.
    std::ofstream(script) << html_checker;
    // The result is the status from system(), not the script's plain exit code, so only zero
    // against nonzero has meaning. A python3 that cannot be started also gives nonzero.
    const int rc = std::system(("python3 " + script + " " + path_).c_str());
    std::remove(script.c_str());
    return rc;
  }
};

TEST_F(HtmlDumpFiles, EveryDumpAnswersWrittenAndParsesClean) {
  write(DB_HC_WAVE, 0, [](db_generic_type& r) { store_field<uint16_t>(r.bytes, 18, 3); });
  write(DB_JOURNAL, 1, [](db_generic_type& r) {
    store_field<uint16_t>(r.bytes, 16, 1);
    store_field<uint16_t>(r.bytes, 18, 3);
  });
  write(DB_EN50160, 2, [](db_generic_type& r) { store_field<uint16_t>(r.bytes, 36, 0x1F); });
  write(DB_LF_EVENT, 3, [](db_generic_type& r) { store_field<uint32_t>(r.bytes, 46, 1); });
  write(DB_TR_CHAR, 4, [](db_generic_type& r) { store_field<uint16_t>(r.bytes, 20, 2); });
  const struct {
    const char* name;
    uint16_t (*dump)();
  } dumps[] = {
      {"half cycles", [] { return dump_half_cycles_html(0, 5); }},
      {"journal harmonics", [] { return dump_journal_harmonics_html(0, 5); }},
      {"summary", [] { return dump_summary_html(0, 5); }},
      {"characterised events", [] { return dump_char_events_html(0, 5); }},
      {"meters", [] { return dump_meters_html(); }},
      {"journal thresholds", [] { return dump_jrnl_thresholds_html(); }},
  };
  // All dumps share one path and each replaces the last, so the file must be checked before the
  // next dump runs.
  for (const auto& d : dumps) {
    EXPECT_EQ(d.dump(), 1) << d.name;
    EXPECT_EQ(check_file(), 0) << d.name << "\n" << file().substr(0, 2000);
  }
  // Nowhere to write: each says so.
  set_html_dump_path("/nonexistent-dir/DB_dump.htm");
  for (const auto& d : dumps) EXPECT_EQ(d.dump(), 0) << d.name;
  set_html_dump_path(path_.c_str());
}

TEST_F(HtmlDumpFiles, OutsideTextsAreEscapedOnlyInADump) {
  draw_context_type c;
  init_draw_context(context_html_dump, &c);
  draw_printf(&c, "<b>");
  draw_untrusted_string("Site <script>&\"'x", 64, &c);
  // The limit cuts the text to "abc", while the 64 above is longer than its string and cuts
  // nothing.
  draw_untrusted_string("abcdef", 3, &c);
  draw_printf(&c, "</b>");
  close_draw_context(&c);
  EXPECT_EQ(html_dump_written(), 1);
  // The tags from draw_printf stay raw while the same characters in the outside text become
  // entities.
  EXPECT_EQ(file(), header + "<b>Site &lt;script&gt;&amp;&quot;&#39;xabc</b>" + footer);
  EXPECT_EQ(check_file(), 0);
}

TEST(DumpNames, DisplayNamesCoverTheRegistry) {
  // Number of names in each category. For category 0, indexes 0 and 73 must have a name and 74
  // must give null.
  const uint16_t counts[10] = {74, 47, 43, 97, 27, 35, 12, 6, 3, 5};
  for (uint16_t cat = 0; cat < 10; ++cat) {
    EXPECT_NE(measurement_display_name(0, cat), nullptr);
    EXPECT_NE(measurement_display_name(counts[cat] - 1, cat), nullptr);
    EXPECT_EQ(measurement_display_name(counts[cat], cat), nullptr);
  }
  EXPECT_EQ(measurement_display_name(0, 10), nullptr);
}

// A page holds at most 29 rows and the last record counts as one: from 87 to 100 there are 100 -
// 87 + 1 = 14. A start beyond the last record gives 0 and does not wrap around.
TEST(DumpPage, RowsNeverPassTheLastRecord) {
  EXPECT_EQ(db_dump_page_rows(0, 100), 29u);
  EXPECT_EQ(db_dump_page_rows(87, 100), 14u);
  EXPECT_EQ(db_dump_page_rows(100, 100), 1u);
  EXPECT_EQ(db_dump_page_rows(101, 100), 0u);
}

// This test has no store fixture, so it empties the store and the record index itself.
TEST(CardQuery, AnEmptyStoreIsAnEmptyCardOfTheStoresSize) {
  db_store_reset();
  setup_block.last_record_index = 0;
  card_info_type info{};
  EXPECT_EQ(card_query_space(&info), CARD_EMPTY);
  // The unary plus passes a copy of the value, so the macro does not bind a reference to the
  // structure's field.
  EXPECT_EQ(+info.free_bytes, DB_CARD_SECTORS * DB_SECTOR_BYTES);
  EXPECT_EQ(+info.size_bytes, DB_CARD_SECTORS * DB_SECTOR_BYTES);
  EXPECT_STREQ(card_status_text(1), "\bEmpty\b");
  EXPECT_STREQ(card_status_text(6), "\bInvalid Card\b");
  // A status outside the known range falls back to the same text as status 6.
  EXPECT_STREQ(card_status_text(99), "\bInvalid Card\b");
  EXPECT_EQ(card_missing(), 0);
}

}  // namespace
