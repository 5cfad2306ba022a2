/*
 * Checks how the record files of one or several installations are listed as text, JSON and CSV,
 * and which status number and messages failures give. A test takes the sample files of a fresh
 * WholeRun, changes or removes some in the fake file system, reads them into boards and compares
 * the output. In the sample a track holds Ann 30, Bob 31 and Cy 29, so Cy wins and would replace
 * Ann. Files must be changed before boardOf runs, since it reads them on the spot.
 */
#include "app/records_listing.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "updater/testing/whole_run.hpp"
#include "updater/track_folders.hpp"

namespace pitboard {
namespace {

// The folder name stays empty where a test has a single board; that output names no installation.
// Tests with several boards pass a name for each.
InstallationBoard boardOf(FakeFileSystem& files, std::string folder = "") {
  InstallationBoard board;
  board.folder = std::move(folder);
  board.tracksMissing = tracksFolderMissing(files);
  board.rows = readRecordsBoard(files);
  return board;
}

std::vector<InstallationBoard> oneBoard(WholeRun& whole) { return {boardOf(whole.files)}; }

// Takes what follows the first backslash of the list's entry. An entry without one would come back
// whole, as npos + 1 wraps to 0.
std::string trackName(std::size_t position) {
  const std::string_view path = TrackFolderList[position];
  return std::string(path.substr(path.find('\\') + 1));
}

// Splits at each line end and drops it. "a\nb\n" moves start from 0 to 2 to 4, the size of the
// text; "a\nb" leaves it at 2 of 3, which fails the check below and loses the "b". An empty text
// gives no lines and passes.
std::vector<std::string> linesOf(const std::string& text, const std::string& end = "\n") {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(end, start)) != std::string::npos; start = at + end.size())
    lines.push_back(text.substr(start, at - start));
  EXPECT_EQ(start, text.size()) << "the last line has no line end";
  return lines;
}

// Characters shown, not bytes: UTF-8 continuation bytes take no column.
std::size_t shownWidth(const std::string& line) {
  std::size_t characters = 0;
  // The top two bits of a continuation byte are 10. Of the bytes C3 BC for ü, C3 masks to C0 and
  // counts, BC masks to 80 and does not, so the letter takes one column.
  for (const char c : line) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return characters;
}

// Builds the nine lines of a record file. The arguments run name, time for each pair, but in the
// file the third pair has its time before its name.
std::string recordWith(const std::string& name1, const std::string& time1, const std::string& name2,
                       const std::string& time2, const std::string& name3,
                       const std::string& time3) {
  return "FASTN " + name1 + "\r\nFASTT " + time1 + "\r\nNAME2 " + name2 + "\r\nTIME2 " + time2 +
         "\r\n5\r\n6\r\n7\r\nTIME3 " + time3 + "\r\nNAME3 " + name3 + "\r\n";
}

TEST(RecordsListing, TextHasOneLinePerTrackAndSaysWhatAnUpdateReplaces) {
  WholeRun whole;
  // This file already has its fastest pair on top, so bristol's line below carries no note.
  whole.files.addFile(recordPath(1), updatedRecordFile());
  // Only the file goes, its folder stays: that reads as error 53. A removed folder gives 76, as
  // the JSON test shows.
  whole.files.remove(recordPath(2));
  // The first pair stays on top, but the file still changes: its label.
  whole.files.addFile(recordPath(3),
                      "FASTX Ann\r\nFASTT 3\r\nNAME2 Bob\r\nTIME2 31\r\n5\r\n6\r\n7\r\n"
                      "TIME3 29\r\nNAME3 Cy\r\n");
  const auto lines = linesOf(boardText(oneBoard(whole), true));
  ASSERT_EQ(lines.size(), 17u);  // a heading and sixteen tracks
  EXPECT_EQ(lines[0], "track     name                 time");
  // Cy's 29 beats 30 and 31; the note names the pair now on top, which an update would push out.
  EXPECT_EQ(lines[1], "atlanta   Cy                   29          (replaces Ann 30)");
  EXPECT_EQ(lines[2], "bristol   Cy                   29");
  EXPECT_EQ(lines[3], "chrltte   File not found (53)");
  EXPECT_EQ(lines[4], "darlingt  Ann                  3           (changes)");
  // rfind from position 0 can match only at the start, so this asks whether the line begins with
  // the name.
  EXPECT_EQ(lines[16].rfind("wilkes ", 0), 0u);
}

