// Semantic-version comparison for release tags. A text is put in canonical
// form first: white space trimmed, a "v" added when missing, a missing minor
// or patch counted as 0 (only without suffixes), the pre-release kept, build
// metadata dropped. Pure functions, safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orefold::update {

struct SemVer {
  // Decimal digits without leading zeros; compared by length, then as text,
  // so that any size of number compares right.
  std::string major, minor, patch;
  std::string prerelease;  // without its "-"; empty for a release

  // "v1.2.3" or "v1.2.3-beta".
  std::string Text() const;
};

// None for an empty text or one that is not a semantic version.
std::optional<SemVer> Canonical(std::string_view text);

// Semantic-versioning precedence: negative, zero or positive as a < b, a == b, a > b.
// A pre-release is lower than its release.
int Compare(const SemVer& a, const SemVer& b);

// Whether the release tagged `tag` is newer than this build's `current`
// version: always for a "dev" build; by precedence when both are versions;
// otherwise when the texts differ after one leading "v" is dropped from each.
bool IsNewer(std::string_view current, std::string_view tag);

}  // namespace orefold::update
