// The hits of a library search: cargo's answer lines and the entries of a library source folder.
#include <gtest/gtest.h>

#include "node_builder/library_search.hpp"

namespace velmor::node_builder {
namespace {

TEST(LibrarySearch, CargoLinesGiveTheNameVersionAndAbout) {
  const std::vector<std::pair<std::string, std::optional<SearchHit>>> cases = {
      {"fastfft = \"6.2.0\"    # Fast Fourier transforms  ",
       SearchHit{"fastfft", "6.2.0", "Fast Fourier transforms"}},
      {"fft-lite = \"0.1.0\"", SearchHit{"fft-lite", "0.1.0", ""}},
      {"  odd = \"1.0\" # a # in the about", SearchHit{"odd", "1.0", "a # in the about"}},
      {"... and 41 crates more (use --limit N to see more)", std::nullopt},
      {"", std::nullopt},
      {"two words = \"1.0\"", std::nullopt},
      {" = \"1.0\"", std::nullopt},
      {"empty = \"\"", std::nullopt},
      {"note # a = b", std::nullopt},
  };
  for (const auto& [line, hit] : cases) EXPECT_EQ(search_line_hit(line), hit) << line;
}

TEST(LibrarySearch, SourceEntriesAreCutAtTheirLastDashAndMatchedLowerCased) {
  const std::vector<std::string> fft = {"FastFFT"};
  EXPECT_EQ(source_entry_hit("/src/fast-fft-6.2.0", fft), std::nullopt);
  EXPECT_EQ(source_entry_hit("/src/fastfft_extra-1.0.0", fft),
            (SearchHit{"fastfft_extra", "1.0.0", ""}));
  EXPECT_EQ(source_entry_hit("/src/fast-fft-6.2.0", {"nothing", "fast-"}),
            (SearchHit{"fast-fft", "6.2.0", ""}));
  EXPECT_EQ(source_entry_hit("/src/README", {""}), std::nullopt);
  EXPECT_EQ(source_entry_hit("/src/any-1", {""}), (SearchHit{"any", "1", ""}));
}

}  // namespace
}  // namespace velmor::node_builder