// Names and times of every width: the board stays within 80 characters a
// line, its columns counted in characters shown, a note that does not fit
// on its own line below.
TEST(RecordsListing, TextFitsEightyColumnsAndPadsByCharacters) {
  WholeRun whole;
  // The last e is written as \x65 because a plain e is a hex digit and would be taken into the
  // escape before it. The expected text further down splits its literal for the same reason.
  const std::string umlauts = "J\x81rgen Stra\xE1\x65";  // Jürgen Straße: 13 characters
  whole.files.addFile(recordPath(0), recordWith("Ann", "30", "Bob", "31", umlauts, "29"));
  // Nineteen characters are the widest name that still leaves two spaces before the time column,
  // which starts 21 columns after the name does.
  const std::string longName(19, 'N');
  const std::string longTime = "28.123456";
  whole.files.addFile(recordPath(1),
                      recordWith(longName, "30.000000", "Bob", "31", longName, longTime));
  whole.files.addFile(recordPath(2), recordWith(std::string(200, 'L'), "30", "Bob", "31",
                                                std::string(200, 'W'), "29"));
  const auto lines = linesOf(boardText(oneBoard(whole), true));
  for (const std::string& line : lines) EXPECT_LE(shownWidth(line), 80u) << line;
  EXPECT_EQ(lines[1],
            "atlanta   J\xC3\xBCrgen Stra\xC3\x9F"
            "e        29          (replaces Ann 30)");
  EXPECT_EQ(lines[2], "bristol   " + longName + "  " + longTime);
  // The note would start at column 43 and is 40 characters long (10 for "(replaces ", 19 for the
  // name, a space, 9 for the time, the bracket). That makes 83, over the limit of 80, so it moves
  // below, indented to the name column.
  EXPECT_EQ(lines[3], "          (replaces " + longName + " 30.000000)");
  // An overlong name is cut, the time kept beside it.
  EXPECT_EQ(lines[4], "chrltte   " + std::string(64, 'W') + "... 29");
  // Again exactly 80: 10 of indent, 10 for "(replaces ", 53 letters, 3 dots, a space, 2 for the
  // time and the bracket.
  EXPECT_EQ(lines[5], "          (replaces " + std::string(53, 'L') + "... 30)");
  // Without UTF-8 each character outside ASCII becomes one question mark, so the columns stay
  // where they were.
  EXPECT_EQ(linesOf(boardText(oneBoard(whole), false))[1],
            "atlanta   J?rgen Stra?e        29          (replaces Ann 30)");
}

