#include "app/run_control.hpp"

#include <csignal>
#include <exception>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>

#include "app/failure_report.hpp"
#include "app/key_wait.hpp"
#include "platform/stop_signals.hpp"
#include "runctl/break_check.hpp"
#include "runctl/keyboard_watch.hpp"
#include "runctl/message_catalogue.hpp"
#include "runctl/run_failure.hpp"
#include "runctl/step_line.hpp"
#include "updater/track_folders.hpp"
#include "updater/updater_driver.hpp"

namespace pitboard {

namespace {

// How the run ended.
struct Ending {
  enum class Kind { Normal, Failure, Break };
  Kind kind = Kind::Normal;
  int failure = 0;  // after a failure: the first one's number, the exit status
};

bool stopSignalled() { return break_requests::stopSignal.load() != 0; }

// The end of every run: the speaker silenced, the key wait where a person
// sits at the terminal after a failure or the break, and after the normal
// end too where the window would close with the program; the terminal put
// back.
// The files of the run were closed, or their new contents dropped, as the
// failure or the break left the step that had them open.
RunResult endRun(const RunParts& parts, KeyboardWatch& watch, Ending ending, bool noWait,
                 RunResult result) {
  const bool endedEarly = ending.kind != Ending::Kind::Normal;
  parts.speaker.silence();
  const bool person = !noWait && !parts.console.redirected() && parts.keyboard.isConsole();
  const auto onScreen = [&parts](std::string_view text) { parts.console.writeCharacters(text); };
  if (person) {
    if (endedEarly)
      keyWait(parts.keyboard, watch, message::HitAnyKey, onScreen);
    else if (parts.windowClosesAtEnd)
      keyWait(parts.keyboard, watch, message::KeyClosesWindow, onScreen);
  }
  // In a window of its own the plain messages after a failure would go
  // with the window: the keyboard stays watched for one more key.
  const bool waitAfterMessages = person && endedEarly && parts.windowClosesAtEnd;
  if (!waitAfterMessages) parts.keyboard.stopWatching();
  parts.console.finish();
  // A stop that comes while the tones play out ends the run by its signal.
  parts.speaker.awaitPlayedOut(stopSignalled);

  if (ending.kind == Ending::Kind::Failure) result.exitStatus = ending.failure;
  if (ending.kind == Ending::Kind::Break || (!endedEarly && stopSignalled())) {
    const int signal = break_requests::stopSignal.load();
    result.endSignal = signal != 0 ? signal : SIGINT;
  }
  const std::string messages = parts.messagesOf ? parts.messagesOf(result) : std::string();
  if (!messages.empty() && parts.writeMessages) parts.writeMessages(messages);
  if (waitAfterMessages) {
    if (!messages.empty() && parts.writeMessages && !stopSignalled())
      keyWait(parts.keyboard, watch, message::KeyClosesWindow, parts.writeMessages);
    parts.keyboard.stopWatching();
  }
  return result;
}

}  // namespace

void requestStopFromSignal(int signal) { break_requests::requestStop(signal); }

// The keyboard's thread hands its input to the watch: it stops before the
// watch goes where the run leaves by an exception, past its own end.
class WatchingUntilTheEnd {
 public:
  explicit WatchingUntilTheEnd(Keyboard& keyboard)
      : keyboard_(keyboard), exceptions_(std::uncaught_exceptions()) {}
  ~WatchingUntilTheEnd() {
    if (std::uncaught_exceptions() > exceptions_) keyboard_.stopWatching();
  }
  WatchingUntilTheEnd(const WatchingUntilTheEnd&) = delete;
  WatchingUntilTheEnd& operator=(const WatchingUntilTheEnd&) = delete;

 private:
  Keyboard& keyboard_;
  const int exceptions_;
};

RunResult runPitboard(const RunParts& parts, const RunOptions& options) {
  StepLine line;
  KeyboardWatch watch(cutShortTheRun);
  const WatchingUntilTheEnd watching(parts.keyboard);
  Ending ending;
  std::vector<FailureNote> notes;
  std::optional<StepSubject> stoppedAt;
  // A failure as the plain messages will need it.
  const auto failedWith = [&](const RunFailure& failure) {
    reportRunFailure(parts.console, failure, line.current());
    // The exit status is the first failure's.
    if (ending.kind == Ending::Kind::Normal) ending = {Ending::Kind::Failure, failure.number()};
    notes.push_back(noteFailure(failure, line.subject));
  };
  // A track's failure, taken while the run still stands where the failure
  // left it: where its folder was not found, whether tracks/ itself is
  // missing. Where the way back from tracks/ fails, that failure is raised
  // once this one is noted: it ends a run that would go on.
  const auto trackFailedWith = [&](const RunFailure& failure) {
    failedWith(failure);
    if (failure.number() == failure::PathNotFound && line.subject.action == StepAction::EnterTrack)
      notes.back().tracksFolderMissing = tracksFolderMissing(parts.files);
  };
  // The run's last failure, noted where a failure in noting it (the way back
  // from tracks/ failing, a break asked meanwhile, no memory) must not keep
  // the run from its end: the failure itself stands. With --keep-going each
  // track's failure was taken as it came, and what ends the run here is none
  // of them (a way back that failed, the finish).
  const auto lastFailure = [&](const RunFailure& failure) {
    try {
      if (options.keepGoing)
        failedWith(failure);
      else
        trackFailedWith(failure);
    } catch (const RunFailure&) {
    } catch (const BreakTaken&) {
    } catch (const std::bad_alloc&) {
    }
  };
  SweepOptions sweep;
  if (options.keepGoing) sweep.onTrackFailure = trackFailedWith;
  sweep.update.backup = options.backup;
  std::vector<std::pair<int, UpdateOutcome>> updated;
  sweep.onTrackUpdated = [&updated](int position, const UpdateOutcome& outcome) {
    updated.emplace_back(position, outcome);
  };
  parts.keyboard.startWatching(
      [&watch](std::span<const std::uint8_t> input) { watch.onInput(input); });
  try {
    UpdaterDriver(parts.console, parts.files, parts.speaker, line, sweep).run();
  } catch (const RunFailure& failure) {
    lastFailure(failure);
  } catch (const BreakTaken&) {
    parts.keyboard.discardTypedAhead();
    ending = {Ending::Kind::Break};
    stoppedAt = line.subject;
    parts.console.writeCharacters(message::Break);
  } catch (const std::bad_alloc&) {
    lastFailure(RunFailure(failure::OutOfMemory));
  } catch (const std::system_error&) {
    // A resource of the system that the run could not do without (a
    // thread, among others) could not be had.
    lastFailure(RunFailure(failure::OutOfMemory));
  }
  RunResult met;
  met.failures = std::move(notes);
  met.updated = std::move(updated);
  met.stoppedAt = std::move(stoppedAt);
  return endRun(parts, watch, ending, options.noWait, std::move(met));
}

}  // namespace pitboard
