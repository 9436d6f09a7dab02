/*
 * Finds or makes the one `SharedLink` for a name through two resources shared across the pipeline:
 * a cell keyed by the name, and the registry that lists links.
 */
#include "nodes/comms/link_lookup.hpp"

#include <string>

#include "comms/links_file.hpp"
#include "nodes/shared_resource.hpp"

namespace velmor::nodes {

namespace {

// The one record a link name has under its key; empty until the first node asks.
struct LinkCell {
  std::shared_ptr<comms::SharedLink> link;
};

}  // namespace

Result<std::shared_ptr<comms::SharedLink>> shared_link(const NodeContext& context,
                                                       std::string_view name) {
  VELMOR_TRY_ASSIGN(std::shared_ptr<comms::LinkRegistry> registry,
                    shared_resource<comms::LinkRegistry>(context, "velmor-comms/links"));
  VELMOR_TRY_ASSIGN(std::shared_ptr<LinkCell> cell,
                    shared_resource<LinkCell>(context, "velmor-comms/link/" + std::string(name)));
  // Only the first caller for a name builds the record; later callers skip the profile lookup and
  // share what it stored.
  if (!cell->link) {
    cell->link = std::make_shared<comms::SharedLink>(
        std::string(name),
        comms::profile_for_link(context.links ? &context.links->table : nullptr, name), registry);
  }
  // Tested on its own, so a link already listed is not added again.
  if (registry->links.find(name) == registry->links.end()) {
    registry->links.emplace(std::string(name), cell->link);
  }
  return cell->link;
}

}  // namespace velmor::nodes