TEST(RecordsListing, JsonHasSixteenObjectsWithEveryField) {
  WholeRun whole;
  // The whole folder of dover goes, so its object has number 76, an empty list of pairs and null
  // in place of the winner.
  whole.files.remove(trackFolder(4));
  whole.files.addFile(recordPath(1), updatedRecordFile());
  const std::string json = boardJson(oneBoard(whole));
  EXPECT_EQ(json.rfind("[\n  {\"track\": \"atlanta\", \"name\": \"Cy\", \"time\": \"29\", "
                       "\"seconds\": 29, \"changes\": true, "
                       "\"replaces\": {\"name\": \"Ann\", \"time\": \"30\", \"seconds\": 30}, "
                       "\"pairs\": [{\"name\": \"Ann\", \"time\": \"30\", \"seconds\": 30}, "
                       "{\"name\": \"Bob\", \"time\": \"31\", \"seconds\": 31}, "
                       "{\"name\": \"Cy\", \"time\": \"29\", \"seconds\": 29}], "
                       "\"failure\": null},\n  {\"track\": \"bristol\", \"name\": \"Cy\", "
                       "\"time\": \"29\", \"seconds\": 29, \"changes\": false, \"replaces\": null,",
                       0),
            0u)
      << json;
  EXPECT_NE(json.find("  {\"track\": \"dover\", \"name\": null, \"time\": null, \"seconds\": null, "
                      "\"changes\": false, \"replaces\": null, \"pairs\": [], "
                      "\"failure\": {\"number\": 76, \"message\": \"Path not found\"}},\n"),
            std::string::npos)
      << json;
  // The last object has no comma after it, which JSON would not allow.
  EXPECT_EQ(json.substr(json.size() - 4), "}\n]\n");
  std::size_t objects = 0;
  // Stepping at by one moves past the match just counted. The nested objects open with "name", so
  // only the track objects are counted.
  for (std::size_t at = 0; (at = json.find("{\"track\"", at)) != std::string::npos; ++at) ++objects;
  EXPECT_EQ(objects, 16u);
}

// Quotation marks, backslashes, control bytes and the upper half of code
// page 437 in a name.
TEST(RecordsListing, JsonEscapesTextsAndShowsCodePage437AsUnicode) {
  WholeRun whole;
  whole.files.addFile(recordPath(0), recordWith("Ann", "30", "B\"o\\b\tx\x7F", "1", "Cy", "29"));
  whole.files.addFile(recordPath(1),
                      recordWith("Ann", "30", "Bob", "1", "M\x81ller \xE1\xDB", "2"));
  const std::string json = boardJson(oneBoard(whole));
  EXPECT_NE(json.find("\"name\": \"B\\\"o\\\\b\\u0009x\\u007f\""), std::string::npos) << json;
  // 81h is u with diaeresis, E1h sharp s (beta), DBh the full block.
  EXPECT_NE(json.find("\"name\": \"M\xC3\xBCller \xC3\x9F\xE2\x96\x88\""), std::string::npos)
      << json;
}

// The seconds are the single-precision times the choice compares, each
// written so that it reads back to exactly that value.
TEST(RecordsListing, SecondsReadBackToTheTimesCompared) {
  struct Case {
    const char* time;
    const char* seconds;  // the shortest text that reads back to the same single
  };
  // Some texts do not read as they look: "1:02.5" stops at the colon and gives 1, "&HFFFF" is a
  // 16-bit hex number and gives -1, and "-0" gives plain 0. Others show single precision: 16777217
  // is 2^24 + 1, which a single cannot hold, and near 123456789 singles lie 8 apart, so 123456790
  // is enough to read back to 123456792.
  const Case cases[] = {{"28.345", "28.345"},  {"0.1", "0.1"},
                        {"1E-45", "1e-45"},    {"3.4028234E38", "3.4028235e+38"},
                        {"1:02.5", "1"},       {"&HFFFF", "-1"},
                        {"-0", "0"},           {"16777217", "16777216"},
                        {"59.99999999", "60"}, {"28.3449993", "28.345"},
                        {"100", "100"},        {"1E15", "1e+15"},
                        {"0.00001", "1e-05"},  {"123456789", "123456790"},
                        {"-250", "-250"}};
  WholeRun whole;
  // One track per case, so there can be no more cases than the sixteen tracks.
  for (std::size_t i = 0; i < std::size(cases); ++i)
    whole.files.addFile(recordPath(i), recordWith("A", cases[i].time, "B", "99", "C", "98"));
  const auto board = oneBoard(whole);
  const auto rows = linesOf(boardCsv(board), "\r\n");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string expected = ",A," + std::string(cases[i].time) + "," + cases[i].seconds + ",";
    // Row 0 is the header and each track read takes three rows, so case 2 is found at row 7. This
    // holds only while every track before it can be read.
    EXPECT_NE(rows[1 + 3 * i].find(expected), std::string::npos) << rows[1 + 3 * i];
    const float read = std::strtof(cases[i].seconds, nullptr);
    const float compared = board[0].rows[i].contents->pairs[0].time;
    // Compares the bits, not the values: with == a negative zero would pass for zero.
    EXPECT_EQ(std::memcmp(&read, &compared, sizeof read), 0) << cases[i].time;
  }
}

