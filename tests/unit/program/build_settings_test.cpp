// The generated build settings header keeps every configured byte, whatever the value contains.
#include "build_settings.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using namespace std::string_view_literals;

TEST(BuildSettings, ValuesArriveByteForByte) {
  EXPECT_EQ(vimel::settings::panel_url, "https://x.vimel.test/a\"b\\c?d=\xc3\xbc&e='f'"sv);
  EXPECT_EQ(vimel::settings::panel_domain, "vimel.test"sv);
  EXPECT_EQ(vimel::settings::window_title,
            "\xd9\x87\xd9\x85\xdb\x8c\xd8\xa7\xd8\xb1\xdb\x8c \"q\" \\ */ \xc3\xa9"sv);
  EXPECT_EQ(vimel::settings::update_public_key, "RW\\x00\""sv);
  EXPECT_EQ(vimel::settings::update_signature_url, ""sv);
}

}  // namespace
