// Whether the control manager may have started this process as a service, told before the
// dispatcher is asked, which under Wine waits 10 s before it says there is no manager. The test
// program is started from Linux under Wine, so its parent is gone and only the manager can tell.
#include "platform/service_control.hpp"

#include <gtest/gtest.h>

#include <string>

#include "os/windows_api.hpp"

namespace velmor::platform {
namespace {

// A service name of this test alone, so that no other test's service is taken for it.
std::wstring own_service_name() {
  return L"VelmorServiceProbe" + std::to_wstring(::GetCurrentProcessId());
}

std::string narrow(const std::wstring& wide) {
  return std::string(wide.begin(), wide.end());
}

TEST(ServiceProcess, IsNoServiceOfANameTheManagerDoesNotHave) {
  EXPECT_FALSE(may_be_service_process(narrow(own_service_name())));
}

// Registered but not starting: whoever started this process, the manager did not.
TEST(ServiceProcess, IsNoServiceOfAServiceTheManagerIsNotStarting) {
  SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE);
  ASSERT_NE(manager, nullptr) << ::GetLastError();
  const std::wstring name = own_service_name();
  wchar_t program[MAX_PATH] = {};
  ASSERT_NE(::GetModuleFileNameW(nullptr, program, MAX_PATH), 0U);
  SC_HANDLE service = ::CreateServiceW(
      manager, name.c_str(), name.c_str(), DELETE, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
      SERVICE_ERROR_IGNORE, program, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (service == nullptr && ::GetLastError() == ERROR_ACCESS_DENIED) {
    ::CloseServiceHandle(manager);
    GTEST_SKIP() << "registering a service needs an administrator";
  }
  ASSERT_NE(service, nullptr) << ::GetLastError();
  EXPECT_FALSE(may_be_service_process(narrow(name)));
  EXPECT_TRUE(::DeleteService(service)) << ::GetLastError();
  ::CloseServiceHandle(service);
  ::CloseServiceHandle(manager);
}

}  // namespace
}  // namespace velmor::platform