TEST(RecordsListing, TextShowsCodePage437AsTheTerminalCan) {
  WholeRun whole;
  // The time of 1 makes this pair the winner, the one pair the text shows for the track.
  whole.files.addFile(recordPath(0), recordWith("Ann", "30", "M\x81ller", "1", "Cy", "29"));
  const auto board = oneBoard(whole);
  EXPECT_NE(boardText(board, true).find("M\xC3\xBCller"), std::string::npos);
  EXPECT_NE(boardText(board, false).find("M?ller"), std::string::npos);
}

// RFC 4180: a header, CR LF line ends, quotation marks around a field with
// a comma, a quotation mark or a line break, doubled inside.
TEST(RecordsListing, CsvHasARowPerPairQuotedAsRfc4180Says) {
  WholeRun whole;
  whole.files.addFile(recordPath(0),
                      recordWith("Ann, Jr.", "30", "Bob \"Fast\"", "31", "M\x81ller\tX", "29"));
  whole.files.remove(recordPath(1));
  const auto rows = linesOf(boardCsv(oneBoard(whole)), "\r\n");
  // The header and three rows for each of the fifteen tracks that could be read. A track that
  // fails leaves no row in the CSV, so chrltte follows atlanta directly in row 4.
  ASSERT_EQ(rows.size(), 1u + 15 * 3);  // bristol has no rows
  EXPECT_EQ(rows[0], "track,slot,name,time,seconds,winner");
  EXPECT_EQ(rows[1], "atlanta,1,\"Ann, Jr.\",30,30,no");
  EXPECT_EQ(rows[2], "atlanta,2,\"Bob \"\"Fast\"\"\",31,31,no");
  // A tab inside a field needs no quotation marks, and ü is written as UTF-8.
  EXPECT_EQ(rows[3], "atlanta,3,\"M\xC3\xBCller\tX\",29,29,yes");
  EXPECT_EQ(rows[4], "chrltte,1,Ann,30,30,no");
}

// A cell that a spreadsheet would take for a formula gets a leading
// apostrophe; a signed number stays a number.
TEST(RecordsListing, CsvCellsThatLookLikeFormulasGetAnApostrophe) {
  // The first character decides: =, +, - and a tab or @ call for the apostrophe, unless the whole
  // text is a number. So "-12" and "-.5" stay as they are, while "-", "+." and "-1e" are no
  // complete numbers. Quotation marks go around the cell after the apostrophe is added, so it
  // stands inside them.
  const struct {
    const char* name;
    const char* cell;
  } cases[] = {
      {"=1+1", "'=1+1"},         {"+SUM(A1)", "'+SUM(A1)"},  {"-2+3", "'-2+3"},
      {"@cmd", "'@cmd"},         {"\tX", "\"'\tX\""},        {"=A1,B1", "\"'=A1,B1\""},
      {"-", "'-"},               {"+.", "'+."},              {"-1e", "'-1e"},
      {"-12", "-12"},            {"+1.5E-3", "+1.5E-3"},     {"-.5", "-.5"},
      {"Ann=Bob", "Ann=Bob"},    {"'quoted", "'quoted"},
  };
  WholeRun whole;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    whole.files.addFile(recordPath(i), recordWith(cases[i].name, "30", "B", "-31", "C", "+29"));
  const auto rows = linesOf(boardCsv(oneBoard(whole)), "\r\n");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string track = trackName(i) + ",";
    EXPECT_EQ(rows[1 + 3 * i], track + "1," + cases[i].cell + ",30,30,no") << cases[i].name;
    // Times stay numbers, their signs and all.
    EXPECT_EQ(rows[2 + 3 * i], track + "2,B,-31,-31,yes");
    EXPECT_EQ(rows[3 + 3 * i], track + "3,C,+29,29,no");
  }
  // JSON keeps the bytes.
  EXPECT_NE(boardJson(oneBoard(whole)).find("\"name\": \"=1+1\""), std::string::npos);
}

