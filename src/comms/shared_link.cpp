/*
 * Keeps one link between a trigger node and the node that answers it. Both sides must be declared
 * before wait_request, which connects if there is no session yet, with a TelegramSession for the
 * protocols serial and tcp and a PointSession for the others. A request taken sets pending_; a
 * successful answer clears it, and finish_frame settles what is left with an empty answer. A
 * failed wait or answer drops session_, so the next wait_request connects afresh. The rest words
 * the errors for nodes that do not pair up and for links this machine lacks.
 */
#include "comms/shared_link.hpp"

#include <algorithm>
#include <thread>
#include <utility>

#include "base/text.hpp"
#include "comms/open_link.hpp"
#include "comms/telegram_session.hpp"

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

// Two nodes give: 'a' is on link 'x' and 'b' is on link 'y'.
std::string placed_list(const std::vector<Placed>& nodes) {
  std::vector<std::string> parts;
  parts.reserve(nodes.size());
  for (const Placed& p : nodes) parts.push_back(quoted(p.node) + " is on link " + quoted(p.link));
  return join_texts(parts, " and ");
}

}  // namespace

// A profile that could not be had is kept as an error and surfaces in connect, so nodes can still
// be declared and their pairing checked without it.
SharedLink::SharedLink(std::string name, Result<LinkProfile> profile,
                       std::shared_ptr<LinkRegistry> registry)
    : name_(std::move(name)), profile_(std::move(profile)), registry_(std::move(registry)) {}

namespace {

// One side's declaration: a declarer of another name already there is refused with `refusal`.
Status declare_side(std::optional<Declaration>& side, Declaration declaration,
                    const std::string& refusal) {
  // The same declarer may declare again, and its newer declaration replaces the old one.
  if (side && side->declarer != declaration.declarer) return Error(refusal);
  side = std::move(declaration);
  return ok();
}

}  // namespace

