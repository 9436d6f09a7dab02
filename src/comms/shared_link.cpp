#include "comms/shared_link.hpp"

#include <algorithm>
#include <utility>

#include "base/join.hpp"

namespace velmor::comms {

namespace {

std::string quoted(std::string_view text) {
  return "'" + std::string(text) + "'";
}

// A node on a link, as a pairing message names it.
struct Placed {
  std::string node;
  std::string link;
};

std::string placed_list(const std::vector<Placed>& nodes) {
  std::vector<std::string> parts;
  parts.reserve(nodes.size());
  for (const Placed& p : nodes) parts.push_back(quoted(p.node) + " is on link " + quoted(p.link));
  return join_texts(parts, " and ");
}

}  // namespace

SharedLink::SharedLink(std::string name, std::variant<LinkProfile, std::string> profile,
                       std::shared_ptr<LinkRegistry> registry)
    : name_(std::move(name)), profile_(std::move(profile)), registry_(std::move(registry)) {}

namespace {

// One side's declaration: a declarer of another name already there is refused with `refusal`.
Status declare_side(std::optional<Declaration>& side, Declaration declaration,
                    const std::string& refusal) {
  if (side && side->declarer != declaration.declarer) return Error(refusal);
  side = std::move(declaration);
  return ok();
}

}  // namespace

Status SharedLink::declare_trigger(Declaration declaration) {
  const std::string held = trigger_ ? trigger_->declarer : std::string();
  return declare_side(trigger_, std::move(declaration),
                      "link '" + name_ + "' already has a trigger, '" + held +
                          "'. One link answers one request at a time, so a second trigger on it "
                          "could only ever wait behind the first.");
}

Status SharedLink::declare_answer(Declaration declaration) {
  const std::string held = answer_ ? answer_->declarer : std::string();
  return declare_side(answer_, std::move(declaration),
                      "link '" + name_ + "' is already answered by '" + held +
                          "'. Two nodes answering one request would race to set `Done`, and the "
                          "line would read whichever finished first.");
}

Result<std::vector<LinkValue>> SharedLink::wait_request() {
  if (!trigger_) return Error("nothing on link '" + name_ + "' declared a trigger");
  if (!answer_) {
    return Error("link '" + name_ +
                 "' has a trigger and nothing that answers it, so the line would wait forever "
                 "for its answer. Add a Send results node on the same link.");
  }
  if (const std::string* missing = std::get_if<std::string>(&profile_)) return Error(*missing);
  return unavailable_error("link '" + name_ +
                           "': this build cannot open the handshake with the line yet");
}

Status SharedLink::answer(std::span<const std::optional<LinkValue>> values, bool result_valid) {
  (void)values;
  (void)result_valid;
  if (!pending_) {
    return Error("nothing on link '" + name_ +
                 "' is waiting for an answer: the trigger did not fire this frame, or this node "
                 "already answered it. Send results answers the request its trigger took, once.");
  }
  return Error("link '" + name_ + "' was lost after the request was taken");
}

void SharedLink::finish_frame() {
  // Nothing is taken from the line in this build, so no request is ever left unanswered.
  pending_ = false;
}

std::optional<std::string> SharedLink::pairing_problem(std::string_view node, LinkSide side) const {
  const bool is_trigger = side == LinkSide::Trigger;
  const std::optional<Declaration>& own = is_trigger ? trigger_ : answer_;
  const std::optional<Declaration>& other = is_trigger ? answer_ : trigger_;
  if (!own || own->declarer != node || other) return std::nullopt;

  std::vector<Placed> found;
  if (registry_) {
    for (const auto& [link_name, weak] : registry_->links) {
      if (link_name == name_) continue;
      const std::shared_ptr<SharedLink> record = weak.lock();
      if (!record) continue;
      const std::optional<Declaration>& their_own = is_trigger ? record->answer_ : record->trigger_;
      const std::optional<Declaration>& their_other =
          is_trigger ? record->trigger_ : record->answer_;
      if (their_own && !their_other) found.push_back({their_own->declarer, link_name});
    }
  }
  const std::string me = quoted(node);
  const std::string link = quoted(name_);
  if (found.empty()) {
    if (is_trigger) {
      return "the trigger " + me + " is on link " + link +
             " and nothing on that link answers it, so the line would wait forever for its "
             "answer. Add a Send results node with `link = \"" +
             name_ + "\"`.";
    }
    return "the Send results " + me + " is on link " + link +
           " and no trigger on that link asks for an answer, so it has nothing to answer. Add a "
           "trigger with `link = \"" +
           name_ +
           "\"` where the flow starts. Velmor cannot yet send a result the line did not "
           "ask for.";
  }
  const std::vector<Placed> alone{{std::string(node), name_}};
  const std::vector<Placed>& triggers = is_trigger ? alone : found;
  const std::vector<Placed>& answers = is_trigger ? found : alone;
  std::vector<std::string> names{name_};
  for (const Placed& p : found) names.push_back(p.link);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  for (std::string& n : names) n = quoted(n);
  return "the trigger " + placed_list(triggers) + " and the Send results " + placed_list(answers) +
         ", so nothing answers the request the trigger takes and nothing asks for the answer "
         "Send results sends. A trigger and its Send results name the same link: set both to " +
         join_texts(names, " or both to ") + ".";
}

std::variant<LinkProfile, std::string> profile_for_link(const toml::Value* links,
                                                        std::string_view name) {
  std::string names;
  if (links != nullptr) {
    Result<LinkTable> table = read_links(*links);
    if (!table.ok()) return table.error().text();
    if (auto it = table->find(std::string(name)); it != table->end()) return it->second;
    for (const auto& [link_name, profile] : *table) {
      names += names.empty() ? " (it has: " : ", ";
      names += link_name;
    }
    if (!names.empty()) names += ")";
  }
  return "this pipeline talks to the line over link '" + std::string(name) +
         "', and this machine has no link of that name" + names +
         ". Add it on the Communications page, or pass `--links <file>`: an address is a fact "
         "about the cell, not about the inspection, so it is not in the pipeline.";
}

}  // namespace velmor::comms
