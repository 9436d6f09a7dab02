/*
 * Decides whether a slot may go live on a target folder, failing closed: whatever cannot be read
 * or matched becomes a refusal with its sentence. The checks form a chain in which each link
 * relies on the one before: the target's trust list, the slot's signature, the signer's key in
 * that list, the signature over the stored lock, and last a lock worked out afresh from the slot's
 * contents. Nothing is written here, so a caller can run the gate before it changes the target.
 */
#include "cli/deploy/slot_gate.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "agent/trust_desk.hpp"
#include "base/path_text.hpp"
#include "cli/package/lock_contents.hpp"
#include "pipeline/lockfile.hpp"
#include "pipeline/pipeline_sig.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

SlotGateAnswer refuse(std::string sentence) {
  return {std::move(sentence), std::nullopt};
}

// An empty `desk` is still an acceptance: it tells the caller that no list was kept, so there is
// no desk to name.
SlotGateAnswer accept(std::optional<std::string> desk) {
  return {std::nullopt, std::move(desk)};
}

std::string desk_names(const std::vector<TrustedDesk>& desks) {
  std::string names;
  for (const TrustedDesk& desk : desks) {
    if (!names.empty()) names += ", ";
    names += desk.name;
  }
  return names;
}

// What differs between the signed lock and the slot's current pins, the engine left out: a line
// may run a slot under another engine than the desk's, and the signature does not cover it.
std::string changed_names(const Lockfile& stored, const Lockfile& current) {
  std::string names;
  for (const LockChange& change : lockfile_check(stored, current)) {
    if (change.what == "engine") continue;
    if (!names.empty()) names += ", ";
    names += change.what;
  }
  // The fallback covers a difference that is not reported by name, or only as "engine", so the
  // refusal never shows empty brackets.
  return names.empty() ? std::string("a pinned file") : names;
}

}  // namespace

SlotGateAnswer check_slot_signature(const fs::path& target, const fs::path& slot_folder) {
  auto list = load_trust_list(target);
  if (!list.ok()) return refuse(list.error().text());
  // No list and an empty list are opposites: without a list every slot passes, with an empty one
  // none does.
  if (!*list) return accept(std::nullopt);
  const std::vector<TrustedDesk>& desks = **list;
  if (desks.empty()) {
    return refuse(
        "this line trusts no desk any more (every one it trusted was forgotten), so it switches "
        "to nothing until one is trusted again. From the desk that deploys: velmor target trust "
        "<target>, then deploy again");
  }

  auto sig = read_pipeline_sig(slot_folder);
  if (!sig.ok()) return refuse(sig.error().text());
  if (!*sig) {
    return refuse(fmt::format(
        "this slot is not signed, and this line switches only to slots signed by a desk it "
        "trusts ({}). On that desk: velmor sign <pipeline>, then send it again -- `velmor deploy` "
        "signs as it goes",
        desk_names(desks)));
  }
  const PipelineSig& signature = **sig;
  // The key decides, not the desk name written in the signature, which is mere text until the key
  // is matched.
  const auto signer = std::find_if(desks.begin(), desks.end(), [&](const TrustedDesk& desk) {
    return desk.key == signature.key;
  });
  if (signer == desks.end()) {
    return refuse(fmt::format(
        "this slot is signed by the desk `{}` (key {}), which this line does not trust; it trusts "
        "{}. Deploy from one of those, or trust that desk from it: velmor target trust <target>",
        signature.desk, signature.key.substr(0, 12), desk_names(desks)));
  }

  auto lock = lockfile_load(slot_folder / utf8_path(std::string(kLockFileName)));
  if (!lock.ok()) return refuse(lock.error().text());
  // This has to come before the contents are compared: agreement with a lock that the desk did not
  // sign would prove nothing.
  if (!verify_pipeline_sig(signature, *lock)) {
    return refuse(fmt::format(
        "this slot's {} is not what the desk `{}` signed: it was changed after signing. Sign and "
        "send it again from the desk",
        kLockFileName, signer->name));
  }

  auto current = lockfile_contents(slot_folder / "pipeline.toml");
  if (!current.ok()) return refuse(current.error().text());
  // Both calls pass the same last two arguments, so only a difference between the two locks can
  // make the statements differ.
  if (signed_statement(*current, "", "") == signed_statement(*lock, "", "")) {
    return accept(signer->name);
  }
  return refuse(fmt::format(
      "this slot holds something other than what the desk `{}` signed ({} changed after "
      "signing). Sign and send it again from the desk",
      signer->name, changed_names(*lock, *current)));
}

}  // namespace velmor::cli
