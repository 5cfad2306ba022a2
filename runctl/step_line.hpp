#pragma once
// The numbered line of the step under way, which a failure report names:
// 1 to 16 for the visit of a track folder, 20 for everything inside a record
// update, 30 for the finish; none for the opening steps.

#include <optional>

#include "runctl/step_subject.hpp"

namespace pitboard {

namespace step_line {
inline constexpr int RecordUpdate = 20;
inline constexpr int Finish = 30;
}  // namespace step_line

class StepLine {
 public:
  void enter(int line) { line_ = line; }
  std::optional<int> current() const { return line_; }

  // What the step works on, for the messages after the report.
  StepSubject subject;

 private:
  std::optional<int> line_;
};

}  // namespace pitboard
