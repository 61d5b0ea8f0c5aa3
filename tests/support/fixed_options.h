#pragma once
// Listing options a test sets directly: the check boxes by option, the body font,
// today's syntax and no cross-reference.

#include <array>
#include <cstddef>
#include <string>

#include "engine/listing_engine.h"

namespace qpl::test {

class FixedOptions : public ListingOptions {
 public:
  std::array<bool, 6> checked{};
  std::string body_font = "Times New Roman";
  bool Option(PrintOption option) const override {
    return checked[static_cast<std::size_t>(option)];
  }
  pascal::Syntax SourceSyntax() const override { return pascal::Syntax::kToday; }
  const std::string& BodyFont() const override { return body_font; }
  bool CrossReferenceOn() const override { return false; }
};

}  // namespace qpl::test