TEST(RecordsListing, StatusIsTheFirstFailuresNumber) {
  WholeRun whole;
  EXPECT_EQ(boardStatus(oneBoard(whole)), 0);
  whole.files.addFile(recordPath(3), "short\r\n");
  whole.files.remove(trackFolder(9));
  // darlingt's short file (62) comes before pocono's missing folder (76) in track order; the later
  // and larger number does not count.
  EXPECT_EQ(boardStatus(oneBoard(whole)), 62);
}

TEST(RecordsListing, DiagnosticsNameEachFileThatFailed) {
  WholeRun whole;
  whole.files.addFile(recordPath(3), "short\r\n");
  whole.files.remove(trackFolder(9));
  const std::string text = boardDiagnostics(oneBoard(whole), '/');
  EXPECT_EQ(
      text.rfind(
          "pitboard: tracks/darlingt/records.txt: has only 1 line; a record file has nine\nhint: ",
          0),
      0u)
      << text;
  EXPECT_NE(text.find("pitboard: tracks/pocono: no such track folder\n"), std::string::npos)
      << text;
}

// No folder "tracks": one message, not a board of sixteen such failures.
TEST(RecordsListing, WithoutTracksOneMessageSaysSo) {
  WholeRun whole;
  whole.files.remove("tracks");
  const auto board = oneBoard(whole);
  EXPECT_EQ(boardStatus(board), 76);
  EXPECT_EQ(boardText(board, true), "");
  // Only the header is left.
  EXPECT_EQ(linesOf(boardCsv(board), "\r\n").size(), 1u);
  const std::string text = boardDiagnostics(board, '/');
  EXPECT_EQ(
      text.rfind("pitboard: tracks: no such folder\nhint: is the current folder the simulation's",
                 0),
      0u)
      << text;
  // The search starts at 1 to pass over the message at the very start; any other hit would be a
  // second message.
  EXPECT_EQ(text.find("pitboard:", 1), std::string::npos) << text;
}

// --- Several installations on one board.

using Installation = std::function<void(FakeFileSystem&)>;

// Returns a step that is run later on an installation's files. The lambda copies the string views,
// not their characters, so the texts passed must outlive it; string literals do.
Installation times(std::size_t position, std::string_view time1, std::string_view time2,
                   std::string_view time3) {
  return [=](FakeFileSystem& files) {
    files.addFile(recordPath(position),
                  recordWith("One", std::string(time1), "Two", std::string(time2), "Three",
                             std::string(time3)));
  };
}

// The sample's files with capital names, as copied from a DOS disk.
void inCapitals(FakeFileSystem& files) {
  // The files with small names go first, so that a board can only have been read from the capital
  // ones.
  files.remove("tracks");
  for (std::size_t position = 0; position < TrackFolderList.size(); ++position) {
    std::string path = recordPath(position);
    for (char& c : path) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    files.addFile(path, recordFile());
  }
}

struct SeveralCase {
  const char* name;
  // A nullptr leaves that installation's sample files unchanged.
  std::vector<Installation> installations;  // a, b, c... in command-line order
  // Per track (atlanta, bristol, chrltte): the installation it comes from
  // (0 for a, 1 for b...), -1 when none could be read.
  std::array<int, 3> from;
  // The status expected for the boards together, 0 where every file could be read.
  int status;
  // Pieces that must each occur somewhere in the UTF-8 text.
  std::vector<std::string> textHas;
};

// GoogleTest finds this by its name and the type's namespace, and prints the case's name instead
// of its raw bytes.
void PrintTo(const SeveralCase& c, std::ostream* out) { *out << c.name; }

