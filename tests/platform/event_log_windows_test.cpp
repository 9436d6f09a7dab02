// Error events in Windows' Application event log: the text reaches the log as the event's one
// string, and is read back from there. Wine keeps no event log: its calls accept every report and
// keep nothing, so there only the report's answer is seen.
#include "platform/event_log.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "os/build_target.hpp"
#include "os/windows_api.hpp"
#include "platform/win32_text.hpp"

namespace velmor::platform {
namespace {

// The one string of the newest error event of `source` in the Application log; none when the
// log cannot be read or holds none.
std::optional<std::wstring> newest_error_text(const std::wstring& source) {
  const HANDLE log = ::OpenEventLogW(nullptr, L"Application");
  if (log == nullptr) return std::nullopt;
  std::optional<std::wstring> found;
  std::vector<BYTE> buffer(64 * 1024);
  DWORD read = 0;
  DWORD needed = 0;
  while (!found &&
         ::ReadEventLogW(log, EVENTLOG_SEQUENTIAL_READ | EVENTLOG_BACKWARDS_READ, 0, buffer.data(),
                         static_cast<DWORD>(buffer.size()), &read, &needed)) {
    for (DWORD at = 0; at < read && !found;) {
      const auto* record = reinterpret_cast<const EVENTLOGRECORD*>(buffer.data() + at);
      const auto* name = reinterpret_cast<const wchar_t*>(record + 1);
      if (source == name && record->EventType == EVENTLOG_ERROR_TYPE && record->NumStrings == 1) {
        found = reinterpret_cast<const wchar_t*>(buffer.data() + at + record->StringOffset);
      }
      at += record->Length;
    }
  }
  ::CloseEventLog(log);
  return found;
}

TEST(EventLog, AnErrorEventCarriesItsText) {
  const std::string text = "velmor test: an error event, \"quoted\", \xc3\xa9t\xc3\xa9";
  const Status reported = report_error_event("VelmorTest", text);
  ASSERT_TRUE(reported.ok()) << reported.error().text();
  if (os::running_under_wine()) return;
  EXPECT_EQ(newest_error_text(L"VelmorTest"), std::optional<std::wstring>(win32::wide_of(text)));
}

}  // namespace
}  // namespace velmor::platform
