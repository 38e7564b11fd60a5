// The script reader, on any bytes: it reads steps or refuses with a reason,
// within its limits, and the steps of a good script come back from a link
// step for step.
#include <cstddef>
#include <cstdint>
#include <string>

#include "SessionLink.h"
#include "Steps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const fuzz::Read read = fuzz::ReadAll(text, false);
  if (read.error) return 0;
  // (The inputs are far too short for a link's limits.)
  std::string fragment, script;
  if (session::EncodeSessionLink(read.steps, fragment)) fuzz::Broken("a good script has a link");
  if (session::DecodeSessionLink(fragment, script))
    fuzz::Broken("the link of a good script decodes");
  const fuzz::Read back = fuzz::ReadAll(script, true, "link");
  if (back.error) fuzz::Broken("a decoded link is a good script");
  if (!fuzz::SameSteps(fuzz::WithoutChecks(back.steps), read.steps))
    fuzz::Broken("a script comes back from its link step for step");
  return 0;
}
