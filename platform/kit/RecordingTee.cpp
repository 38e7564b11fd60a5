/*
 * Hands each batch of recorded lines to two outputs in turn and remembers, for each, whether it
 * still takes them. Append drops an output at its first refusal and returns false only once both
 * have refused; Finish reaches both, dropped or not.
 */
#include "kit/RecordingTee.h"

#include <utility>

namespace kit {
namespace {

// The recorder calls it with its own lock held: no lock of its own.
class Tee final : public display::RecordingOutput {
 public:
  Tee(std::unique_ptr<display::RecordingOutput> first,
      std::unique_ptr<display::RecordingOutput> second)
      : fOutputs{{std::move(first)}, {std::move(second)}} {}

  bool Append(std::string_view lines) override {
    bool taken = false;
    for (Output& output : fOutputs) {
      if (output.taking && !output.output->Append(lines)) output.taking = false;
      // Read after the call above, so an output that has just refused these lines doesn't count as
      // taking them.
      taken = taken || output.taking;
    }
    return taken;
  }

  void Finish() override {
    for (Output& output : fOutputs) output.output->Finish();
  }

 private:
  struct Output {
    std::unique_ptr<display::RecordingOutput> output;
    bool taking = true;
  };
  Output fOutputs[2];
};

}  // namespace

std::unique_ptr<display::RecordingOutput> RecordingTee(
    std::unique_ptr<display::RecordingOutput> first,
    std::unique_ptr<display::RecordingOutput> second) {
  return std::make_unique<Tee>(std::move(first), std::move(second));
}

}  // namespace kit
