/*
 * Checks the process runner, the file and record helpers, the terminal runner and the deck mutator
 * with small shell scripts and fixed texts. The process tests start real programs, so they need
 * /bin/sh and /bin/sleep, and the tests that write files do so in a ScratchDir. Most results are
 * compared with exact values; for the mutated decks some counts only have to pass a lower bound.
 */
#include "testsupport/harness.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "testsupport/deckfuzz.h"
#include "testsupport/terminal.h"

namespace halvorin::testsupport {
namespace {

TEST(Harness, RunsAnExecutableWithInputAndStatus) {
  struct Case {
    const char* script;
    std::string input;
    int status;
    std::string output;
  };
  // The cases cover input without a final LF, a program that leaves part of its input unread, 1
  // MiB of input, which is more than a pipe holds by default and so takes many partial writes, and
  // empty input with text on both outputs.
  for (const Case& c : {Case{"cat", "deck\nline 2", 0, "deck\nline 2"},
                        Case{"read a; echo \"got $a\"; exit 3", "first\nsecond\n", 3, "got first\n"},
                        Case{"cat >/dev/null; echo end", std::string(1 << 20, 'x'), 0, "end\n"},
                        Case{"echo out; echo err >&2", "", 0, "out\n"}}) {
    SCOPED_TRACE(c.script);
    const ProcessResult r = run_executable("/bin/sh", {"-c", c.script}, RunOptions{c.input, {}, 10.0, 0});
    EXPECT_EQ(r.status, c.status);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.output, c.output);
  }
  const ProcessResult err = run_executable("/bin/sh", {"-c", "echo err >&2"});
  EXPECT_EQ(err.errors, "err\n");
}

TEST(Harness, AHangFailsWithinTheTimeLimit) {
  // The sleep of 30 s is far longer than the limit of 0.3 s, so the run can only end through the
  // kill, which leaves the status at its initial -1.
  const ProcessResult r = run_executable("/bin/sleep", {"30"}, RunOptions{"", {}, 0.3, 0});
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.status, -1);
}

TEST(Harness, FolderFileLimitAndSnapshots) {
  fs::path kept;
  {
    ScratchDir dir("harness");
    kept = dir.path();
    ASSERT_TRUE(fs::is_directory(kept));
    dir.write("OLD.SUM", "previous run  \n");
    dir.write("IN.DAT", "deck");
    const FolderSnapshot before = snapshot_folder(dir.path());
    RunOptions o;
    o.folder = dir.path();
    o.file_size_limit = 1000;
    // SIGXFSZ is ignored by default here, so head gets a write error at 1000 bytes instead of
    // being killed. The shell then goes on to the echo, whose status 0 becomes the status of the
    // run.
    const ProcessResult r = run_executable("/bin/sh", {"-c", "head -c 5000 /dev/zero > BIG.OUT; echo done > NEW.OUT"}, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fs::file_size(dir / "BIG.OUT"), 1000u) << "writes past the limit fail";
    // OLD.SUM and IN.DAT were in the first snapshot with the same bytes, so only the two new files
    // are listed.
    EXPECT_EQ(changed_entries(before, snapshot_folder(dir.path())), (std::vector<std::string>{"BIG.OUT", "NEW.OUT"}));
    EXPECT_EQ(dir.records("OLD.SUM"), (std::vector<std::string>{"previous run  "}));
    EXPECT_EQ(dir.records("IN.DAT"), (std::vector<std::string>{"deck"}));
    EXPECT_TRUE(same_bytes(dir / "OLD.SUM", dir / "OLD.SUM"));
    EXPECT_FALSE(same_bytes(dir / "OLD.SUM", dir / "IN.DAT"));
    EXPECT_FALSE(same_bytes(dir / "OLD.SUM", dir / "NONE"));
    dir.write_records("RECS.TXT", {"one  ", "", "three"});
    EXPECT_EQ(dir.read("RECS.TXT"), "one  \n\nthree\n");
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"BIG.OUT", "IN.DAT", "NEW.OUT", "OLD.SUM", "RECS.TXT"}));
    fs::create_directory(dir / "SUB");
    // A folder without permissions cannot be listed by an ordinary user, so the destructor has to
    // give them back before the check after this scope can hold.
    fs::permissions(dir / "SUB", fs::perms::none);
  }
  EXPECT_FALSE(fs::exists(kept)) << "the scratch folder is removed";
}

