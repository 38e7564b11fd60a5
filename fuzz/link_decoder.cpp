// The link decoder, on any bytes: it gives a good script or refuses with a
// reason, and what it gives comes back from a link made of it.
//
// A link's body is guarded by its length and a CRC-32, which a mutation of
// the link's characters would break nearly every time: the mutator below
// mostly changes the body itself and writes the envelope again (length,
// checksum, base64url), so that the fuzzer gets past the checks to the
// bit stream, and now and then the characters as they stand.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "SessionLink.h"
#include "Steps.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

constexpr char kPrefix[] = "v1.";
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

uint32_t Crc32(const std::vector<uint8_t>& bytes) {
  uint32_t crc = 0xffffffffu;
  for (uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; bit++) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xffffffffu;
}

// The body of a fragment "v1.PAYLOAD" whose length and checksum hold, or
// none.
std::optional<std::vector<uint8_t>> BodyOf(std::string_view link) {
  if (link.rfind(kPrefix, 0) != 0) return std::nullopt;
  std::vector<uint8_t> payload;
  uint32_t chunk = 0;
  int bits = 0;
  for (char c : link.substr(sizeof kPrefix - 1)) {
    const char* at = std::strchr(kBase64, c);
    if (c == '\0' || at == nullptr) return std::nullopt;
    chunk = (chunk << 6) | static_cast<uint32_t>(at - kBase64);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      payload.push_back(static_cast<uint8_t>(chunk >> bits));
      chunk &= (1u << bits) - 1;
    }
  }
  uint64_t length = 0;
  size_t at = 0;
  for (int shift = 0; at < payload.size() && shift <= 28; shift += 7) {
    const uint8_t byte = payload[at++];
    length |= static_cast<uint64_t>(byte & 0x7f) << shift;
    if (!(byte & 0x80)) break;
  }
  if (payload.size() < at + 4 || payload.size() - at - 4 != length) return std::nullopt;
  return std::vector<uint8_t>(payload.begin() + static_cast<long>(at + 4), payload.end());
}

std::string LinkOf(const std::vector<uint8_t>& body) {
  std::vector<uint8_t> payload;
  for (uint64_t length = body.size();; length >>= 7) {
    payload.push_back(static_cast<uint8_t>((length & 0x7f) | (length > 0x7f ? 0x80 : 0)));
    if (length <= 0x7f) break;
  }
  const uint32_t crc = Crc32(body);
  for (int i = 0; i < 4; i++) payload.push_back(static_cast<uint8_t>(crc >> (8 * i)));
  payload.insert(payload.end(), body.begin(), body.end());
  std::string link = kPrefix;
  uint32_t chunk = 0;
  int bits = 0;
  for (uint8_t byte : payload) {
    chunk = (chunk << 8) | byte;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      link += kBase64[(chunk >> bits) & 63];
    }
    chunk &= (1u << bits) - 1;
  }
  if (bits > 0) link += kBase64[(chunk << (6 - bits)) & 63];
  return link;
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int seed) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Whatever comes before the fragment (an address and its '#') is kept.
  const size_t hash = input.find('#');
  const std::string head(input.substr(0, hash == std::string_view::npos ? 0 : hash + 1));
  std::optional<std::vector<uint8_t>> body =
      seed % 8 == 0 ? std::nullopt : BodyOf(input.substr(head.size()));
  if (!body) return LLVMFuzzerMutate(data, size, maxSize);
  // The body may grow as far as its link fits in maxSize.
  const size_t room = maxSize > head.size() + 16 ? (maxSize - head.size() - 16) * 3 / 4 : 0;
  const size_t bodySize = body->size();
  body->resize(std::max(room, bodySize));
  body->resize(LLVMFuzzerMutate(body->data(), bodySize, body->size()));
  const std::string link = head + LinkOf(*body);
  if (link.size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
  std::memcpy(data, link.data(), link.size());
  return link.size();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view link(reinterpret_cast<const char*>(data), size);
  std::string script;
  if (const auto reason = session::DecodeSessionLink(link, script)) {
    if (reason->empty() || reason->back() == '.') fuzz::Broken("a reason, without its period");
    return 0;
  }
  if (script.size() > session::kMaxLinkScriptBytes) fuzz::Broken("a script within its limit");
  const fuzz::Read read = fuzz::ReadAll(script, true, "link");
  if (read.error) fuzz::Broken("a decoded link is a good script");
  if (read.steps.size() > static_cast<size_t>(session::kMaxLinkSteps))
    fuzz::Broken("the steps within their limit");
  std::string fragment, again;
  if (session::EncodeSessionLink(read.steps, fragment))
    fuzz::Broken("a decoded link's steps make a link again");
  if (session::DecodeSessionLink(fragment, again)) fuzz::Broken("a link made again decodes");
  const fuzz::Read reread = fuzz::ReadAll(again, true, "link");
  if (!fuzz::SameSteps(fuzz::WithoutChecks(reread.steps), fuzz::WithoutChecks(read.steps)))
    fuzz::Broken("a link made again plays the same steps");
  return 0;
}
