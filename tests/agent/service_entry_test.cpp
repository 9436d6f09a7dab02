// The service entry and its control handler against a stand-in of the service control manager,
// which records what is registered and reported and the exit asked for instead of exiting.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "agent/service_entry.hpp"

namespace velmor {
namespace {

namespace codes = service_codes;

class StandInManager : public ServiceManager {
 public:
  bool refuse = false;
  std::vector<std::string> registered;
  std::vector<ServiceStatus> reports;
  std::optional<int> exit_code;
  // The exit asked for when each report was made.
  std::vector<std::optional<int>> exit_at_report;

  bool register_handler(std::string_view service, ServiceControlHandler handler) override {
    if (refuse || handler == nullptr) return false;
    registered.emplace_back(service);
    return true;
  }
  void report(const ServiceStatus& status) override {
    reports.push_back(status);
    exit_at_report.push_back(exit_code);
  }
  void end_process(int code) override { exit_code = code; }
};

// A status report as the control manager takes it: the agent's own process, checkpoint 0 and a
// wait hint of 5 s in every report.
ServiceStatus reported(std::uint32_t state, std::uint32_t accepted, std::uint32_t exit_code) {
  return ServiceStatus{codes::own_process, state, accepted, exit_code, 0, 5000};
}

TEST(ServiceEntry, RefusedRegistrationRunsAndReportsNothing) {
  StandInManager manager;
  manager.refuse = true;
  bool ran = false;
  service_main(manager, [&ran](const std::vector<std::string>&) {
    ran = true;
    return ok();
  });
  EXPECT_FALSE(ran);
  EXPECT_TRUE(manager.reports.empty());
}

TEST(ServiceEntry, ReportsRunningRunsTheAgentAndReportsStoppedWithOneWhenItReturns) {
  StandInManager manager;
  store_service_arguments({"--home", "h", "--port", "1"});
  store_service_arguments({"--later"});  // the first stored stay
  std::vector<std::string> given;
  service_main(manager, [&](const std::vector<std::string>& arguments) -> Status {
    given = arguments;
    EXPECT_EQ(manager.reports.size(), 1U) << "running is reported before the agent serves";
    return Error("listening on 127.0.0.1:1").context("the agent");
  });
  EXPECT_EQ(manager.registered, std::vector<std::string>{"VelmorAgent"});
  EXPECT_EQ(given, (std::vector<std::string>{"--home", "h", "--port", "1"}));
  EXPECT_EQ(manager.reports,
            (std::vector<ServiceStatus>{
                reported(codes::running, codes::accept_stop | codes::accept_shutdown, 0),
                reported(codes::stopped, 0, 1)}));
  EXPECT_FALSE(manager.exit_code);
}

// The handler's answer to each control, once the entry has registered it; the agent runs no line
// here, so ending the line does nothing.
TEST(ServiceEntry, TheHandlerAnswersEachControl) {
  StandInManager manager;
  service_main(manager, [](const std::vector<std::string>&) { return ok(); });
  struct Case {
    std::uint32_t control;
    std::uint32_t answer;
    bool stops;
  };
  const std::vector<Case> cases = {
      {codes::control_interrogate, 0, false},
      {2, 120, false},
      {3, 120, false},
      {0xFFFFFFFF, 120, false},
      {codes::control_stop, 0, true},
      {codes::control_shutdown, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    manager.reports.clear();
    manager.exit_at_report.clear();
    manager.exit_code.reset();
    EXPECT_EQ(service_control_handler(c.control, 0, nullptr, nullptr), c.answer);
    if (c.stops) {
      EXPECT_EQ(manager.reports, std::vector<ServiceStatus>{reported(codes::stopped, 0, 0)});
      EXPECT_EQ(manager.exit_code, 0);
      // Asked before stopped is reported: a dispatcher that returns at that report (Wine's,
      // while the handler still runs) finds the exit already asked for.
      EXPECT_EQ(manager.exit_at_report, std::vector<std::optional<int>>{0});
    } else {
      EXPECT_TRUE(manager.reports.empty());
      EXPECT_FALSE(manager.exit_code);
    }
  }
}

}  // namespace
}  // namespace velmor
