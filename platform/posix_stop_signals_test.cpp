#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/stop_signals.hpp"
#include "platform/terminal/posix_terminal_repair.hpp"

namespace pitboard {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif
#else
constexpr bool Sanitized = false;
#endif

void onStop(int) {}

// Calls itself until the stack is gone (far sooner than `depths` calls);
// the array keeps each call's frame.
volatile int depths = 1 << 30;
int deeper(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  return depth < depths ? deeper(depth + 1) + frame[0] : 0;
}

// In a child: a run's thread with a small stack overflows it, with the
// terminal's repair kept (here, bytes for standard output, a pipe).
void* overflowingRun(void*) {
  catchStopSignals(onStop);
  terminal_repair::keepScreenRepair("repaired");
  deeper(0);
  return nullptr;
}

// The fault of a stack overflow finds no room on the stack; the repair runs
// on a stack of its own, and the process still ends by the fault.
TEST(StopSignals, AStackOverflowStillPutsTheTerminalBack) {
  if (Sanitized) GTEST_SKIP() << "the address sanitizer handles stack overflows itself";
  int output[2];
  ASSERT_EQ(::pipe(output), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(output[1], STDOUT_FILENO);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t run;
    if (pthread_create(&run, &attributes, overflowingRun, nullptr) != 0) ::_exit(2);
    pthread_join(run, nullptr);
    ::_exit(3);
  }
  ::close(output[1]);
  std::string written;
  char buffer[64];
  for (ssize_t got; (got = ::read(output[0], buffer, sizeof buffer)) > 0;)
    written.append(buffer, got);
  ::close(output[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  EXPECT_EQ(written, "repaired");
}

}  // namespace
}  // namespace pitboard
