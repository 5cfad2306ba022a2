/*
 * Builds failure texts as strings that begin and end with CR LF; only reportRunFailure writes,
 * passing failureReport's whole string to the console in one call.
 */
#include "app/failure_report.hpp"

#include "console/console.hpp"
#include "runctl/message_catalogue.hpp"

namespace pitboard {

std::string failureReport(const RunFailure& failure, std::optional<int> line) {
  std::string report = "\r\n";
  report += MessageCatalogue::shownText(failure.number());
  report += message::In;
  report += message::Line;
  // Tests presence, not value: a line of 0 still prints "0" and message::Of, while an empty
  // optional gives NoLineNumber without Of.
  if (line) {
    report += std::to_string(*line);
    report += message::Of;
  } else {
    report += message::NoLineNumber;
  }
  report += message::Module;
  report += message::ModuleName;
  report += message::AtAddress;
  report += failure.point().address();
  report += "\r\n";
  return report;
}

void reportRunFailure(Console& console, const RunFailure& failure, std::optional<int> line) {
  console.writeCharacters(failureReport(failure, line));
}

std::string startFailureReport(std::string_view text) {
  std::string report = "\r\n";
  // Appended by the view's length, so the text needs no terminating null.
  report += text;
  report += "\r\n";
  return report;
}

}  // namespace pitboard
