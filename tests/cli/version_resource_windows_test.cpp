// The version information Explorer shows of velmor.exe (Properties, Details), read from the built
// program with the system's own calls: the product, its description, and the release version the
// program names.
#include "os/windows_api.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/build_info.hpp"

namespace velmor {
namespace {

// The texts here are ASCII: widened unit by unit.
std::wstring ascii_wide(std::string_view text) {
  return std::wstring(text.begin(), text.end());
}

TEST(VersionResource, ExplorerShowsTheProductItsDescriptionAndTheReleaseVersion) {
  const std::wstring program = std::filesystem::path(VELMOR_BIN_DIR "/velmor.exe").wstring();
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(program.c_str(), &ignored);
  ASSERT_NE(size, 0U) << "velmor.exe has no version information: " << ::GetLastError();
  std::vector<unsigned char> block(size);
  ASSERT_TRUE(::GetFileVersionInfoW(program.c_str(), 0, size, block.data()));

  const auto text = [&](const wchar_t* name) {
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    wchar_t* value = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void**>(&value), &length) ||
        length == 0) {
      return std::wstring();
    }
    return std::wstring(value, length - 1);
  };
  EXPECT_EQ(text(L"ProductName"), L"Velmor");
  EXPECT_EQ(text(L"FileDescription"), L"Velmor machine-vision inspection");
  EXPECT_EQ(text(L"FileVersion"), ascii_wide(kReleaseVersion));
  EXPECT_EQ(text(L"ProductVersion"), ascii_wide(kReleaseVersion));
  EXPECT_EQ(text(L"OriginalFilename"), L"velmor.exe");

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  // The three numbers of the release version, and a fourth 0.
  const std::string numbers = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(HIWORD(fixed->dwFileVersionLS)) + ".";
  EXPECT_TRUE(
      (std::string(kReleaseVersion) + ".").starts_with(numbers.substr(0, numbers.size() - 1)))
      << numbers;
  EXPECT_EQ(LOWORD(fixed->dwFileVersionLS), 0);
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

}  // namespace
}  // namespace velmor
