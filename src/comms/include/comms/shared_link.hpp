// The record one link name has in a loaded pipeline: the link's settings from this machine's links
// table (or why there are none), what the trigger and the Send results node declared on it, and
// whether a request waits for its answer. The pipeline's registry of these records lets a node
// that has no partner on its own link find the one standing alone on another.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "comms/link.hpp"
#include "comms/links_file.hpp"
#include "comms/session.hpp"
#include "toml/value.hpp"

namespace velmor::comms {

class SharedLink;

// The pipeline's links by name, in name order, each held weakly so that a record dropped with its
// pipeline is passed over rather than kept alive.
struct LinkRegistry {
  std::map<std::string, std::weak_ptr<SharedLink>, std::less<>> links;
};

// Which side of the handshake a node declares.
enum class LinkSide { Trigger, SendResults };

class SharedLink {
 public:
  // A record with no declarations, nothing pending and no connect attempt yet. `profile` is the
  // link's settings, or the failure that says why this machine has none.
  SharedLink(std::string name, Result<LinkProfile> profile, std::shared_ptr<LinkRegistry> registry);

  const std::string& name() const { return name_; }
  // The link's settings; none when this machine has no such link.
  const LinkProfile* profile() const { return profile_.ok() ? &profile_.value() : nullptr; }
  const std::optional<Declaration>& trigger() const { return trigger_; }
  const std::optional<Declaration>& answer() const { return answer_; }
  bool pending() const { return pending_; }

  // One trigger and one answer per link; the same declarer again replaces its declaration.
  Status declare_trigger(Declaration declaration);
  Status declare_answer(Declaration declaration);

  // The online wait for the line's request: the declarations are checked first, then the link is
  // connected. A link this machine lacks fails here, with the message kept at lookup.
  Result<std::vector<LinkValue>> wait_request();
  // The answer to the request taken this frame: value i belongs to answer field i.
  Status answer(std::span<const std::optional<LinkValue>> values, bool result_valid);
  // The end of an online frame: a request taken and not answered is answered with no result.
  void finish_frame();
  // Opens the session when none is open, dialling at most once a second. A point link is
  // checked point by point, and a request an earlier run left unanswered is answered.
  Status connect();
  bool connected() const { return session_ != nullptr; }

  // The text of the load problem `unpaired_link` for the node `node` on `side`, or none.
  std::optional<std::string> pairing_problem(std::string_view node, LinkSide side) const;

 private:
  std::string name_;
  Result<LinkProfile> profile_;
  std::shared_ptr<LinkRegistry> registry_;
  std::optional<Declaration> trigger_;
  std::optional<Declaration> answer_;
  bool pending_ = false;
  std::optional<std::chrono::steady_clock::time_point> last_connect_;
  std::unique_ptr<LinkSession> session_;
};

// The profile a link name gets from the machine's links (none when the run was given no links
// file): a copy of the link's settings, or the failure that says why there is none (they hold no
// link of that name).
Result<LinkProfile> profile_for_link(const LinkTable* links, std::string_view name);

}  // namespace velmor::comms