class SeveralInstallations : public testing::TestWithParam<SeveralCase> {};

TEST_P(SeveralInstallations, TheFastestAcrossThemAndEachOnesOwn) {
  const SeveralCase& c = GetParam();
  std::vector<std::unique_ptr<WholeRun>> disks;
  std::vector<InstallationBoard> boards;
  for (std::size_t i = 0; i < c.installations.size(); ++i) {
    disks.push_back(std::make_unique<WholeRun>());
    // Calling an empty std::function throws, so the nullptr cases are passed over.
    if (c.installations[i]) c.installations[i](disks.back()->files);
    // The folders are named a, b, c by position; the checks below rely on names of one letter.
    boards.push_back(boardOf(disks.back()->files, std::string(1, static_cast<char>('a' + i))));
  }
  EXPECT_EQ(boardStatus(boards), c.status);
  const std::string json = boardJson(boards);
  const std::string csv = boardCsv(boards);
  const std::string text = boardText(boards, true);
  const auto csvRows = linesOf(csv, "\r\n");
  EXPECT_EQ(csvRows[0], "track,slot,name,time,seconds,winner,installation");
  for (std::size_t track = 0; track < c.from.size(); ++track) {
    const std::string name = trackName(track);
    // Where the track's object begins; the JSON searches below start here, so that they do not hit
    // an earlier track.
    const std::size_t at = json.find("{\"track\": \"" + name + "\"");
    ASSERT_NE(at, std::string::npos) << name;
    std::size_t winners = 0;
    for (const std::string& row : csvRows)
      if (row.rfind(name + ",", 0) == 0 && row.find(",yes,") != std::string::npos) {
        ++winners;
        // The installation is the last column and one letter long, so the row's last character is
        // enough.
        EXPECT_EQ(row.back(), static_cast<char>('a' + c.from[track])) << row;
      }
    if (c.from[track] < 0) {
      // Both searches must stop at the same place: the first installation key after the track's
      // start is then the one that holds null. The branch below checks the letter in the same way.
      EXPECT_EQ(json.find("\"installation\": null", at), json.find("\"installation", at)) << name;
      EXPECT_EQ(winners, 0u) << name;
      EXPECT_NE(text.find(name + std::string(10 - name.size(), ' ') + "none can be read\n"),
                std::string::npos)
          << text;
    } else {
      const std::string from(1, static_cast<char>('a' + c.from[track]));
      EXPECT_EQ(json.find("\"installation\": \"" + from + "\"", at),
                json.find("\"installation", at))
          << name << json;
      // One winner across the installations, even where several have the same time.
      EXPECT_EQ(winners, 1u) << name;
      // The line break before the name and the space after it make sure that a track's own line is
      // found, not a mention elsewhere.
      const std::size_t line = text.find("\n" + name + " ");
      ASSERT_NE(line, std::string::npos) << text;
      const std::string shown = text.substr(line + 1, text.find('\n', line + 1) - line - 1);
      // The line ends in the installation's number, which counts from 1: "from 2" gives "2",
      // matching index 1.
      EXPECT_EQ(shown.substr(shown.rfind(' ') + 1), std::to_string(c.from[track] + 1)) << shown;
    }
  }
  for (const std::string& expected : c.textHas)
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  for (const std::string& line : linesOf(text)) EXPECT_LE(shownWidth(line), 80u) << line;
}

