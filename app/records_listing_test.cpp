#include "app/records_listing.hpp"

#include <gtest/gtest.h>

#include <string>

#include "updater/testing/whole_run.hpp"

namespace pitboard {
namespace {

std::vector<BoardRow> boardOf(WholeRun& whole) { return readRecordsBoard(whole.files); }

TEST(RecordsListing, TextHasOneLinePerTrackInListOrder) {
  WholeRun whole;
  whole.files.addFile(recordPath(1), updatedRecordFile());
  whole.files.remove(recordPath(2));
  const std::string text = boardText(boardOf(whole), true);
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1)
    lines.push_back(text.substr(start, end - start));
  ASSERT_EQ(lines.size(), 17u);  // a heading and sixteen tracks
  EXPECT_EQ(lines[1], "atlanta   Cy                   29          Ann 30; Bob 31  (changes)");
  EXPECT_EQ(lines[2], "bristol   Cy                   29          Bob 31; Cy 29");
  EXPECT_EQ(lines[3], "chrltte   File not found (53)");
  EXPECT_EQ(lines[16].rfind("wilkes ", 0), 0u);
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST(RecordsListing, JsonHasSixteenObjectsWithEveryField) {
  WholeRun whole;
  whole.files.remove(trackFolder(4));
  const std::string json = boardJson(boardOf(whole));
  EXPECT_EQ(
      json.rfind(
          "[\n  {\"track\": \"atlanta\", \"name\": \"Cy\", \"time\": \"29\", \"changes\": true, "
          "\"pairs\": [{\"name\": \"Ann\", \"time\": \"30\"}, {\"name\": \"Bob\", \"time\": "
          "\"31\"}, "
          "{\"name\": \"Cy\", \"time\": \"29\"}], \"failure\": null},\n",
          0),
      0u)
      << json;
  EXPECT_NE(json.find("  {\"track\": \"dover\", \"name\": null, \"time\": null, \"changes\": "
                      "false, \"pairs\": [], "
                      "\"failure\": {\"number\": 76, \"message\": \"Path not found\"}},\n"),
            std::string::npos)
      << json;
  EXPECT_EQ(json.substr(json.size() - 4), "}\n]\n");
  std::size_t objects = 0;
  for (std::size_t at = 0; (at = json.find("{\"track\"", at)) != std::string::npos; ++at) ++objects;
  EXPECT_EQ(objects, 16u);
}

// Quotation marks, backslashes, control bytes and the upper half of code
// page 437 in a name.
TEST(RecordsListing, JsonEscapesTextsAndShowsCodePage437AsUnicode) {
  WholeRun whole;
  whole.files.addFile(
      recordPath(0),
      "FASTN Ann\r\nFASTT 30\r\nNAME2 B\"o\\b\tx\x7F\r\nTIME2 1\r\n5\r\n6\r\n7\r\nTIME3 29\r\n"
      "NAME3 M\x81ller \xE1\xDB\r\n");
  const std::string json = boardJson(boardOf(whole));
  EXPECT_NE(json.find("\"name\": \"B\\\"o\\\\b\\u0009x\\u007f\""), std::string::npos) << json;
  // 81h is u with diaeresis, E1h sharp s (beta), DBh the full block.
  EXPECT_NE(json.find("\"name\": \"M\xC3\xBCller \xC3\x9F\xE2\x96\x88\""), std::string::npos)
      << json;
}

TEST(RecordsListing, TextShowsCodePage437AsTheTerminalCan) {
  WholeRun whole;
  whole.files.addFile(recordPath(0),
                      "FASTN Ann\r\nFASTT 30\r\nNAME2 M\x81ller\r\nTIME2 1\r\n5\r\n6\r\n7\r\nTIME3 "
                      "29\r\nNAME3 Cy\r\n");
  const auto board = boardOf(whole);
  EXPECT_NE(boardText(board, true).find("M\xC3\xBCller"), std::string::npos);
  EXPECT_NE(boardText(board, false).find("M?ller"), std::string::npos);
}

TEST(RecordsListing, StatusIsTheFirstFailuresNumber) {
  WholeRun whole;
  EXPECT_EQ(boardStatus(boardOf(whole)), 0);
  whole.files.addFile(recordPath(3), "short\r\n");
  whole.files.remove(trackFolder(9));
  EXPECT_EQ(boardStatus(boardOf(whole)), 62);
}

TEST(RecordsListing, DiagnosticsNameEachFileThatFailed) {
  WholeRun whole;
  whole.files.addFile(recordPath(3), "short\r\n");
  whole.files.remove(trackFolder(9));
  const std::string text = boardDiagnostics(boardOf(whole), ShownPaths("", '/'), false);
  EXPECT_EQ(
      text.rfind(
          "pitboard: tracks/darlingt/records.txt: has only 1 line; a record file has nine\nhint: ",
          0),
      0u)
      << text;
  EXPECT_NE(text.find("pitboard: tracks/pocono: no such track folder\n"), std::string::npos)
      << text;
}

TEST(RecordsListing, WithoutTracksOneMessageSaysSo) {
  WholeRun whole;
  whole.files.remove("tracks");
  const auto board = boardOf(whole);
  EXPECT_EQ(boardStatus(board), 76);
  const std::string text =
      boardDiagnostics(board, ShownPaths("", '/'), tracksFolderMissing(whole.files));
  EXPECT_EQ(
      text.rfind("pitboard: tracks: no such folder\nhint: is the current folder the simulation's",
                 0),
      0u)
      << text;
  EXPECT_EQ(text.find("pitboard:", 1), std::string::npos) << text;
}

}  // namespace
}  // namespace pitboard
