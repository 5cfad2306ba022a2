#include "platform/sound/sample_stream.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <thread>

namespace pitboard {
namespace {

// Counts the samples made: each one the number of the sample.
class CountingSource final : public SampleSource {
 public:
  void render(std::span<std::int16_t> samples) override {
    for (std::int16_t& sample : samples) sample = static_cast<std::int16_t>(made++);
    blocks.fetch_add(1);
    blocks.notify_all();
  }
  std::atomic<int> blocks{0};
  int made = 0;  // the writing thread's own
};

// A device that takes `working` blocks, checking each is the next in turn,
// and fails every write after them.
class FailingStream final : public SampleStream {
 public:
  struct Seen {
    std::atomic<int> writes{0};
    std::atomic<int> outOfTurn{0};
  };
  FailingStream(std::shared_ptr<Seen> seen, int working)
      : seen_(std::move(seen)), working_(working) {}

  bool open() override { return true; }
  std::size_t blockSamples() const override { return 240; }
  std::int64_t capacitySamples() const override { return 480; }
  bool write(std::span<const std::int16_t> samples) override {
    const int write = seen_->writes.fetch_add(1);
    if (write >= working_) return false;
    if (samples.front() != static_cast<std::int16_t>(write * 240)) seen_->outOfTurn.fetch_add(1);
    return true;
  }
  std::int64_t heldSamples() override { return 480; }

 private:
  std::shared_ptr<Seen> seen_;
  int working_;
};

// Waits on the count itself, reading no clock: a writer that never gets
// there is CTest's timeout to catch.
void awaitBlocks(const CountingSource& source, int blocks) {
  for (int made = source.blocks.load(); made < blocks; made = source.blocks.load())
    source.blocks.wait(made);
}

TEST(StreamedOutput, WritesTheBlocksInTurnAndAsksNothingOnceStopped) {
  auto seen = std::make_shared<FailingStream::Seen>();
  const auto output = streamedOutput(std::make_unique<FailingStream>(seen, 1'000'000));
  ASSERT_TRUE(output->open());
  CountingSource source;
  ASSERT_TRUE(output->play(source));
  awaitBlocks(source, 20);
  output->stop();
  const int blocksAtStop = source.blocks.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(source.blocks.load(), blocksAtStop) << "the source was asked after the stop";
  EXPECT_GE(seen->writes.load(), 19);
  EXPECT_EQ(seen->outOfTurn.load(), 0);
}

// Heard once the device has taken more than it holds, by the device's count
// after the last write (240 heard of 720, 480 held), running on by the clock.
TEST(StreamedOutput, CountsTheSamplesHeardOnceTheDeviceTookMoreThanItHolds) {
  for (const int writes : {2, 3}) {
    SCOPED_TRACE(testing::Message() << writes << " writes");
    auto seen = std::make_shared<FailingStream::Seen>();
    const auto output = streamedOutput(std::make_unique<FailingStream>(seen, writes));
    ASSERT_TRUE(output->open());
    EXPECT_EQ(output->samplesHeard(), std::nullopt) << "nothing written";
    CountingSource source;
    ASSERT_TRUE(output->play(source));
    awaitBlocks(source, writes + 1);  // the last one refused
    output->stop();
    const std::optional<std::int64_t> heard = output->samplesHeard();
    if (writes == 2) {
      EXPECT_EQ(heard, std::nullopt) << "no more than it holds: not known to play";
      continue;
    }
    ASSERT_TRUE(heard.has_value());
    EXPECT_GE(*heard, 240);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    EXPECT_EQ(output->samplesHeard(), 720) << "all of it heard 10 ms after the last write";
  }
}

// A device that fails mid-tone (its server gone) is written to no more, and
// its source is asked no more: the tones keep their time without it.
TEST(StreamedOutput, AsksNothingMoreOnceTheDeviceFails) {
  auto seen = std::make_shared<FailingStream::Seen>();
  const auto output = streamedOutput(std::make_unique<FailingStream>(seen, 3));
  ASSERT_TRUE(output->open());
  CountingSource source;
  ASSERT_TRUE(output->play(source));
  awaitBlocks(source, 4);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  output->stop();
  EXPECT_EQ(source.blocks.load(), 4);
  EXPECT_EQ(seen->writes.load(), 4) << "a failed device is written to no more";
}

}  // namespace
}  // namespace pitboard
