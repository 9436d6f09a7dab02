/*
 * Holds the TOML manifests that describe the trigger and `send_results` nodes, and registers each
 * together with the function that creates its node. The same two constants serve the registry and
 * the text getters, so a reader of the text sees just what was registered. The manifests are data
 * inside raw strings: the compiler checks nothing in them, and their parameters have to be kept in
 * step by hand with the readers and checks for the same nodes' settings.
 */
#include "nodes/comms/comms_nodes.hpp"

#include "nodes/comms/send_results_node.hpp"
#include "nodes/comms/trigger_node.hpp"

namespace velmor::nodes {

namespace {

// Its parameters `link`, `root` and `field`, and the entry keys `name`, `type` and `design`, are
// the keys `trigger::Params::read` accepts. That reader refuses unknown keys, so a key added here
// alone would be offered and then refused on reading. The `type` values leave out `verdict`
// because `trigger::check` turns it down. The long delimiter lets the text hold quotes and
// brackets freely, and the text starts right after the bracket so that it has no blank first line.
// Anything written before the closing delimiter, notes included, becomes part of the manifest.
constexpr std::string_view kTriggerManifest = R"velmor_manifest(manifest_version = 1

[type]
id = "trigger"
name = "Trigger"
plugin = "velmor-comms"
version = "0.1.0"
category = "Communication"
summary = "Waits for the line to ask for an inspection, and hands on what it asked with."
icon = """
<path d="M2.5 12h6" />
<path d="M5.5 9 8.5 12 5.5 15" />
<path d="M11 17.5h3V6.5h4v11h3.5" />
"""

[[param]]
path = "link"
type = "string"
required = true
group = "Link"
registry = "comms"
hint = "Which connection to the line, by the name the Communications page gives it."
guide = """
A *role*, not a machine. Which controller fills it, and over which protocol, is this machine's
link list, so the same pipeline deploys to two identical cells with no diff. Send results names
the same link.
"""

[[param]]
path = "root"
type = "string"
required = true
group = "Link"
hint = "Where the request lives on the line, such as `GVL_Vision.stRequest`."
guide = """
The line raises `Trigger` under it, and every field is read under it: `root.part_id`. Those
names are the PLC's contract, so the Communications page exports the structure for the PLC
programmer rather than anyone typing it twice.

What a root is depends on the link's protocol, never on this node:

- ADS: a variable path, `GVL_Vision.stRequest`.
- EtherNet/IP: a Logix tag, `Vision_Request`.
- OPC UA: a node id, `ns=4;s=GVL_Vision.stRequest`.
- Modbus: the register the request starts at, `100`. `Trigger` is its bit 0 and the fields
  follow in order.
- A TCP or serial telegram: the word the line's message starts with, `TRIG`.
"""

[[param]]
path = "field"
type = "list"
default = []
group = "Request"
entry = [
  { name = "name", type = "string", required = true },
  { name = "type", type = "enum", required = true, values = ["bool", "int", "real", "string"] },
  { name = "design", type = "string", column = true },
]
hint = "What the line asks with. Each field becomes `request.<name>` for the nodes after this one."
guide = """
`design` is the field's value in a design run, when nothing asks: the test call, the way a test
picture is the test part. A field with none is absent in a design run, and says so. `Trigger`,
`Busy`, `Done` and `ResultValid` are the handshake's, so no field may take those names.
"""

[[port]]
name = "request"
type = "record"
fields_from = "field"
fields_are = "any"
guide = """
What the line asked with, one field per entry under Request, each in its own type. Read one as
`trigger.request.recipe`.
"""
)velmor_manifest";

// Mirrors `send_results::Params::read`: `link`, `root`, `trust` and `field`, with the entry keys
// `name`, `type`, `value` and `length`. Here `type` does offer `verdict`, unlike the trigger.
// `trust` and `length` are not marked required, matching the optional keys of the reader. The
// ports listed at the end are the fixed ones; the inputs depend on the configured fields, so they
// cannot stand in a constant text and are built by `send_results_input_ports`. The guides state
// behaviour that users build PLC programs on, such as the numbers for verdicts and `Done` being
// written last, so a change to that behaviour needs a change to this text.
constexpr std::string_view kSendResultsManifest = R"velmor_manifest(manifest_version = 1

[type]
id = "send_results"
name = "Send results"
plugin = "velmor-comms"
version = "0.1.0"
category = "Communication"
summary = "Answers the line's request: every result, whether it can be believed, then Done."
icon = """
<rect x="2.5" y="6.5" width="10.5" height="11" rx="1.5" />
<path d="M5.3 12.2 7.3 14.2 10.4 10.3" />
<path d="M15 12h6.5" />
<path d="M18.5 9 21.5 12 18.5 15" />
"""

[[param]]
path = "link"
type = "string"
required = true
group = "Link"
registry = "comms"
hint = "Which connection to the line: the one its trigger names."
guide = """
A *role*, not a machine, exactly as on the trigger. The two share one connection and one
handshake, so they must name the same link.
"""

[[param]]
path = "root"
type = "string"
required = true
group = "Link"
hint = "Where the answer lives on the line, such as `GVL_Vision.stResponse`."
guide = """
Every field is written under it, and so are the handshake's `Busy`, `ResultValid` and `Done`.
`Done` is written last, so a PLC polling it never reads half an answer.

What a root is depends on the link's protocol: a variable path over ADS, a Logix tag over EtherNet/IP, a node
id over OPC UA, the register the answer starts at over Modbus (its bits 0-2 are `Busy`, `Done`
and `ResultValid`), and the word the answer starts with over a telegram, `RES`.
"""

[[param]]
path = "trust"
type = "string"
reference = "value"
group = "Link"
hint = "Whether the run can be believed: a `status` node's `ok`."
guide = """
`ResultValid` goes out true only when every field has a value and this is true. Without it,
every field having a value is all `ResultValid` means, and a pipeline that sends a verdict that
way is refused at deploy: the line would read `pass` from a run where nothing was checked.
"""

[[param]]
path = "field"
type = "list"
default = []
group = "Response"
entry = [
  { name = "name", type = "string", required = true },
  { name = "type", type = "enum", required = true, values = ["bool", "int", "real", "string", "verdict"] },
  { name = "value", type = "reference", required = true },
  { name = "length", type = "int", guide = "Makes the field a list of `type`, as long as the PLC's array: `24` for `ARRAY[1..24] OF REAL`. Leave it out for one value." },
]
hint = "What the line is told: a name on the PLC, its type, and the member it sends."
guide = """
A field with no value this frame is written as nothing -- zero, false, empty, or `none` for a
verdict -- and `ResultValid` goes out false. Never the last part's value. A verdict goes out as a
whole number: none 0, pass 1, warn 2, fail 3, so a PLC variable nobody wrote reads *nothing was
checked* rather than pass.

A field with a `length` sends a list -- every slot found, in order -- into a PLC array of that
length: `{ name = "SlotX", type = "real", length = 24, value = "order.x" }`. A list is of int,
real or verdict. What was found fills the array from its first element and the rest is 0, so an
empty list (nothing found) is all zeros and still a valid answer. A list longer than `length` is
never cut short: nothing is sent for it and `ResultValid` goes out false, with `message` saying
how many were found. So does a list with an element that has no value, and no list at all.
"""

[[port]]
name = "sent"
type = "bool"
note = "True once the answer has gone out. False in a design run, which talks to nobody."

[[port]]
name = "result_valid"
type = "bool"
note = "What `ResultValid` said, or would have said in a design run."

[[port]]
name = "message"
type = "string"
guide = "The answer as the line reads it, field by field: what was sent, or in a design run what would have been."
)velmor_manifest";

}  // namespace

// The view points at a string literal, so it stays valid for the life of the program and the
// caller has nothing to free.
std::string_view trigger_manifest_text() {
  return kTriggerManifest;
}

// Also a view of a literal, and the very text handed to the registry below, so the two cannot
// drift apart.
std::string_view send_results_manifest_text() {
  return kSendResultsManifest;
}

// Adds the trigger first and `send_results` second. Nothing here takes the trigger out again if
// the second one fails, so a caller that gets an error should not count on an unchanged registry.
Status comms_node_manifests(NodeRegistry& registry) {
  VELMOR_CHECK(registry_add_shipped(
      registry, std::make_shared<const NodeFactoryFn>(new_trigger_node), kTriggerManifest));
  // Factory and manifest travel in one call, which is where a node's code is tied to its
  // description. Swapping the manifests of the two calls would still compile, and each node would
  // then carry the other's parameters.
  VELMOR_CHECK(registry_add_shipped(registry,
                                    std::make_shared<const NodeFactoryFn>(new_send_results_node),
                                    kSendResultsManifest));
  return ok();
}

}  // namespace velmor::nodes
