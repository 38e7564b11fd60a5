#include "ClosingReport.h"

#include <cstdio>
#include <cstring>

#include "Credits.h"
#include "truncate.h"

namespace {

constexpr char kSentence1[] = "Created for an aboutbox... But i couldn't stop playing with ";
constexpr char kSentence2[] = "it. It's rather useless, but it can help you to do nothing :-)\n";

// The rate line takes at most 16 bytes ("FPS:", 11 for the number, the
// newline), the mail line's own text 8, the sentence 123, the terminator 1.
static_assert(16 + sizeof(kCreditLine) - 1 + 8 + sizeof(kMailAddress) - 1 + sizeof(kSentence1) - 1 +
                      sizeof(kSentence2) - 1 + 1 <=
                  kReportSize,
              "the credits must fit the report");
static_assert(sizeof(kHomePage) <= kHomePageSize, "the home page must fit its buffer");

// strcat that never writes past the buffer's end.
void Append(char (&text)[kReportSize], const char* piece) {
  const size_t used = std::strlen(text);
  std::snprintf(text + used, kReportSize - used, "%s", piece);
}

}  // namespace

int32 ReportedFrameRate(int32 frames, bigtime_t elapsed) {
  if (elapsed <= 0) return 0;
  const double seconds = elapsed / 1000000.0;
  const double rate = frames / seconds;
  return TruncateToInt32(rate);
}

void FormatClosingReport(char (&text)[kReportSize], int32 rate) {
  std::snprintf(text, kReportSize, "FPS:%d\n", static_cast<int>(rate));
  Append(text, kCreditLine);
  Append(text, "Mail: ");
  Append(text, kMailAddress);
  Append(text, "\n\n");
  Append(text, kSentence1);
  Append(text, kSentence2);
}