TEST(Harness, RecordsKeepBlanksAndALastRecordWithoutLf) {
  EXPECT_EQ(split_records("a  \n\nb"), (std::vector<std::string>{"a  ", "", "b"}));
  EXPECT_EQ(split_records("a\n"), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(split_records("").empty());
  EXPECT_EQ(split_records("a\r\nb\r"), (std::vector<std::string>{"a\r", "b\r"}));
  // The blank in "b " stays because only the CR is dropped; the last record ends in CR without LF
  // and loses it too.
  EXPECT_EQ(split_crlf_records("a\r\nb \r\n\r\nc\r"), (std::vector<std::string>{"a", "b ", "", "c"}));
}

// A record too short for the columns asked is reported, quoting the record, never padded:
// padding would let a record that lost its trailing blanks pass a check of them.
TEST(Harness, ColumnsOfARecordAndShortRecordsReported) {
  EXPECT_EQ(columns("I20  Merit", 6, 10), "Merit");
  EXPECT_EQ(columns("I20  Merit  ", 11, 12), "  ");
  EXPECT_EQ(columns("I20  Merit", 1, 1), "I");
  EXPECT_TRUE(holds_at("I20  Merit", 6, "Merit"));
  EXPECT_TRUE(holds_at("I20  Merit  ", 6, "Merit  "));
  EXPECT_FALSE(holds_at("I20  Merit", 6, "Merit "));  // the trailing blank is missing
  EXPECT_FALSE(holds_at("I20", 6, "Merit"));
  EXPECT_FALSE(holds_at("I20", 0, "I20"));
  struct Case {
    std::string record;
    size_t first, last;
  };
  for (const Case& c : std::vector<Case>{{"I20  Merit", 6, 11}, {"I20  Merit", 11, 12}, {"", 1, 1},
                                         {"I20  Merit", 0, 3}, {"I20  Merit", 5, 4}}) {
    try {
      columns(c.record, c.first, c.last);
      ADD_FAILURE() << "no report for columns " << c.first << "-" << c.last << " of \"" << c.record << "\"";
    } catch (const std::out_of_range& e) {
      // The first three cases are proper ranges on records that are too short, and their message
      // must quote the record. The last two (0-3 and 5-4) are no ranges at all, and their message
      // names only the columns.
      if (c.first >= 1 && c.last >= c.first) {
        EXPECT_NE(std::string(e.what()).find("\"" + c.record + "\""), std::string::npos) << e.what();
      }
    }
  }
}

TEST(Harness, TerminalRunTypesAnswersAndSeesTheProgramEnd) {
  ScratchDir dir("harness");
  // The shell reads one answer from its terminal, says it, and ends with a status of its own.
  TerminalRun t(dir.path(), "/bin/sh",
                {"-c", "test -t 0 && printf 'name? ' && read a && echo \"got $a\" > ANSWER; exit 3"});
  // Waiting for the prompt first makes sure that the script has passed its terminal test and is
  // about to read.
  ASSERT_TRUE(t.wait_for("name? ")) << t.console();
  t.type("quartz\n");
  EXPECT_EQ(t.finish(), 3) << t.console();
  EXPECT_EQ(dir.read("ANSWER"), "got quartz\n");
  // A program ended by a signal shows as 128 + the signal.
  TerminalRun killed(dir.path(), "/bin/sh", {"-c", "printf 'ready '; kill -TERM $$"});
  EXPECT_EQ(killed.finish(), 128 + 15) << killed.console();
}

TEST(DeckFuzz, CorpusIsFixedByItsSeedAndMutatesEveryDeck) {
  const std::vector<std::string> seeds = {"TITLE\n  14.750000\n   0.000000\nEND*\n", "1 2 3\n4.5 6.7\n"};
  const auto a = mutated_corpus(seeds, 300, 42);
  const auto b = mutated_corpus(seeds, 300, 42);
  const auto c = mutated_corpus(seeds, 300, 43);
  // The 2 seed decks come first and are not part of the count: 2 + 300 = 302.
  ASSERT_EQ(a.size(), 302u);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(a[0], seeds[0]);
  EXPECT_EQ(a[1], seeds[1]);
  std::set<std::string> distinct(a.begin(), a.end());
  // Different edits may happen to give the same deck, so some repeats are allowed, but at least
  // 251 of the 302 must differ.
  EXPECT_GT(distinct.size(), 250u);
  size_t with_equals = 0, shorter = 0;
  for (size_t i = 2; i < a.size(); ++i) {
    // Neither seed deck holds an equals sign, so each one found was put there by an edit.
    if (a[i].find('=') != std::string::npos) ++with_equals;
    // The first seed deck has 35 characters, so a deck counts as shorter below 35 / 2 = 17.
    if (a[i].size() < seeds[0].size() / 2) ++shorter;
  }
  EXPECT_GT(with_equals, 5u);
  EXPECT_GT(shorter, 5u);
}

}  // namespace
}  // namespace halvorin::testsupport
