/*
 * Parses version texts into SemVer and orders them by semantic-versioning precedence. Canonical
 * trims, drops one leading "v", takes major, minor and patch with TakeNumber, then ParseSuffixes
 * keeps the pre-release and checks but discards build metadata. Compare orders the three numbers
 * as digit strings and then the pre-release identifiers; IsNewer uses it when both texts parse and
 * falls back to text inequality otherwise.
 */
#include "update/version_compare.h"

#include <algorithm>
#include <vector>

#include "util/text.h"

namespace orefold::update {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsIdentChar(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool AllDigits(std::string_view text) { return std::ranges::all_of(text, IsDigit); }


// Takes a number (no leading zero unless it is "0") from the front of `text`.
std::optional<std::string> TakeNumber(std::string_view& text) {
  std::size_t n = 0;
  while (n < text.size() && IsDigit(text[n])) ++n;
  // Rejects no digits and leading zeros: "01" fails, "0" passes.
  if (n == 0 || (n > 1 && text[0] == '0')) return std::nullopt;
  std::string number(text.substr(0, n));
  text.remove_prefix(n);
  return number;
}

// Empty pieces stay: "a..b" gives "a", "", "b", and "" gives one empty piece, which
// ValidIdentifiers then rejects.
std::vector<std::string_view> SplitDots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t dot; (dot = text.find('.')) != std::string_view::npos;) {
    parts.push_back(text.substr(0, dot));
    text.remove_prefix(dot + 1);
  }
  parts.push_back(text);
  return parts;
}

// Dot-separated identifiers; in a pre-release, numeric ones have no leading zero.
bool ValidIdentifiers(std::string_view text, bool prerelease) {
  for (std::string_view part : SplitDots(text)) {
    if (part.empty() || !std::ranges::all_of(part, IsIdentChar)) return false;
    if (prerelease && part.size() > 1 && part[0] == '0' && AllDigits(part)) return false;
  }
  return true;
}

// The "-pre" and "+build" suffixes; false when malformed.
bool ParseSuffixes(std::string_view rest, SemVer& version) {
  if (!rest.empty() && rest.front() == '-') {
    // Without a '+' the pre-release runs to the end: "-rc.1+b7" keeps "rc.1" and leaves "+b7",
    // whose identifiers are checked and then dropped.
    const std::size_t end = std::min(rest.find('+'), rest.size());
    version.prerelease = std::string(rest.substr(1, end - 1));
    if (!ValidIdentifiers(version.prerelease, true)) return false;
    rest.remove_prefix(end);
  }
  if (rest.empty()) return true;
  return rest.front() == '+' && ValidIdentifiers(rest.substr(1), false);
}

int CompareNumbers(std::string_view a, std::string_view b) {
  // Numbers here carry no leading zeros, so the longer string is the larger number: "10" beats "9"
  // without converting.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// Numeric identifiers are lower than alphanumeric ones and compare as numbers.
int CompareIdentifier(std::string_view a, std::string_view b) {
  const bool a_num = AllDigits(a), b_num = AllDigits(b);
  // So "2" < "10" here, though "2" > "10" as text.
  if (a_num && b_num) return CompareNumbers(a, b);
  if (a_num != b_num) return a_num ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

int ComparePrerelease(std::string_view a, std::string_view b) {
  // An empty pre-release is a release and ranks above any pre-release.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  const auto as = SplitDots(a), bs = SplitDots(b);
  for (std::size_t i = 0; i < as.size() && i < bs.size(); ++i) {
    if (int c = CompareIdentifier(as[i], bs[i]); c != 0) return c;
  }
  // All shared identifiers equal: the longer list wins, so "alpha" < "alpha.1".
  return as.size() == bs.size() ? 0 : (as.size() < bs.size() ? -1 : 1);
}

std::string_view DropOneV(std::string_view text) {
  if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  return text;
}

}  // namespace

// Build metadata is never shown, and a "v" always leads.
std::string SemVer::Text() const {
  std::string text = "v" + major + "." + minor + "." + patch;
  if (!prerelease.empty()) text += "-" + prerelease;
  return text;
}

std::optional<SemVer> Canonical(std::string_view text) {
  text = util::TrimSpace(text);
  if (text.empty()) return std::nullopt;
  if (text.front() == 'v') text.remove_prefix(1);
  SemVer version;
  version.minor = version.patch = "0";
  auto major = TakeNumber(text);
  if (!major) return std::nullopt;
  version.major = *major;
  // "v1" and "v1.2" are short forms only when nothing follows them.
  for (std::string* field : {&version.minor, &version.patch}) {
    // Example: "v1.2" fills minor with "2" and returns with patch "0"; "1.2-beta" fails here
    // because '-' is not '.'.
    if (text.empty()) return version;
    if (text.front() != '.') return std::nullopt;
    text.remove_prefix(1);
    auto number = TakeNumber(text);
    if (!number) return std::nullopt;
    *field = *number;
  }
  if (!ParseSuffixes(text, version)) return std::nullopt;
  return version;
}

int Compare(const SemVer& a, const SemVer& b) {
  if (int c = CompareNumbers(a.major, b.major); c != 0) return c;
  if (int c = CompareNumbers(a.minor, b.minor); c != 0) return c;
  if (int c = CompareNumbers(a.patch, b.patch); c != 0) return c;
  return ComparePrerelease(a.prerelease, b.prerelease);
}

bool IsNewer(std::string_view current, std::string_view tag) {
  if (current == "dev") return true;
  const auto current_form = Canonical(current), tag_form = Canonical(tag);
  if (current_form && tag_form) return Compare(*tag_form, *current_form) > 0;
  // Either text is not a version: only equality after one dropped "v" counts as not newer, so
  // "nightly" against "vnightly" gives false.
  return DropOneV(current) != DropOneV(tag);
}

}  // namespace orefold::update
