#include <gtest/gtest.h>

#include "value/setting_refusals.hpp"

namespace velmor {
namespace {

TEST(SettingRefusals, ShowThePathAndTheTextUnchanged) {
  EXPECT_EQ(not_bool_error("invert", "True").text(), "`invert` takes true or false, not `True`");
  EXPECT_EQ(not_number_error("limits.max", "1,5").text(), "`limits.max` takes a number, not `1,5`");
  EXPECT_EQ(not_number_error("gain", "").text(), "`gain` takes a number, not ``");
  EXPECT_EQ(not_whole_number_error("count", "+").text(), "`count` takes a whole number, not `+`");
  EXPECT_EQ(not_whole_number_error("count", "9223372036854775808").text(),
            "`count` takes a whole number, not `9223372036854775808`");
}

TEST(SettingRefusals, AuthorityEntryTakesOverTheReadersMessage) {
  const Error reader("missing field `operator`", ErrorKind::TomlRecord);
  const Error e = authority_entry_error("light.level", reader);
  EXPECT_EQ(e.text(), "in `authority.light.level`: missing field `operator`");
  EXPECT_TRUE(e.causes().empty());
  EXPECT_TRUE(e.is_unreadable_format());
}

}  // namespace
}  // namespace velmor
