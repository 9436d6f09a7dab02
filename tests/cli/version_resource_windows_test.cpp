// The version information Explorer shows of velmor.exe (Properties, Details), read from the built
// program with the system's own calls: the product, its description, and the release version the
// program names.
#include "os/windows_api.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/build_info.hpp"

namespace velmor {
namespace {

std::wstring wide(const std::string& text) {
  const int size =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string utf8(std::wstring_view text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
  return out;
}

TEST(VersionResource, ExplorerShowsTheProductItsDescriptionAndTheReleaseVersion) {
  const std::wstring program = wide(VELMOR_BIN_DIR "/velmor.exe");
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
      return std::string();
    }
    return utf8(std::wstring_view(value, length - 1));
  };
  EXPECT_EQ(text(L"ProductName"), "Velmor");
  EXPECT_EQ(text(L"FileDescription"), "Velmor machine-vision inspection");
  EXPECT_EQ(text(L"FileVersion"), kReleaseVersion);
  EXPECT_EQ(text(L"ProductVersion"), kReleaseVersion);
  EXPECT_EQ(text(L"OriginalFilename"), "velmor.exe");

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