Status SharedLink::declare_trigger(Declaration declaration) {
  // Stays empty when nobody has declared a trigger yet; the refusal built from it is then not
  // used.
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

Status SharedLink::connect() {
  if (session_) return ok();
  if (!profile_.ok()) return profile_.error();
  const LinkProfile& link = profile_.value();
  using std::chrono::steady_clock;
  if (last_connect_) {
    // Attempts start at least one second apart, so a line that keeps failing is not flooded with
    // connections: 0.3 s after the last start, this sleeps the other 0.7 s.
    const steady_clock::time_point next = *last_connect_ + std::chrono::seconds(1);
    if (steady_clock::now() < next) std::this_thread::sleep_until(next);
  }
  // Noted before the attempt, so a failed one counts for the spacing too.
  last_connect_ = steady_clock::now();

  // The telegram session gets a null pointer for a side nobody declared. The point checks and the
  // handling of leftover flags below concern the other protocols only.
  if (link.protocol == "serial" || link.protocol == "tcp") {
    VELMOR_TRY_ASSIGN(session_, TelegramSession::open(link, trigger_ ? &*trigger_ : nullptr,
                                                      answer_ ? &*answer_ : nullptr));
    return ok();
  }

  std::vector<LinkPoint> request;
  std::vector<LinkPoint> answer;
  if (trigger_) {
    const std::string_view flags[] = {"Trigger"};
    VELMOR_TRY_ASSIGN(request,
                      field_addresses(link.protocol, trigger_->root, flags, trigger_->fields));
  }
  if (answer_) {
    const std::string_view flags[] = {"Busy", "Done", "ResultValid"};
    VELMOR_TRY_ASSIGN(answer,
                      field_addresses(link.protocol, answer_->root, flags, answer_->fields));
  }
  Result<std::unique_ptr<Link>> opened = open_link(link);
  if (!opened.ok()) return std::move(opened).error().context("connecting link '" + name_ + "'");
  std::unique_ptr<Link> line = std::move(opened).value();

  PointPlan plan;
  for (LinkPoint& point : request) {
    // The handshake mark is tested before the name, so an ordinary field that happened to be
    // called Trigger would still be a request field.
    if (!point.handshake) {
      plan.request_fields.push_back(point);
    } else if (point.name == "Trigger") {
      plan.trigger = point.address;
    }
  }
  for (LinkPoint& point : answer) {
    if (!point.handshake) {
      plan.answer_fields.push_back(point);
    } else if (point.name == "Busy") {
      plan.busy = point.address;
    } else if (point.name == "Done") {
      plan.done = point.address;
    } else if (point.name == "ResultValid") {
      plan.result_valid = point.address;
    }
  }

  // Every point is checked, so the PLC programmer sees all that is wrong at once.
  std::vector<std::string> mismatches;
  const auto check = [&](const std::string& address, FieldType type) {
    Status checked = line->check(address, type);
    if (!checked.ok()) mismatches.push_back(checked.error().text());
  };
  if (plan.trigger) check(*plan.trigger, FieldType::boolean());
  for (const LinkPoint& point : plan.request_fields) check(point.address, point.type);
  // The plan received copies, so this list still holds the flags as well as the fields, and Busy,
  // Done and ResultValid are checked here too.
  for (const LinkPoint& point : answer) check(point.address, point.type);
  if (!mismatches.empty()) {
    return Error("link '" + name_ + "' does not match the line:\n  " +
                 join_texts(mismatches, "\n  ") +
                 "\nThe Communications page's PLC code gives the PLC programmer the structure "
                 "these nodes expect.");
  }

  bool busy_up = false;
  bool done_up = false;
  if (answer_) {
    VELMOR_TRY_ASSIGN(const LinkValue busy, line->read(plan.busy, FieldType::boolean()));
    VELMOR_TRY_ASSIGN(const LinkValue done, line->read(plan.done, FieldType::boolean()));
    busy_up = busy == LinkValue::boolean(true);
    done_up = done == LinkValue::boolean(true);
  }
  // Passing on a Done left standing makes the session's first wait_request wait for the trigger to
  // fall and clear Done before it looks for a new request.
  auto session = std::make_unique<PointSession>(std::move(plan), std::move(line), done_up);
  if (busy_up) {
    // An earlier run took a request and never answered it: the line still waits for `Done`.
    VELMOR_CHECK(session->answer({}, false));
  }
  // Stored only after the checks and any leftover answer have succeeded, so a failure there leaves
  // session_ empty and the next call connects again.
  session_ = std::move(session);
  return ok();
}

Result<std::vector<LinkValue>> SharedLink::wait_request() {
  if (!trigger_) return Error("nothing on link '" + name_ + "' declared a trigger");
  // Refused before the line is touched, because a request taken with no answering node would leave
  // the line waiting.
  if (!answer_) {
    return Error("link '" + name_ +
                 "' has a trigger and nothing that answers it, so the line would wait forever "
                 "for its answer. Add a Send results node on the same link.");
  }
  VELMOR_CHECK(connect());
  Result<std::vector<LinkValue>> values = session_->wait_request();
  if (!values.ok()) {
    // On a point link this also covers a request broken off halfway: if Busy went up before a
    // field failed to read, the next connect finds it up and answers with no result.
    session_.reset();
    return std::move(values).error().context("link '" + name_ + "'");
  }
  pending_ = true;
  return values;
}

Status SharedLink::answer(std::span<const std::optional<LinkValue>> values, bool result_valid) {
  // Set by a successful wait_request and cleared by the first answer that gets through, which is
  // what limits a request to one answer.
  if (!pending_) {
    return Error("nothing on link '" + name_ +
                 "' is waiting for an answer: the trigger did not fire this frame, or this node "
                 "already answered it. Send results answers the request its trigger took, once.");
  }
  if (!session_) return Error("link '" + name_ + "' was lost after the request was taken");
  Status answered = session_->answer(values, result_valid);
  if (!answered.ok()) {
    // The request stays pending on a failure, so finish_frame still tries to tell the line that
    // there was no result.
    session_.reset();
    return std::move(answered).error().context("link '" + name_ + "'");
  }
  pending_ = false;
  return ok();
}

// Belongs after the frame's nodes have had their chance to answer. It does nothing if the request
// was answered; otherwise it sends an answer with no values, marked not valid. A failure here goes
// to the note sink, as there is no status to return.
void SharedLink::finish_frame() {
  if (!pending_) return;
  // Cleared before the try, so a request gets one closing attempt whether or not it works.
  pending_ = false;
  // With the session lost, connecting again finds `Busy` up on a point link and answers there.
  Status told = session_ ? session_->answer({}, false) : connect();
  if (!told.ok()) {
    session_.reset();
    line_note("link '" + name_ +
              "': the line asked for an inspection and could not be told there was no result: " +
              told.error().text());
  }
}

std::optional<std::string> SharedLink::pairing_problem(std::string_view node, LinkSide side) const {
  const bool is_trigger = side == LinkSide::Trigger;
  const std::optional<Declaration>& own = is_trigger ? trigger_ : answer_;
  const std::optional<Declaration>& other = is_trigger ? answer_ : trigger_;
  // Only the node that declared this side gets a message, and only while the opposite side is
  // undeclared.
  if (!own || own->declarer != node || other) return std::nullopt;

  std::vector<Placed> found;
  if (registry_) {
    for (const auto& [link_name, weak] : registry_->links) {
      if (link_name == name_) continue;
      // The registry holds weak references, so a link that is already gone is passed over.
      const std::shared_ptr<SharedLink> record = weak.lock();
      if (!record) continue;
      const std::optional<Declaration>& their_own = is_trigger ? record->answer_ : record->trigger_;
      const std::optional<Declaration>& their_other =
          is_trigger ? record->trigger_ : record->answer_;
      // Collects links that have just the side missing here: for a trigger on this link, those
      // with an answer and no trigger.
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
  // Sorted by role, so the message names the trigger first whichever of the two nodes asked.
  const std::vector<Placed> alone{{std::string(node), name_}};
  const std::vector<Placed>& triggers = is_trigger ? alone : found;
  const std::vector<Placed>& answers = is_trigger ? found : alone;
  std::vector<std::string> names{name_};
  for (const Placed& p : found) names.push_back(p.link);
  // Sorting puts equal names side by side, as unique needs, and gives one trigger on 'b' and one
  // Send results on 'a' the same ending from either node: set both to 'a' or both to 'b'.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  for (std::string& n : names) n = quoted(n);
  return "the trigger " + placed_list(triggers) + " and the Send results " + placed_list(answers) +
         ", so nothing answers the request the trigger takes and nothing asks for the answer "
         "Send results sends. A trigger and its Send results name the same link: set both to " +
         join_texts(names, " or both to ") + ".";
}

// A null table and an empty one give the same error without a list; a table with links a and b
// adds them to the message, as in (it has: a, b).
Result<LinkProfile> profile_for_link(const LinkTable* links, std::string_view name) {
  std::string names;
  if (links != nullptr) {
    if (auto it = links->find(std::string(name)); it != links->end()) return it->second;
    for (const auto& [link_name, profile] : *links) {
      names += names.empty() ? " (it has: " : ", ";
      names += link_name;
    }
    if (!names.empty()) names += ")";
  }
  return Error("this pipeline talks to the line over link '" + std::string(name) +
               "', and this machine has no link of that name" + names +
               ". Add it on the Communications page, or pass `--links <file>`: an address is a "
               "fact about the cell, not about the inspection, so it is not in the pipeline.");
}

}  // namespace velmor::comms