// In the second case atlanta's best times are 29 in a, 28.5 in b and 28.50 in c. The last two are
// the same number, so the earlier folder b takes the track (index 1, "from 2"), and each
// installation's own line still names its own winner. In the fourth, bristol fails with 53 in a
// and 62 in b, and the first of them is the status.
INSTANTIATE_TEST_SUITE_P(
    Boards, SeveralInstallations,
    testing::Values(
        SeveralCase{"same_everywhere_goes_to_the_first",
                    {nullptr, nullptr, nullptr},
                    {0, 0, 0},
                    0,
                    {"installations\n  1  a\n  2  b\n  3  c\n\ntrack",
                     "atlanta   Cy                   29          from 1\n"
                     "  1       Cy                   29          (replaces Ann 30)\n"
                     "  2       Cy                   29          (replaces Ann 30)\n"
                     "  3       Cy                   29          (replaces Ann 30)\nbristol"}},
        SeveralCase{"fastest_anywhere_ties_to_the_earlier_folder",
                    {times(0, "30", "31", "29"), times(0, "28.5", "31", "32"),
                     times(0, "31", "28.50", "33")},
                    {1, 0, 0},
                    0,
                    {"atlanta   One                  28.5        from 2\n"
                     "  1       Three                29          (replaces One 30)\n"
                     "  2       One                  28.5\n"
                     "  3       Two                  28.50       (replaces One 31)\n"}},
        SeveralCase{"one_unreadable_the_board_goes_on",
                    {[](FakeFileSystem& f) { f.remove("tracks"); }, times(1, "20", "21", "22"),
                     [](FakeFileSystem& f) { f.remove(recordPath(0)); }},
                    {1, 1, 1},
                    76,
                    {"  1  a  Path not found (76)\n", "  3       File not found (53)\n"}},
        SeveralCase{"a_track_none_can_read",
                    {[](FakeFileSystem& f) { f.remove(recordPath(1)); },
                     [](FakeFileSystem& f) { f.addFile(recordPath(1), "short\r\n"); }},
                    {0, -1, 0},
                    53,
                    {"  2       Input past end of file (62)\n"}},
        SeveralCase{"capital_names_read_as_any_other",
                    {inCapitals, times(2, "29", "30", "31")},
                    {0, 0, 0},
                    0,
                    {"chrltte   Cy                   29          from 1\n"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Folder names are bytes on a POSIX system: JSON and CSV hold them as
// well-formed UTF-8 all the same.
TEST(RecordsListing, FolderNamesAreWellFormedUtf8InJsonAndCsv) {
  // Each byte that is no part of a well-formed sequence becomes one U+FFFD, EF BF BD in UTF-8. The
  // count goes by bytes, not by broken sequences: the surrogate ED A0 80 gives three of them.
  const struct {
    const char* folder;
    const char* written;
  } cases[] = {
      {"R\xC3\xA9sultats", "R\xC3\xA9sultats"},  // é, as typed
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},          // the euro sign
      {"Latin1 \xE9t\xE9", "Latin1 \xEF\xBF\xBDt\xEF\xBF\xBD"},
      {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    WholeRun whole;
    const std::vector<InstallationBoard> boards = {boardOf(whole.files, "first"),
                                                   boardOf(whole.files, c.folder)};
    EXPECT_NE(boardJson(boards).find("{\"installation\": \"" + std::string(c.written) + "\""),
              std::string::npos);
    // Both boards come from the same files, so every track ties and goes to "first". The rows of
    // the second folder therefore say "no".
    EXPECT_NE(boardCsv(boards).find(",no," + std::string(c.written) + "\r\n"), std::string::npos);
  }
}

TEST(RecordsListing, AFolderThatCannotBeOpenedIsNamedOnce) {
  WholeRun whole;
  const std::vector<InstallationBoard> boards = {
      boardOf(whole.files, "league"), unopenedInstallation("gone", FileError::NoSuchPath, false)};
  EXPECT_EQ(boardStatus(boards), 76);
  EXPECT_NE(boardText(boards, true).find("  2  gone  Path not found (76)\n"), std::string::npos);
  // Compared whole: the folder that could be read adds nothing, and the other gets one message,
  // not one for each track.
  EXPECT_EQ(boardDiagnostics(boards, '/'),
            "pitboard: gone: no such folder\nhint: name the simulation's installation folder, "
            "the one that holds tracks/\n");
  EXPECT_NE(boardJson(boards).find("{\"installation\": \"gone\", \"name\": null"),
            std::string::npos);
}

}  // namespace
}  // namespace pitboard
